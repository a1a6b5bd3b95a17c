// The GIF decoder: block walking, colour tables, and LZW decoding of one
// frame into lines (interlaced frames in their four passes).
//
// LZW strings are kept as (prefix code, last byte) pairs with each code's
// first byte beside them; a string is unwound onto the stack, whose depth
// cannot exceed the 4096 codes because every prefix is an older code.  A
// code the table does not have yet (other than the next one), or a first
// code that is not a literal, ends the frame: the lines decoded so far stay.
#include "lib/gif/gif_decoder.h"

#include <cstring>

namespace {

uint32_t tell(const gif_decoder_t *d) { return d->buf_start + d->buf_pos; }

// -1 at the end of the data or on a read error (read_failed tells which).
int get_byte(gif_decoder_t *d) {
    if (d->buf_pos == d->buf_len) {
        if (d->read_failed) {
            return -1;
        }
        d->buf_start += d->buf_len;
        d->buf_pos = d->buf_len = 0;
        int32_t n = d->read(d->ctx, d->buf, sizeof d->buf);
        if (n < 0 || n > (int32_t)sizeof d->buf) {
            d->read_failed = true;
            return -1;
        }
        if (n == 0) {
            return -1;
        }
        d->buf_len = (uint16_t)n;
    }
    return d->buf[d->buf_pos++];
}

bool get_bytes(gif_decoder_t *d, uint8_t *out, uint32_t n) {
    for (uint32_t i = 0; i < n; i++) {
        int b = get_byte(d);
        if (b < 0) {
            return false;
        }
        out[i] = (uint8_t)b;
    }
    return true;
}

bool go_to(gif_decoder_t *d, uint32_t pos) {
    if (pos >= d->buf_start && pos - d->buf_start <= d->buf_len) {
        d->buf_pos = (uint16_t)(pos - d->buf_start);
        return true;
    }
    if (!d->seek(d->ctx, pos)) {
        d->read_failed = true;
        return false;
    }
    d->buf_start = pos;
    d->buf_pos = d->buf_len = 0;
    return true;
}

// Skips data sub-blocks up to and including the terminator; false when the data ends first.
bool skip_sub_blocks(gif_decoder_t *d) {
    for (;;) {
        int n = get_byte(d);
        if (n < 0) {
            return false;
        }
        if (n == 0) {
            return true;
        }
        if (tell(d) > UINT32_MAX - (uint32_t)n || !go_to(d, tell(d) + (uint32_t)n)) {
            return false;
        }
    }
}

// Reads a colour table of 2 << size_bits entries into a 256-entry table, the rest black.
bool read_palette(gif_decoder_t *d, uint8_t *palette, int size_bits) {
    uint32_t count = 2u << size_bits;
    memset(palette + 3 * count, 0, 768 - 3 * count);
    return get_bytes(d, palette, 3 * count);
}

gif_result_t end_of_data(const gif_decoder_t *d) { return d->read_failed ? GIF_READ_ERROR : GIF_END; }

struct block_walk_t {
    gif_frame_t frame;
    uint8_t descriptor[9];
};

// Walks to the next image descriptor, taking in the graphic control
// extension before it; leaves the input after the descriptor.
gif_result_t next_image(gif_decoder_t *d, block_walk_t *w) {
    w->frame = {};
    for (;;) {
        int b = get_byte(d);
        if (b < 0 || b == 0x3B) {
            return end_of_data(d);
        }
        if (b == 0x00) {
            continue; // a stray terminator between blocks
        }
        if (b == 0x2C) {
            return get_bytes(d, w->descriptor, 9) ? GIF_OK : end_of_data(d);
        }
        if (b != 0x21) {
            return GIF_BAD_FILE;
        }
        int label = get_byte(d);
        if (label < 0) {
            return end_of_data(d);
        }
        if (label == 0xF9) {
            int size = get_byte(d);
            if (size < 0) {
                return end_of_data(d);
            }
            uint8_t gce[4] = {0, 0, 0, 0};
            if (size >= 4) {
                if (!get_bytes(d, gce, 4) || !go_to(d, tell(d) + (uint32_t)size - 4)) {
                    return end_of_data(d);
                }
            } else if (!go_to(d, tell(d) + (uint32_t)size)) {
                return end_of_data(d);
            }
            int disposal = (gce[0] >> 2) & 7;
            w->frame.disposal = (uint8_t)(disposal <= GIF_DISPOSE_PREVIOUS ? disposal : GIF_DISPOSE_NONE);
            w->frame.has_transparent = (gce[0] & 1) != 0;
            w->frame.delay_ms = (uint32_t)(gce[1] | (gce[2] << 8)) * 10;
            w->frame.transparent = gce[3];
        }
        if (!skip_sub_blocks(d)) {
            return end_of_data(d);
        }
    }
}

void describe(gif_frame_t *f, const uint8_t *desc) {
    f->x = desc[0] | (desc[1] << 8);
    f->y = desc[2] | (desc[3] << 8);
    f->width = (uint16_t)(desc[4] | (desc[5] << 8));
    f->height = (uint16_t)(desc[6] | (desc[7] << 8));
}

// Where the lines of one frame go: the pixel position inside the frame,
// the interlace pass, and the visible part of each line.
struct line_cursor_t {
    uint32_t col, row;
    uint8_t pass; // 0-3 when interlaced, else 4 (rows in order)
    bool done;
    uint16_t visible; // pixels of each line inside the canvas
};

constexpr uint8_t PASS_START[4] = {0, 4, 2, 1};
constexpr uint8_t PASS_STEP[5] = {8, 8, 4, 2, 1};

} // namespace

gif_result_t gif_open(gif_decoder_t *d, gif_read_fn read, gif_seek_fn seek, gif_frame_fn frame, gif_line_fn line,
                      void *ctx) {
    memset(d, 0, sizeof *d);
    d->read = read;
    d->seek = seek;
    d->frame = frame;
    d->line = line;
    d->ctx = ctx;
    uint8_t h[13];
    if (!get_bytes(d, h, 13)) {
        return d->read_failed ? GIF_READ_ERROR : GIF_BAD_FILE;
    }
    if (memcmp(h, "GIF87a", 6) != 0 && memcmp(h, "GIF89a", 6) != 0) {
        return GIF_BAD_FILE;
    }
    d->width = (uint16_t)(h[6] | (h[7] << 8));
    d->height = (uint16_t)(h[8] | (h[9] << 8));
    if (d->width == 0 || d->height == 0) {
        return GIF_BAD_FILE;
    }
    if (d->width > GIF_MAX_WIDTH) {
        return GIF_TOO_WIDE;
    }
    d->background = h[11];
    if ((h[10] & 0x80) && !read_palette(d, d->global_palette, h[10] & 7)) {
        return d->read_failed ? GIF_READ_ERROR : GIF_BAD_FILE;
    }
    d->first_block = d->next_block = tell(d);
    return GIF_OK;
}

void gif_rewind(gif_decoder_t *d) { d->next_block = d->first_block; }

gif_result_t gif_scan(gif_decoder_t *d, gif_info_t *info) {
    *info = {0, 0, UINT32_MAX, 0, false};
    if (!go_to(d, d->first_block)) {
        return GIF_READ_ERROR;
    }
    gif_result_t r;
    for (;;) {
        block_walk_t w;
        r = next_image(d, &w);
        if (r != GIF_OK) {
            break;
        }
        uint8_t packed = w.descriptor[8];
        uint32_t table = (packed & 0x80) ? 3 * (2u << (packed & 7)) : 0;
        info->frame_count++;
        info->restores_previous |= w.frame.disposal == GIF_DISPOSE_PREVIOUS;
        info->duration_ms += w.frame.delay_ms;
        info->min_delay_ms = w.frame.delay_ms < info->min_delay_ms ? w.frame.delay_ms : info->min_delay_ms;
        info->max_delay_ms = w.frame.delay_ms > info->max_delay_ms ? w.frame.delay_ms : info->max_delay_ms;
        // The colour table and the LZW code size, then the data.
        if (!go_to(d, tell(d) + table + 1) || !skip_sub_blocks(d)) {
            r = end_of_data(d);
            break;
        }
    }
    if (info->frame_count == 0) {
        info->min_delay_ms = 0;
    }
    if (r == GIF_READ_ERROR) {
        return r;
    }
    gif_rewind(d);
    if (info->frame_count == 0) {
        return r == GIF_BAD_FILE ? GIF_BAD_FILE : GIF_NO_FRAMES;
    }
    return GIF_OK;
}

gif_result_t gif_play_frame(gif_decoder_t *d, gif_frame_t *frame) {
    if (!go_to(d, d->next_block)) {
        return GIF_READ_ERROR;
    }
    block_walk_t w;
    gif_result_t r = next_image(d, &w);
    if (r != GIF_OK) {
        gif_rewind(d);
        return r;
    }
    gif_frame_t *f = &w.frame;
    describe(f, w.descriptor);
    uint8_t packed = w.descriptor[8];
    f->palette = d->global_palette;
    if (packed & 0x80) {
        if (!read_palette(d, d->local_palette, packed & 7)) {
            gif_rewind(d);
            return end_of_data(d);
        }
        f->palette = d->local_palette;
    }
    *frame = *f;
    d->frame(d->ctx, f);

    int min_size = get_byte(d);
    if (min_size < 0) {
        gif_rewind(d);
        return end_of_data(d);
    }
    line_cursor_t c = {0, 0, (uint8_t)((packed & 0x40) ? 0 : 4), f->width == 0 || f->height == 0, 0};
    if (f->x < d->width) {
        uint32_t room = d->width - (uint32_t)f->x;
        c.visible = (uint16_t)(f->width < room ? f->width : room);
    }
    // Codes from the data sub-blocks, least significant bit first.
    uint32_t acc = 0;
    int nbits = 0, block_left = 0;
    bool terminated = false; // the sub-block terminator was read
    if (min_size >= 1 && min_size <= 11) {
        const int clear = 1 << min_size, eoi = clear + 1;
        int code_size = min_size + 1, next = clear + 2, prev = -1;
        for (int i = 0; i < clear; i++) {
            d->suffix[i] = d->first_byte[i] = (uint8_t)i;
        }
        while (!c.done) {
            while (nbits < code_size) {
                if (block_left == 0) {
                    int n = get_byte(d);
                    if (n <= 0) {
                        terminated = n == 0;
                        break;
                    }
                    block_left = n;
                }
                int b = get_byte(d);
                if (b < 0) {
                    break;
                }
                block_left--;
                acc |= (uint32_t)b << nbits;
                nbits += 8;
            }
            if (nbits < code_size) {
                break; // the data ended inside the frame
            }
            int code = (int)(acc & ((1u << code_size) - 1));
            acc >>= code_size;
            nbits -= code_size;
            if (code == clear) {
                code_size = min_size + 1;
                next = clear + 2;
                prev = -1;
                continue;
            }
            if (code == eoi) {
                break;
            }
            if (prev < 0) {
                if (code >= clear) {
                    break;
                }
            } else if (code <= next) {
                if (next < 4096) {
                    d->prefix[next] = (uint16_t)prev;
                    d->suffix[next] = code < next ? d->first_byte[code] : d->first_byte[prev];
                    d->first_byte[next] = d->first_byte[prev];
                    next++;
                    if (next == (1 << code_size) && code_size < 12) {
                        code_size++;
                    }
                }
            } else {
                break; // a code from beyond the table
            }
            prev = code;
            // Unwind the string, then put it out first byte first.
            int depth = 0;
            while (code >= clear) {
                d->stack[depth++] = d->suffix[code];
                code = d->prefix[code];
            }
            d->stack[depth++] = (uint8_t)code;
            while (depth > 0 && !c.done) {
                uint8_t px = d->stack[--depth];
                if (c.col < c.visible) {
                    d->line_pixels[c.col] = px;
                }
                if (++c.col == f->width) {
                    uint32_t y = (uint32_t)f->y + c.row;
                    if (c.visible > 0 && y < d->height) {
                        gif_line_t line = {(uint16_t)f->x, (uint16_t)y, c.visible, d->line_pixels};
                        d->line(d->ctx, f, &line);
                    }
                    c.col = 0;
                    c.row += PASS_STEP[c.pass];
                    while (c.row >= f->height) {
                        if (c.pass >= 3) {
                            c.done = true;
                            break;
                        }
                        c.pass++;
                        c.row = PASS_START[c.pass];
                    }
                }
            }
        }
    }
    // Past the rest of the data: what is left of this sub-block, then the others.
    bool ok = true;
    if (!terminated) {
        ok = go_to(d, tell(d) + (uint32_t)block_left) && skip_sub_blocks(d);
    }
    d->next_block = tell(d);
    if (!ok && d->read_failed) {
        gif_rewind(d);
        return GIF_READ_ERROR;
    }
    return GIF_OK;
}
