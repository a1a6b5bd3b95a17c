// jpegio.JpegDecoder: the JPEG decoder's state with its work pool, the
// source between open() and decode(), and the placement of decoded blocks
// into a Bitmap.
//
// Invariant: `data_obj` is None exactly when no source is held; the pool
// lives inside the object, so the decoder's pointers stay valid as long as
// the object does.
#pragma once

#include <cstdint>

#include "lib/jpeg/jpeg_decoder.h"
#include "py/obj.h"
#include "py/stream.h"
#include "shared-module/displayio/Bitmap.h"

struct jpegio_jpegdecoder_obj_t {
    ov_obj_base_t base;
    ov_obj_t data_obj;           // the source, or None
    const ov_stream_p_t *stream; // its stream operations; null for a buffer
    const uint8_t *buf;          // a buffer source: its bytes
    size_t buf_len, buf_pos;
    int stream_errno; // the first read error of this source, or 0
    jpeg_decoder_t decoder;
    // The decode in progress.
    displayio_bitmap_t *dest;
    int32_t dest_x, dest_y;                     // where the image's top-left pixel goes
    displayio_area_t clip;                      // inside the destination
    displayio_area_t drawn;                     // union of the pixels written; x1 == x2 when none
    int64_t skip_source_index, skip_dest_index; // JPEGIO_NO_SKIP when absent
    bool stopped_below_clip;                    // the decode ended early: nothing more could land
    uint32_t pool[(JPEG_POOL_SIZE + 3) / 4];
};

extern const ov_obj_type_t jpegio_jpegdecoder_type;

// A skip index that no pixel value equals.
constexpr int64_t JPEGIO_NO_SKIP = INT64_MIN;

void common_hal_jpegio_jpegdecoder_construct(jpegio_jpegdecoder_obj_t *self);
// Takes a stream (stream non-null) or a buffer source and reads its headers;
// raises the decoder's RuntimeError or OSError.  Sets *width and *height.
void common_hal_jpegio_jpegdecoder_open(jpegio_jpegdecoder_obj_t *self, ov_obj_t data_obj, const ov_stream_p_t *stream,
                                        const uint8_t *buf, size_t len, uint16_t *width, uint16_t *height);
bool common_hal_jpegio_jpegdecoder_is_open(jpegio_jpegdecoder_obj_t *self);
// Decodes into bitmap at (x, y), limited to clip (inside the bitmap).  Forgets the source, then raises any error.
void common_hal_jpegio_jpegdecoder_decode(jpegio_jpegdecoder_obj_t *self, displayio_bitmap_t *bitmap, int scale,
                                          int16_t x, int16_t y, const displayio_area_t *clip, int64_t skip_source_index,
                                          int64_t skip_dest_index);
