// BMP headers and pixels (see bmp_format.h).
//
// Header forms: the 12-byte core header (16-bit width and height at 18
// and 20, bits per pixel at 24, 3-byte palette entries), and the 40, 108
// and 124-byte headers (32-bit signed width and height, bits at 28,
// compression at 30, colours used at 46, 4-byte palette entries).  With a
// 40-byte header the bit-field masks follow the header; in the larger
// ones they are its next fields; both put them at file offsets 54-65, so
// they are read from the file there, not from the 40 bytes read as the
// header.  A negative height means the rows are stored top-down.  The
// colours-used count is at most 2^bits: a larger one would read palette
// entries no pixel can name, past what a palette holds.
#include "shared-module/displayio/bmp_format.h"

#include <cstring>

static uint16_t u16(const uint8_t *p) { return (uint16_t)(p[0] | p[1] << 8); }
static uint32_t u32(const uint8_t *p) {
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

// Reads exactly n bytes: BMP_OK, BMP_READ_ERROR, or `short_error`.
static bmp_error_t read_exactly(bmp_read_at_t read_at, void *ctx, uint32_t offset, uint8_t *buf, uint32_t n,
                                bmp_error_t short_error) {
    uint32_t done = 0;
    while (done < n) {
        int32_t got = read_at(ctx, offset + done, buf + done, n - done);
        if (got < 0) {
            return BMP_READ_ERROR;
        }
        if (got == 0) {
            return short_error;
        }
        done += (uint32_t)got;
    }
    return BMP_OK;
}

bmp_error_t bmp_parse_header(bmp_read_at_t read_at, void *ctx, bmp_header_t *h, uint32_t *palette) {
    memset(h, 0, sizeof(*h));
    uint8_t head[26];
    bmp_error_t e = read_exactly(read_at, ctx, 0, head, sizeof(head), BMP_INVALID);
    if (e != BMP_OK) {
        return e;
    }
    if (head[0] != 'B' || head[1] != 'M') {
        return BMP_INVALID;
    }
    h->data_offset = u32(head + 10);
    h->header_size = u32(head + 14);
    uint32_t hs = h->header_size;
    if (hs != 12 && hs != 40 && hs != 108 && hs != 124) {
        return BMP_HEADER_SIZE;
    }
    int32_t width, height;
    uint32_t compression = 0, colors_used = 0;
    bool core = hs == 12;
    if (core) {
        width = u16(head + 18);
        height = u16(head + 20);
        h->bits_per_pixel = u16(head + 24);
    } else {
        uint8_t info[40];
        e = read_exactly(read_at, ctx, 14, info, sizeof(info), BMP_INVALID);
        if (e != BMP_OK) {
            return e;
        }
        width = (int32_t)u32(info + 4);
        height = (int32_t)u32(info + 8);
        h->bits_per_pixel = u16(info + 14);
        compression = u32(info + 16);
        colors_used = u32(info + 32);
    }
    if (compression != 0 && compression != 3) {
        return BMP_COMPRESSED;
    }
    uint16_t bits = h->bits_per_pixel;
    if (bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) {
        return BMP_INVALID;
    }
    h->top_down = height < 0;
    int64_t rows = height < 0 ? -(int64_t)height : height;
    if (width < 1 || width > 32767 || rows < 1 || rows > 32767) {
        return BMP_INVALID;
    }
    h->width = (uint16_t)width;
    h->height = (uint16_t)rows;
    h->bitfield_compressed = compression == 3;
    if (h->bitfield_compressed && bits != 16 && bits != 32) {
        return BMP_INVALID;
    }
    if (h->bitfield_compressed) {
        uint8_t masks[12];
        e = read_exactly(read_at, ctx, 54, masks, sizeof(masks), BMP_INVALID);
        if (e != BMP_OK) {
            return e;
        }
        h->r_bitmask = u32(masks);
        h->g_bitmask = u32(masks + 4);
        h->b_bitmask = u32(masks + 8);
    } else if (bits == 16) {
        h->r_bitmask = 0x7C00;
        h->g_bitmask = 0x03E0;
        h->b_bitmask = 0x001F;
    }
    if (bits == 16) {
        bool is565 = h->r_bitmask == 0xF800 && h->g_bitmask == 0x07E0 && h->b_bitmask == 0x001F;
        bool is555 = h->r_bitmask == 0x7C00 && h->g_bitmask == 0x03E0 && h->b_bitmask == 0x001F;
        if (!is565 && !is555) {
            return BMP_INVALID;
        }
    } else if (bits == 32 && h->bitfield_compressed) {
        if (h->r_bitmask != 0xFF0000 || h->g_bitmask != 0xFF00 || h->b_bitmask != 0xFF) {
            return BMP_INVALID;
        }
    }
    if (bits <= 8) {
        uint32_t most = 1u << bits;
        uint32_t count = (!core && colors_used != 0) ? colors_used : most;
        count = count > most ? most : count;
        h->color_count = (uint16_t)count;
        if (count == 1) {
            h->color_count = 2;
            palette[0] = 0x000000;
            palette[1] = 0xFFFFFF;
        } else {
            uint32_t entry = core ? 3 : 4;
            uint8_t raw[BMP_MAX_COLORS * 4];
            e = read_exactly(read_at, ctx, 14 + hs, raw, count * entry, BMP_PALETTE_SHORT);
            if (e != BMP_OK) {
                return e;
            }
            for (uint32_t i = 0; i < count; i++) {
                const uint8_t *p = raw + i * entry;
                palette[i] = (uint32_t)p[2] << 16 | (uint32_t)p[1] << 8 | p[0];
            }
        }
        h->stride = ((uint32_t)bits * h->width + 31) / 32 * 4;
    } else {
        h->stride = ((uint32_t)h->width * (bits / 8) + 3) / 4 * 4;
    }
    return BMP_OK;
}

// Reads n bytes of stored row `row` from column byte `at`, through the
// cache when it holds the row; false when they cannot all be read.
static bool row_bytes(const bmp_header_t *h, bmp_read_at_t read_at, void *ctx, bmp_row_cache_t *cache, uint32_t row,
                      uint32_t at, uint8_t *out, uint32_t n) {
    uint64_t start = (uint64_t)h->data_offset + (uint64_t)h->stride * row;
    if (start + h->stride > 0x7FFFFFFFu) {
        return false;
    }
    if (cache != nullptr && cache->bytes != nullptr && cache->capacity >= h->stride) {
        if (cache->row != (int32_t)row) {
            cache->row = (int32_t)row;
            cache->length = 0;
            cache->reads++;
            int32_t got = read_at(ctx, (uint32_t)start, cache->bytes, h->stride);
            cache->length = got > 0 ? (uint32_t)got : 0;
            if (got < 0) {
                cache->row = -1; // try again next time
                return false;
            }
        }
        if (at + n > cache->length) {
            return false;
        }
        memcpy(out, cache->bytes + at, n);
        return true;
    }
    if (cache != nullptr) {
        cache->reads++;
    }
    return read_at(ctx, (uint32_t)(start + at), out, n) == (int32_t)n;
}

uint32_t bmp_get_pixel(const bmp_header_t *h, bmp_read_at_t read_at, void *ctx, bmp_row_cache_t *cache, int32_t x,
                       int32_t y) {
    if (x < 0 || y < 0 || x >= h->width || y >= h->height) {
        return 0;
    }
    uint32_t row = h->top_down ? (uint32_t)y : (uint32_t)(h->height - y - 1);
    uint32_t bits = h->bits_per_pixel;
    uint8_t p[4];
    if (bits < 8) {
        uint32_t per_byte = 8 / bits;
        if (!row_bytes(h, read_at, ctx, cache, row, (uint32_t)x / per_byte, p, 1)) {
            return 0;
        }
        uint32_t shift = (per_byte - 1 - (uint32_t)x % per_byte) * bits;
        return (p[0] >> shift) & ((1u << bits) - 1);
    }
    uint32_t size = bits / 8;
    if (!row_bytes(h, read_at, ctx, cache, row, (uint32_t)x * size, p, size)) {
        return 0;
    }
    switch (bits) {
        case 8: return p[0];
        case 16: {
            // Each field is scaled to 8 bits (v * 255 / max), so that a
            // field at its maximum is full intensity: shifting alone would
            // show white as 0xF8F8F8.
            uint32_t v = u16(p);
            bool wide_green = h->g_bitmask == 0x07E0;
            uint32_t red = (v >> (wide_green ? 11 : 10)) & 0x1F;
            uint32_t green = wide_green ? (v >> 5) & 0x3F : (v >> 5) & 0x1F;
            uint32_t blue = v & 0x1F;
            red = red * 255 / 31;
            green = green * 255 / (wide_green ? 63 : 31);
            blue = blue * 255 / 31;
            return red << 16 | green << 8 | blue;
        }
        case 24: return (uint32_t)p[2] << 16 | (uint32_t)p[1] << 8 | p[0];
        default: return u32(p) & 0xFFFFFF;
    }
}
