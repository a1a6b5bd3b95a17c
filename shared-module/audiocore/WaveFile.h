// audiocore.WaveFile: PCM samples streamed from a RIFF/WAVE file through
// two alternating file buffers, so a consumer reading one channel at a
// time (channel 1 after channel 0) gets the same data without a reload.
//
// Invariants: `len` (each buffer's size) is a multiple of 4, so padding
// the last buffer to 4 bytes stays inside it; read_count counts loads,
// and each channel's counter is read_count or read_count - 1.
#pragma once

#include "shared-module/audiocore/__init__.h"

struct audioio_wavefile_obj_t {
    audiosample_base_t base;
    uint8_t *buffer; // null once deinitialised
    uint32_t buffer_length;
    uint8_t *second_buffer;
    uint32_t second_buffer_length;
    uint32_t file_length;  // bytes of the data chunk
    uint32_t data_start;   // file offset of the data
    uint16_t buffer_index; // parity selects the buffer to fill
    uint32_t bytes_remaining;
    uint32_t len;        // size of each buffer
    ov_obj_t file;       // the open file (a binary stream)
    ov_obj_t buffer_obj; // the caller's buffer, or None
    uint32_t read_count;
    uint32_t left_read_count;
    uint32_t right_read_count;
};

extern const ov_obj_type_t audioio_wavefile_type;

// Parses the header and allocates the buffers; raises the format errors.
void common_hal_audioio_wavefile_construct(audioio_wavefile_obj_t *self, ov_obj_t file, ov_obj_t buffer_obj,
                                           uint8_t *buffer, size_t buffer_size);
void common_hal_audioio_wavefile_deinit(audioio_wavefile_obj_t *self);
void audioio_wavefile_reset_buffer(ov_obj_t self, bool single_channel_output, uint8_t channel);
audioio_get_buffer_result_t audioio_wavefile_get_buffer(ov_obj_t self, bool single_channel_output, uint8_t channel,
                                                        uint8_t **buffer, uint32_t *buffer_length);

// The header parser alone, over any byte source: fills the format fields of
// `out` and the data chunk's offset and length, or returns the error.
enum wave_header_error_t : uint8_t {
    WAVE_HEADER_OK = 0,
    WAVE_HEADER_NOT_RIFF,    // ValueError "Invalid %q" (file)
    WAVE_HEADER_FMT_SIZE,    // ValueError "Invalid format chunk size"
    WAVE_HEADER_UNSUPPORTED, // ValueError "Format not supported"
    WAVE_HEADER_READ_ERROR,  // OSError EIO (also a missing data chunk)
};
struct wave_header_t {
    uint16_t channels;
    uint16_t bits;
    uint32_t rate;
    uint32_t data_start;
    uint32_t data_length;
};
// read(ctx, offset, buf, n) gives the bytes read (fewer at the end), or -1.
typedef int32_t (*wave_read_fun_t)(void *ctx, uint32_t offset, uint8_t *buf, uint32_t n);
wave_header_error_t wave_parse_header(wave_read_fun_t read, void *ctx, wave_header_t *out);
