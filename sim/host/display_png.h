// The --display-png capture: the first attached panel's visible image,
// rewritten as a PNG file after completed frames and at exit.
//
// Invariant: rewrites happen on a thread of their own, at most one every
// kMinIntervalMs of real time (frames in between are folded into the next
// rewrite), so the firmware never waits for a file; the last frame before
// exit is always written.
#pragma once

// Starts the capture, writing the present image at once; false, with the
// reason on stderr, when FILE cannot be written.
bool sim_display_png_start(const char *path);
// Writes the final image and stops the writer (nothing without a capture).
void sim_display_png_finish();
// For a signal handler: the final image, skipped when a panel or the
// writer is busy at that moment.
void sim_display_png_finish_from_signal();
