// gifio.GifWriter: an animated GIF written frame by frame from 16-bit 565
// or 8-bit grey pixels, with a fixed 128-entry colour table and the pixel
// codes stored uncompressed (7-bit codes, a clear code before every run of
// at most 126, so the code width never grows).
//
// Invariant: `data` holds `size` bytes, enough for one whole frame:
// 22 bytes of framing (control extension 8, descriptor 10, code size 1,
// end-of-information block 2, terminator 1) and 128 bytes per started
// group of 126 pixels.
#pragma once

#include <cstdint>

#include "py/obj.h"
#include "py/stream.h"
#include "shared-module/displayio/ColorConverter.h"

struct gifio_gifwriter_t {
    ov_obj_base_t base;
    ov_obj_t file; // the stream, or None once closed
    const ov_stream_p_t *file_proto;
    displayio_colorspace_t colorspace;
    uint16_t width, height;
    int error;           // the first stream error, or 0
    uint8_t *data, *cur; // the frame buffer and its fill
    uint32_t size;
    bool own_file; // opened by the writer, closed with it
    bool byteswap; // the swapped colour spaces
    bool dither;
};

extern const ov_obj_type_t gifio_gifwriter_type;

// The buffer one frame of width x height needs.
uint32_t gifio_gifwriter_frame_size(uint32_t width, uint32_t height);

// Writes the header, colour table and (with loop) the repeat extension.
void common_hal_gifio_gifwriter_construct(gifio_gifwriter_t *self, ov_obj_t file, const ov_stream_p_t *proto, int width,
                                          int height, displayio_colorspace_t colorspace, bool loop, bool dither,
                                          bool own_file);
// pixels: width x height values, `stride` bytes from row to row.
void common_hal_gifio_gifwriter_add_frame(gifio_gifwriter_t *self, const uint8_t *pixels, uint32_t stride,
                                          int delay_cs);
void common_hal_gifio_gifwriter_deinit(gifio_gifwriter_t *self);
bool common_hal_gifio_gifwriter_deinited(gifio_gifwriter_t *self);
