// jpegio.JpegDecoder's logic: the input callbacks over a stream or a
// buffer, the result codes as errors, and the blit of each decoded RGB565
// block into the destination with clipping and skip indices.
//
// Nothing raises while the decoder runs: read errors are kept in
// stream_errno and raised once it has returned, after the source is dropped.
#include "shared-module/jpegio/JpegDecoder.h"

#include <cstring>

#include "py/misc.h"
#include "py/runtime.h"
#include "shared-bindings/displayio/Bitmap.h"

// Decodes one JPEG per open() into a bitmap. open() records the source and has the decoder read
// the headers through read_source; decode() then carries on from the same read position and hands
// each block to place_block, which clips it and writes its pixels. The callbacks report back
// through fields of the object, such as stream_errno and stopped_below_clip, and raise_for turns
// those and the result code into an exception at the end. Both a failed open() and every decode()
// forget the source, so another picture needs a new open().
void common_hal_jpegio_jpegdecoder_construct(jpegio_jpegdecoder_obj_t *self) {
    self->data_obj = ov_const_none;
    self->stream = nullptr;
    self->buf = nullptr;
    self->dest = nullptr;
}

bool common_hal_jpegio_jpegdecoder_is_open(jpegio_jpegdecoder_obj_t *self) { return self->data_obj != ov_const_none; }

// Returns fewer than n bytes at the end of the source and 0 after an error. For a buffer, buf_pos
// carries the position over from open() to decode().
static size_t read_source(void *ctx, uint8_t *out, size_t n) {
    auto *self = (jpegio_jpegdecoder_obj_t *)ctx;
    if (self->stream == nullptr) {
        size_t left = self->buf_len - self->buf_pos;
        size_t k = n < left ? n : left;
        memcpy(out, self->buf + self->buf_pos, k);
        self->buf_pos += k;
        return k;
    }
    // After one failed read the stream is not touched again, so the first error number is the one
    // reported.
    if (self->stream_errno != 0) {
        return 0;
    }
    int err = 0;
    ov_uint_t got = ov_stream_read_exactly(self->data_obj, out, n, &err);
    if (got == OV_STREAM_FAILED) {
        self->stream_errno = err;
        return 0;
    }
    return got;
}

// Leaves stream_errno alone, because raise_for still reads it after the source is gone.
static void forget_source(jpegio_jpegdecoder_obj_t *self) {
    self->data_obj = ov_const_none;
    self->stream = nullptr;
    self->buf = nullptr;
    self->dest = nullptr;
}

// Result code r uses entry r - 1, so the order here must follow the codes of jpeg_result_t.
static const ov_rom_error_text_t result_texts[] = {
    OV_ERROR_TEXT("Interrupted by output function"),
    OV_ERROR_TEXT("Device error or wrong termination of input stream"),
    OV_ERROR_TEXT("Insufficient memory pool for the image"),
    OV_ERROR_TEXT("Insufficient stream input buffer"),
    OV_ERROR_TEXT("Parameter error"),
    OV_ERROR_TEXT("Data format error (may be broken data)"),
    OV_ERROR_TEXT("Right format but not supported"),
    OV_ERROR_TEXT("Unsupported JPEG (may be progressive)"),
};

// A read error wins over the result it caused.
static void raise_for(jpegio_jpegdecoder_obj_t *self, jpeg_result_t r) {
    // Taken and cleared first, since raising does not come back here and a stale error would be
    // blamed on a later picture.
    int err = self->stream_errno;
    self->stream_errno = 0;
    if (err != 0) {
        ov_raise_OSError(err);
    }
    if (r != JPEG_OK) {
        // The remainder keeps an unexpected code inside the table of eight: code 1 gives entry 0,
        // and code 9 would wrap to entry 0 too.
        ov_raise_RuntimeError(result_texts[(r - 1) % OV_ARRAY_SIZE(result_texts)]);
    }
}

void common_hal_jpegio_jpegdecoder_open(jpegio_jpegdecoder_obj_t *self, ov_obj_t data_obj, const ov_stream_p_t *stream,
                                        const uint8_t *buf, size_t len, uint16_t *width, uint16_t *height) {
    self->data_obj = data_obj;
    self->stream = stream;
    self->buf = buf;
    self->buf_len = len;
    self->buf_pos = 0;
    self->stream_errno = 0;
    jpeg_result_t r = jpeg_prepare(&self->decoder, (uint8_t *)self->pool, JPEG_POOL_SIZE, read_source, self);
    // A read error counts as failure even when the decoder reports success. The source is
    // forgotten before raising, so is_open() is false afterwards.
    if (r != JPEG_OK || self->stream_errno != 0) {
        forget_source(self);
        raise_for(self, r == JPEG_OK ? JPEG_INPUT_ERROR : r);
    }
    *width = self->decoder.width;
    *height = self->decoder.height;
}

// The decoder's output callback: true asks for the next block, false stops the decode. The
// rectangle is relative to the image, with x2 and y2 exclusive.
static bool place_block(void *ctx, const uint16_t *pixels, const jpeg_rect_t *rect) {
    auto *self = (jpegio_jpegdecoder_obj_t *)ctx;
    const displayio_area_t &clip = self->clip;
    int32_t top = self->dest_y + rect->y1, left = self->dest_x + rect->x1;
    if (top >= clip.y2) {
        // Blocks come row after row: none of the rest can land.
        self->stopped_below_clip = true;
        return false;
    }
    int32_t w = rect->x2 - rect->x1, h = rect->y2 - rect->y1;
    // Intersects the block with the clip area in bitmap coordinates. A block 8 wide with left = -3
    // and clip.x1 = 0 gives x1 = 0 and x2 = 5.
    int32_t x1 = left > clip.x1 ? left : clip.x1, x2 = left + w < clip.x2 ? left + w : clip.x2;
    int32_t y1 = top > clip.y1 ? top : clip.y1, y2 = top + h < clip.y2 ? top + h : clip.y2;
    // A block above or beside the clip area is skipped, but later ones may still land, so decoding
    // goes on.
    if (x1 >= x2 || y1 >= y2) {
        return true;
    }
    displayio_bitmap_t *dest = self->dest;
    for (int32_t y = y1; y < y2; y++) {
        // Shifted by left so that the bitmap's x indexes it directly: with left = 10, w = 8 and
        // the block's second row, row[10] is pixels[8].
        const uint16_t *row = pixels + (y - top) * w - left;
        for (int32_t x = x1; x < x2; x++) {
            uint32_t v = row[x];
            if (v == self->skip_source_index) {
                continue;
            }
            // Testing for JPEGIO_NO_SKIP first spares a read of the destination for each pixel
            // when no index is to be skipped.
            if (self->skip_dest_index != JPEGIO_NO_SKIP &&
                common_hal_displayio_bitmap_get_pixel(dest, (int16_t)x, (int16_t)y) == self->skip_dest_index) {
                continue;
            }
            displayio_bitmap_write_pixel(dest, (int16_t)x, (int16_t)y, v);
        }
    }
    displayio_area_t block = {(int16_t)x1, (int16_t)y1, (int16_t)x2, (int16_t)y2, nullptr};
    // Adds the whole clipped block, skipped pixels included, so the dirty area can be larger than
    // what changed.
    displayio_area_union(&self->drawn, &block, &self->drawn);
    return true;
}

void common_hal_jpegio_jpegdecoder_decode(jpegio_jpegdecoder_obj_t *self, displayio_bitmap_t *bitmap, int scale,
                                          int16_t x, int16_t y, const displayio_area_t *clip, int64_t skip_source_index,
                                          int64_t skip_dest_index) {
    self->dest = bitmap;
    self->dest_x = x;
    self->dest_y = y;
    self->clip = *clip;
    self->clip.next = nullptr;
    self->drawn = {0, 0, 0, 0, nullptr};
    self->skip_source_index = skip_source_index;
    self->skip_dest_index = skip_dest_index;
    self->stopped_below_clip = false;
    if (self->stream == nullptr) {
        // A bytearray may have been resized (and moved) since open(): read on from where it is now.
        ov_buffer_info_t info;
        if (ov_get_buffer(self->data_obj, &info, OV_BUF_WANT_READ)) {
            self->buf = (const uint8_t *)info.buf;
            self->buf_len = info.len;
        } else {
            self->buf_len = 0;
        }
        // The buffer may have shrunk below the read position; without this, the subtraction in
        // read_source would wrap to a huge count.
        if (self->buf_pos > self->buf_len) {
            self->buf_pos = self->buf_len;
        }
    }
    jpeg_result_t r = jpeg_decompress(&self->decoder, (uint8_t)scale, place_block, self);
    // Only the stop that place_block asked for below the clip area counts as success; any other
    // interruption stays an error.
    if (r == JPEG_INTERRUPTED && self->stopped_below_clip) {
        r = JPEG_OK;
    }
    // Done even when decoding failed, since blocks written before the error are already in the
    // bitmap.
    if (!displayio_area_empty(&self->drawn)) {
        displayio_bitmap_set_dirty_area(bitmap, &self->drawn);
    }
    // Comes before raise_for, which may not return, so the object is closed whatever the outcome.
    forget_source(self);
    raise_for(self, r);
}
