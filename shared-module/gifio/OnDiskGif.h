// gifio.OnDiskGif: an animated GIF played from a file into a Bitmap, one
// frame per next_frame().
//
// The picture follows the file's disposal methods: before each frame the
// previous one's area is kept, filled with the background (colour, or
// index with a palette), or put back as it was before that frame (its
// pixels saved in `saved` while it is drawn).  Transparent pixels are never
// drawn.  Invariant: `file` is None exactly when deinitialised; every write
// lands inside the bitmap, which has the canvas size.
#pragma once

#include <cstdint>

#include "lib/gif/gif_decoder.h"
#include "py/obj.h"
#include "shared-module/displayio/Bitmap.h"
#include "shared-module/displayio/Palette.h"

struct gifio_ondiskgif_t {
    ov_obj_base_t base;
    ov_obj_t file;                                        // the open file, or None once deinitialised
    ov_obj_t bitmap;                                      // displayio.Bitmap of the canvas size
    ov_obj_t palette;                                     // displayio.Palette of 256 entries, or None
    uint32_t duration, frame_count, min_delay, max_delay; // milliseconds
    int file_errno;                                       // the first read or seek error since the last call
    bool has_previous;                                    // `previous` describes the frame shown last
    gif_frame_t previous;
    uint8_t *saved; // the previous frame's area before it was drawn (disposal 3)
    uint32_t saved_size;
    uint16_t colors[256]; // the frame's palette as RGB565
    gif_decoder_t gif;
};

extern const ov_obj_type_t gifio_ondiskgif_type;

// Opens the decoder over file (a seekable byte stream) and scans the frames;
// ValueError "%q must be <= %d" (width, 320) for a wider canvas, "Invalid %q"
// (file) for anything else that is not a playable GIF, OSError on read errors.
void common_hal_gifio_ondiskgif_construct(gifio_ondiskgif_t *self, ov_obj_t file, bool use_palette);
void common_hal_gifio_ondiskgif_deinit(gifio_ondiskgif_t *self);
bool common_hal_gifio_ondiskgif_deinited(gifio_ondiskgif_t *self);
// Plays one frame (after the last, the first again); returns its delay in ms.
uint32_t common_hal_gifio_ondiskgif_next_frame(gifio_ondiskgif_t *self);
