// GifWriter's logic: the file's header and colour table, the pixel codes
// (plain or ordered-dithered 565, or grey) and the frame framing.
#include "shared-module/gifio/GifWriter.h"

#include <cstring>

#include "py/gc.h"
#include "py/misc.h"
#include "py/runtime.h"

// Encodes frames of 565 or grey pixels as an animated GIF on a stream. Construct allocates one
// frame buffer and writes the header and colour table; add_frame refills that buffer from its
// start and writes it in one go; deinit adds the trailer, then flushes and closes. Pixel codes are
// 7-bit table indices, so code_565 and the table built in construct must agree on the bit layout.
// The first stream error is kept in the record, later writes are skipped, and the public calls
// raise it as their last step.
uint32_t gifio_gifwriter_frame_size(uint32_t width, uint32_t height) {
    uint64_t pixels = (uint64_t)width * height;
    // Rounds up to whole groups: 126 pixels need 22 + 128 = 150 bytes, 127 need 278. The 128 are a
    // length byte, a clear code and 126 pixel codes.
    uint64_t size = 22 + 128 * ((pixels + 125) / 126);
    // Saturates, because a wrapped size would give a buffer far smaller than the frame.
    return size > UINT32_MAX ? UINT32_MAX : (uint32_t)size;
}

static void write_bytes(gifio_gifwriter_t *self, const void *bytes, uint32_t n) {
    if (self->error != 0) {
        return;
    }
    int err = 0;
    ov_uint_t done = ov_stream_write_exactly(self->file, bytes, n, &err);
    if (done == OV_STREAM_FAILED || done != n) {
        // A short write may come without an error code, but error must still become non-zero to
        // stop later writes.
        self->error = err != 0 ? err : 5;
    }
}

static void check_error(gifio_gifwriter_t *self) {
    if (self->error != 0) {
        ov_raise_OSError(self->error);
    }
}

static void put16(uint8_t *p, uint32_t v) {
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
}

void common_hal_gifio_gifwriter_construct(gifio_gifwriter_t *self, ov_obj_t file, const ov_stream_p_t *proto, int width,
                                          int height, displayio_colorspace_t colorspace, bool loop, bool dither,
                                          bool own_file) {
    self->file = file;
    self->file_proto = proto;
    self->width = (uint16_t)width;
    self->height = (uint16_t)height;
    self->colorspace = colorspace;
    self->dither = dither;
    self->own_file = own_file;
    self->error = 0;
    self->byteswap =
        colorspace == DISPLAYIO_COLORSPACE_RGB565_SWAPPED || colorspace == DISPLAYIO_COLORSPACE_BGR565_SWAPPED;
    self->size = gifio_gifwriter_frame_size((uint32_t)width, (uint32_t)height);
    self->data = (uint8_t *)m_malloc(self->size);
    self->cur = self->data;

    uint8_t header[13] = {'G', 'I', 'F', '8', '9', 'a'};
    put16(header + 6, (uint32_t)width);
    put16(header + 8, (uint32_t)height);
    header[10] = 0xF6; // a global table of 128 entries, colour resolution 7
    write_bytes(self, header, sizeof header);
    uint8_t table[128 * 3];
    bool bgr = colorspace == DISPLAYIO_COLORSPACE_BGR565 || colorspace == DISPLAYIO_COLORSPACE_BGR565_SWAPPED;
    for (int i = 0; i < 128; i++) {
        uint8_t *e = table + 3 * i;
        if (colorspace == DISPLAYIO_COLORSPACE_L8) {
            // Adding half the divisor rounds to nearest: entry 64 gives 129, entry 127 gives 255.
            e[0] = e[1] = e[2] = (uint8_t)((255 * i + 63.5) / 127);
        } else {
            // Index bits are two for the first channel, three for green and two for the last. For
            // the BGR spaces only the table swaps red and blue; the codes are cut from the pixel
            // word in the same way.
            int first = i >> 5, green = (i >> 2) & 7, last = i & 3;
            e[0] = (uint8_t)((255 * (bgr ? last : first) + 1.5) / 3);
            e[1] = (uint8_t)((255 * green + 3.5) / 7);
            e[2] = (uint8_t)((255 * (bgr ? first : last) + 1.5) / 3);
        }
    }
    write_bytes(self, table, sizeof table);
    if (loop) {
        static const uint8_t repeat[19] = {0x21, 0xFF, 0x0B, 'N', 'E',  'T',  'S',  'C',  'A', 'P',
                                           'E',  '2',  '.',  '0', 0x03, 0x01, 0x00, 0x00, 0x00};
        write_bytes(self, repeat, sizeof repeat);
    }
    check_error(self);
}

static const uint8_t rb_bayer[16] = {0, 33, 8, 42, 50, 16, 58, 25, 12, 46, 4, 37, 63, 29, 54, 21};
static const uint8_t g_bayer[16] = {0, 16, 4, 20, 24, 8, 28, 12, 6, 22, 2, 18, 31, 14, 26, 10};

static inline uint8_t code_565(uint16_t p, uint32_t x, uint32_t y, bool dither) {
    if (!dither) {
        // Keeps the top bits of each 565 field: F81F gives 60 | 00 | 03 = 63.
        return (uint8_t)(((p >> 14) << 5) | (((p >> 8) & 7) << 2) | ((p >> 3) & 3));
    }
    // Subtracts a position-dependent threshold smaller than one output step (64 for red and blue,
    // 32 for green), so in-between shades alternate between two levels. Red 128 stays at level 2
    // with threshold 0, but drops to 95, level 1, with threshold 33.
    int r = ((p >> 8) & 0xF8) - rb_bayer[(x & 3) * 4 + (y & 3)];
    int g = ((p >> 3) & 0xFC) - g_bayer[(x & 3) * 4 + ((y + 2) & 3)];
    int b = ((p << 3) & 0xFF) - rb_bayer[((x + 2) & 3) * 4 + (y & 3)];
    // Without the clamp, a dark pixel at -33 would shift to -17 and mask to 60, the brightest red.
    r = r < 0 ? 0 : r;
    g = g < 0 ? 0 : g;
    b = b < 0 ? 0 : b;
    return (uint8_t)(((r >> 1) & 0x60) | ((g >> 3) & 0x1C) | (b >> 6));
}

void common_hal_gifio_gifwriter_add_frame(gifio_gifwriter_t *self, const uint8_t *pixels, uint32_t stride,
                                          int delay_cs) {
    uint8_t *p = self->data;
    // Without a positive delay the control extension is left out altogether.
    if (delay_cs > 0) {
        *p++ = 0x21;
        *p++ = 0xF9;
        *p++ = 0x04;
        *p++ = 0x04;
        put16(p, (uint32_t)delay_cs);
        p += 2;
        *p++ = 0x00;
        *p++ = 0x00;
    }
    *p++ = 0x2C;
    // Each frame sits at 0, 0 and covers the whole canvas.
    put16(p, 0);
    put16(p + 2, 0);
    put16(p + 4, self->width);
    put16(p + 6, self->height);
    p += 8;
    *p++ = 0x00;
    *p++ = 7; // LZW minimum code size
    bool grey = self->colorspace == DISPLAYIO_COLORSPACE_L8;
    uint32_t in_block = 0;
    uint8_t *block_len = nullptr;
    for (uint32_t y = 0; y < self->height; y++) {
        const uint8_t *row = pixels + y * stride;
        for (uint32_t x = 0; x < self->width; x++) {
            if (in_block == 0) {
                // Reserves the length byte, which is filled in once the block's size is known.
                block_len = p++;
                *p++ = 0x80; // clear: the code width stays at 8 bits
            }
            uint8_t code;
            if (grey) {
                code = row[x] >> 1;
            } else {
                uint16_t v;
                // Copied bytewise, since the row need not be aligned for 16-bit access.
                memcpy(&v, row + 2 * x, 2);
                if (self->byteswap) {
                    v = (uint16_t)((v >> 8) | (v << 8));
                }
                code = code_565(v, x, y, self->dither);
            }
            *p++ = code;
            // After a clear the decoder's next free code is 130, and 126 pixels add 125 entries,
            // up to 254. One block more without a clear would need 9-bit codes.
            if (++in_block == 126) {
                *block_len = (uint8_t)(in_block + 1);
                in_block = 0;
            }
        }
    }
    // Closes a partly filled last block: 130 pixels make blocks of 126 and 4, the second with
    // length 5.
    if (in_block != 0) {
        *block_len = (uint8_t)(in_block + 1);
    }
    *p++ = 0x01;
    *p++ = 0x81; // end of information
    *p++ = 0x00;
    self->cur = p;
    write_bytes(self, self->data, (uint32_t)(p - self->data));
    check_error(self);
}

void common_hal_gifio_gifwriter_deinit(gifio_gifwriter_t *self) {
    // A second deinit does nothing, so the trailer is written only once.
    if (self->file == ov_const_none) {
        return;
    }
    static const uint8_t trailer = 0x3B;
    write_bytes(self, &trailer, 1);
    ov_obj_t file = self->file;
    // Cleared before the calls that can fail, so the writer counts as closed even when this
    // raises.
    self->file = ov_const_none;
    self->data = self->cur = nullptr;
    int err = 0;
    if (self->error == 0 && self->file_proto->ioctl != nullptr &&
        self->file_proto->ioctl(file, OV_IOCTL_FLUSH, 0, &err) == OV_STREAM_FAILED) {
        self->error = err;
    }
    // Closing is tried even after an error, so a file the writer opened is not left open; the
    // earlier error is the one reported.
    if (self->own_file && self->file_proto->ioctl != nullptr) {
        err = 0;
        if (self->file_proto->ioctl(file, OV_IOCTL_CLOSE, 0, &err) == OV_STREAM_FAILED && self->error == 0) {
            self->error = err;
        }
    }
    check_error(self);
}

bool common_hal_gifio_gifwriter_deinited(gifio_gifwriter_t *self) { return self->file == ov_const_none; }
