// The --audio-wav capture: every block the board's I2S output plays, as one
// RIFF/WAVE PCM file (8-bit unsigned or 16-bit signed little-endian, the
// stream's channels and rate).  The file takes the format of the first
// block; blocks of another format (a later play at another rate) are left
// out and counted.  The header's sizes are rewritten after every block, so
// the file is a complete WAV whenever it is read.
#pragma once

#include <stdint.h>

// Opens (truncating) FILE and starts recording; false, with the reason on
// stderr, when it cannot be written.
bool sim_wav_start(const char *path);
// Bytes of samples written, and blocks left out for their format.
uint64_t sim_wav_bytes(void);
uint64_t sim_wav_skipped_blocks(void);
