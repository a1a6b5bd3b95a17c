// Raw pixel rows from a stream into a bitmap.
//
// Each row is read whole into one heap buffer before any pixel of it is
// written, so a short or failed read leaves the bitmap's earlier rows
// written and marked, and the row it broke off in untouched.
#include "py/misc.h"
#include "py/runtime.h"
#include "py/stream.h"
#include "shared-bindings/bitmaptools/__init__.h"
#include "shared-bindings/displayio/Bitmap.h"

// Unpacks a stream of packed pixel rows into a bitmap, for depths from 1 to 32 bits per pixel. The
// stream is checked first and the whole bitmap is marked dirty before any read, because a failed
// read leaves by raising. Each row is then read into one reused buffer, swapped bytewise within
// its elements if asked, and split into pixels, so the swap has to come before the unpacking.
// Reversing rows changes only the destination row; the stream is consumed in the same order either
// way.
void common_hal_bitmaptools_readinto(displayio_bitmap_t *self, ov_obj_t file, int bits_per_pixel, int element_size,
                                     bool reverse_pixels_in_element, bool swap_bytes_in_element, bool reverse_rows) {
    ov_get_stream_raise(file, OV_STREAM_OP_READ);
    uint32_t width = self->width, height = self->height;
    size_t bits = (size_t)bits_per_pixel * width;
    size_t unit_bits = 8u * (size_t)element_size;
    // Rows are padded up to whole elements: 10 pixels at 1 bit with 4-byte elements need 10 bits,
    // which round up to one element, so 4 bytes are read.
    size_t row_bytes = (size_t)element_size * ((bits + unit_bits - 1) / unit_bits);
    displayio_area_t whole = {0, 0, (int16_t)width, (int16_t)height, nullptr};
    displayio_bitmap_set_dirty_area(self, &whole);
    uint8_t *row = m_new(uint8_t, row_bytes == 0 ? 1 : row_bytes);
    for (uint32_t r = 0; r < height; r++) {
        int errcode = 0;
        ov_uint_t got = ov_stream_read_exactly(file, row, row_bytes, &errcode);
        if (got == OV_STREAM_FAILED) {
            ov_raise_OSError(errcode);
        }
        if (got != row_bytes) {
            ov_raise_msg(&ov_type_EOFError, nullptr);
        }
        if (swap_bytes_in_element && element_size > 1) {
            for (size_t i = 0; i + element_size <= row_bytes; i += element_size) {
                // Exchanges the outer bytes and works inwards, so a 4-byte element 1 2 3 4 becomes
                // 4 3 2 1.
                for (int a = 0, b = element_size - 1; a < b; a++, b--) {
                    uint8_t t = row[i + a];
                    row[i + a] = row[i + b];
                    row[i + b] = t;
                }
            }
        }
        int16_t y = (int16_t)(reverse_rows ? height - 1 - r : r);
        for (uint32_t x = 0; x < width; x++) {
            uint32_t value;
            switch (bits_per_pixel) {
                case 1:
                case 2:
                case 4: {
                    size_t bit = x * (size_t)bits_per_pixel;
                    uint32_t per_byte = 8u / bits_per_pixel;
                    uint32_t index = (uint32_t)(x % per_byte);
                    // By default the first pixel sits in the lowest bits. At 2 bits per pixel,
                    // pixel 1 is shifted by 2, or by (4 - 1 - 1) * 2 = 4 when reversed.
                    uint32_t shift =
                        reverse_pixels_in_element ? (per_byte - 1 - index) * bits_per_pixel : index * bits_per_pixel;
                    value = (row[bit / 8] >> shift) & ((1u << bits_per_pixel) - 1);
                    break;
                }
                case 8: value = row[x]; break;
                case 16: value = (uint32_t)row[2 * x] | (uint32_t)row[2 * x + 1] << 8; break;
                case 24: {
                    const uint8_t *p = row + 3 * x;
                    // Here the first byte is the most significant, unlike the 16-bit and 32-bit
                    // cases, which take the lowest byte first.
                    value = (uint32_t)p[0] << 16 | (uint32_t)p[1] << 8 | p[2];
                    break;
                }
                default: {
                    const uint8_t *p = row + 4 * x;
                    value = (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
                    break;
                }
            }
            displayio_bitmap_write_pixel(self, (int16_t)x, y, value & self->bitmask);
        }
    }
    m_free(row);
}
