// Reading the on-disk font file: the byte reader over its three sources,
// the table scan with its checks, glyph ids through the cmap, glyph headers
// through loca and glyph pixels from the bit stream (see font_file.h).
//
// Every check here guards something a later step relies on: the bit widths
// keep every shift below 32 and every value inside its field, the table
// bounds keep every offset derived from them inside the file, and the
// counts are capped by the bytes that would hold them, so a huge count in a
// short file is refused before anything is allocated for it.
#include "shared-module/lvfontio/font_file.h"

#include <cstring>

#include "extmod/vfs_fat.h"
#include "py/misc.h"
#include "py/stream.h"
#include "supervisor/port.h"

// ---- the reader -----------------------------------------------------------

bool lvfontio_reader_open_fat(lvfontio_reader_t *r, fs_user_mount_t *vfs, const char *path_in_volume) {
    memset(r, 0, sizeof *r);
    // The handle lives inside the reader, so the memset has to come before f_open; clearing
    // afterwards would wipe the open file's state.
    if (f_open(&vfs->fatfs, &r->fil, path_in_volume, FA_READ) != FR_OK) {
        return false;
    }
    r->source = lvfontio_source_t::fat;
    r->vfs = vfs;
    r->file_obj = ov_obj_from_ptr(vfs);
    r->size = f_size(&r->fil);
    return true;
}

// Takes the size from the caller rather than asking the stream, and every later bounds check rests
// on it. lvfontio_reader_close closes this file object, so the caller hands over the closing with
// it.
void lvfontio_reader_open_stream(lvfontio_reader_t *r, ov_obj_t file, uint32_t size) {
    memset(r, 0, sizeof *r);
    r->source = lvfontio_source_t::stream;
    r->file_obj = file;
    r->size = size;
}

// The bytes are not copied: data must stay valid and unchanged for as long as the reader is used.
void lvfontio_reader_open_memory(lvfontio_reader_t *r, const uint8_t *data, uint32_t size) {
    memset(r, 0, sizeof *r);
    r->source = lvfontio_source_t::memory;
    r->memory = data;
    r->size = size;
}

void lvfontio_reader_close(lvfontio_reader_t *r) {
    if (r->source == lvfontio_source_t::fat) {
        f_close(&r->fil);
    } else if (r->source == lvfontio_source_t::stream) {
        // The stream's close result lands in err and is dropped; the reader counts as closed
        // either way.
        int err;
        const ov_stream_p_t *s = ov_get_stream(r->file_obj);
        if (s != nullptr && s->ioctl != nullptr) {
            s->ioctl(r->file_obj, OV_IOCTL_CLOSE, 0, &err);
        }
    }
    // Setting the source to none makes a second close do nothing and makes read_source refuse.
    // Emptying the cache as well keeps old bytes from being served after the close.
    r->source = lvfontio_source_t::none;
    r->file_obj = OV_NO_OBJECT;
    r->vfs = nullptr;
    r->cache_len = 0;
}

// Bytes straight from the source, no cache.
static bool read_source(lvfontio_reader_t *r, uint32_t offset, void *buf, uint32_t len) {
    switch (r->source) {
        // There is no bounds check here; lvfontio_read has already shown that offset + len lies
        // within size.
        case lvfontio_source_t::memory: memcpy(buf, r->memory + offset, len); return true;
        case lvfontio_source_t::fat: {
            UINT got = 0;
            if (f_lseek(&r->fil, offset) != FR_OK || f_read(&r->fil, buf, len, &got) != FR_OK) {
                return false;
            }
            // f_read reports success even when it stops at the end of the file, so the byte count
            // has to be compared too.
            return got == len;
        }
        case lvfontio_source_t::stream: {
            const ov_stream_p_t *s = ov_get_stream(r->file_obj);
            if (s == nullptr || s->read == nullptr || s->ioctl == nullptr) {
                return false;
            }
            int err = 0;
            // Each read seeks first, so it does not depend on where an earlier read, or another
            // user of the same stream, left the position.
            ov_stream_seek_t seek = {(ov_int_t)offset, 0};
            if (s->ioctl(r->file_obj, OV_IOCTL_SEEK, (uintptr_t)&seek, &err) == OV_STREAM_FAILED) {
                return false;
            }
            uint32_t done = 0;
            // A stream may hand over fewer bytes than asked, so reading goes on until len is
            // reached. Zero bytes means the stream ended early and counts as a failure, which also
            // keeps the loop from spinning.
            while (done < len) {
                ov_uint_t n = s->read(r->file_obj, (uint8_t *)buf + done, len - done, &err);
                if (n == OV_STREAM_FAILED || n == 0) {
                    return false;
                }
                done += (uint32_t)n;
            }
            return true;
        }
        case lvfontio_source_t::none: break;
    }
    return false;
}

// All reads of the font go through here: range check, then cache, then source. On false, buf may
// be partly written and must not be used.
bool lvfontio_read(lvfontio_reader_t *r, uint32_t offset, void *buf, uint32_t len) {
    // Comparing len with size - offset, after offset is known to be no larger than size, avoids
    // the wrap that offset + len could have in 32 bits.
    if (offset > r->size || len > r->size - offset) {
        return false;
    }
    // A hit needs the whole request inside the cached window. With 100 bytes cached from offset
    // 200, a read of 4 at 296 hits, since 4 <= 100 - 96, while one at 297 misses.
    if (offset >= r->cache_offset && offset - r->cache_offset <= r->cache_len &&
        len <= r->cache_len - (offset - r->cache_offset)) {
        memcpy(buf, r->cache + (offset - r->cache_offset), len);
        return true;
    }
    // A request larger than the cache goes straight to the caller's buffer and leaves the cached
    // window as it was.
    if (len > LVFONTIO_READ_CACHE) {
        return read_source(r, offset, buf, len);
    }
    // The window starts at the requested offset, so reads that move forward keep hitting it. Near
    // the end of the file it shrinks to what is left, which is still at least len because of the
    // range check above.
    uint32_t fill = r->size - offset < LVFONTIO_READ_CACHE ? r->size - offset : (uint32_t)LVFONTIO_READ_CACHE;
    // The cache is marked empty before it is overwritten: if the read fails halfway, its mixed
    // contents can never be taken for a valid window.
    r->cache_len = 0;
    if (!read_source(r, offset, r->cache, fill)) {
        return false;
    }
    r->cache_offset = offset;
    r->cache_len = fill;
    memcpy(buf, r->cache, len);
    return true;
}

// Assembles the value byte by byte, low byte first, so the result does not depend on the
// processor's byte order or on alignment. *v is untouched on failure.
static bool read_u32(lvfontio_reader_t *r, uint32_t offset, uint32_t *v) {
    uint8_t b[4];
    if (!lvfontio_read(r, offset, b, 4)) {
        return false;
    }
    *v = (uint32_t)b[0] | (uint32_t)b[1] << 8 | (uint32_t)b[2] << 16 | (uint32_t)b[3] << 24;
    return true;
}

static bool read_u16(lvfontio_reader_t *r, uint32_t offset, uint16_t *v) {
    uint8_t b[2];
    if (!lvfontio_read(r, offset, b, 2)) {
        return false;
    }
    *v = (uint16_t)(b[0] | b[1] << 8);
    return true;
}

static uint16_t le16(const uint8_t *p) { return (uint16_t)(p[0] | p[1] << 8); }
static uint32_t le32(const uint8_t *p) { return (uint32_t)le16(p) | (uint32_t)le16(p + 2) << 16; }

void *lvfontio_alloc(bool use_gc_allocator, size_t bytes) {
    // A request for nothing still gets a block, so a null result always means out of memory. A
    // cmap with zero subtables relies on this.
    if (bytes == 0) {
        bytes = 4;
    }
    return use_gc_allocator ? m_malloc_maybe(bytes) : port_malloc(bytes, false);
}

// The flag must be the one the block was allocated with, as the two heaps are separate. Null is
// accepted, so release can run on a file that was only partly parsed.
void lvfontio_free(bool use_gc_allocator, void *ptr) {
    if (ptr == nullptr) {
        return;
    }
    if (use_gc_allocator) {
        m_free(ptr);
    } else {
        port_free(ptr);
    }
}

// ---- the tables -----------------------------------------------------------

// The largest glyph box side the cache handles; wider boxes are refused
// with the file rather than read pixel by pixel for nothing.
constexpr uint32_t MAX_FIELD_BITS = 16;

static lvfontio_error_t fail(qstr *what, qstr name) {
    *what = name;
    return lvfontio_error_t::invalid;
}

// Fills f->header from the head record at file offset at. The other tables may come before or
// after it, so nothing here looks at them.
static lvfontio_error_t parse_head(lvfontio_file_t *f, uint32_t at, uint32_t length, qstr *what) {
    uint8_t h[35];
    // 8 bytes of length and tag plus the 35 read here: a head record needs at least 43 bytes.
    // Indexes into h therefore count from byte 8 of the record.
    if (length < 8 + sizeof h) {
        return fail(what, OV_QSTR_head);
    }
    if (!lvfontio_read(&f->reader, at + 8, h, sizeof h)) {
        return lvfontio_error_t::read;
    }
    lvfontio_header_t *hd = &f->header;
    hd->font_size = le16(h + 6);
    hd->ascent = le16(h + 8);
    hd->default_advance_width = le16(h + 22);
    hd->index_to_loc_format = h[26];
    hd->bits_per_pixel = h[29];
    hd->glyph_bbox_xy_bits = h[30];
    hd->glyph_bbox_wh_bits = h[31];
    hd->glyph_advance_bits = h[32];
    uint8_t compression = h[33];
    // Only depths the cache bitmap holds, and bit fields a 32-bit shift can
    // read: anything else would draw garbage or shift by 32 or more.
    if (hd->bits_per_pixel != 1 && hd->bits_per_pixel != 2 && hd->bits_per_pixel != 4 && hd->bits_per_pixel != 8) {
        return fail(what, OV_QSTR_bits_per_pixel);
    }
    if (hd->glyph_bbox_xy_bits > MAX_FIELD_BITS) {
        return fail(what, OV_QSTR_glyph_bbox_xy_bits);
    }
    // Zero bits is allowed for the position and the advance but not for the box size, since every
    // glyph would then be 0 by 0.
    if (hd->glyph_bbox_wh_bits == 0 || hd->glyph_bbox_wh_bits > MAX_FIELD_BITS) {
        return fail(what, OV_QSTR_glyph_bbox_wh_bits);
    }
    if (hd->glyph_advance_bits > MAX_FIELD_BITS) {
        return fail(what, OV_QSTR_glyph_advance_bits);
    }
    if (hd->index_to_loc_format > 1) {
        return fail(what, OV_QSTR_index_to_loc_format);
    }
    // Compressed glyph data is not read: it would draw as noise.
    if (compression != 0) {
        return fail(what, OV_QSTR_compression);
    }
    if (hd->font_size == 0 || hd->font_size > 255) {
        return fail(what, OV_QSTR_font_size);
    }
    if (hd->default_advance_width > 255) {
        return fail(what, OV_QSTR_default_advance_width);
    }
    // One advance, then x and y, then width and height. With 8, 4 and 5 bits this is 8 + 2 * (4 +
    // 5) = 26 bits, or 4 bytes rounded up. The largest possible sum, 16 + 2 * 32 = 80, fits the
    // byte field.
    hd->glyph_header_bits = (uint8_t)(hd->glyph_advance_bits + 2 * (hd->glyph_bbox_xy_bits + hd->glyph_bbox_wh_bits));
    hd->glyph_header_bytes = (uint8_t)((hd->glyph_header_bits + 7) / 8);
    return lvfontio_error_t::ok;
}

// Loads the subtable descriptions into one array; their data stays in the file and is read at
// lookup. The array is handed to f only once complete, so a failure inside the loop has to free it
// here.
static lvfontio_error_t parse_cmap(lvfontio_file_t *f, uint32_t at, uint32_t length, bool gc, qstr *what) {
    uint32_t count;
    if (length < 12) {
        return fail(what, OV_QSTR_cmap);
    }
    if (!read_u32(&f->reader, at + 8, &count)) {
        return lvfontio_error_t::read;
    }
    // Each subtable takes 16 bytes of the record.
    if (count > (length - 12) / 16) {
        return fail(what, OV_QSTR_cmap);
    }
    auto *ranges = (lvfontio_cmap_range_t *)lvfontio_alloc(gc, count * sizeof(lvfontio_cmap_range_t));
    if (ranges == nullptr) {
        return lvfontio_error_t::no_memory;
    }
    for (uint32_t i = 0; i < count; i++) {
        uint8_t e[16];
        if (!lvfontio_read(&f->reader, at + 12 + 16 * i, e, sizeof e)) {
            lvfontio_free(gc, ranges);
            return lvfontio_error_t::read;
        }
        lvfontio_cmap_range_t *c = &ranges[i];
        uint32_t data = le32(e);
        c->range_start = le32(e + 4);
        uint16_t range_length = le16(e + 8);
        c->glyph_offset = le16(e + 10);
        c->entries_count = le16(e + 12);
        c->format_type = e[14];
        // range_end is exclusive: a start of 0x20 with length 95 gives 0x7F, covering 0x20 to
        // 0x7E.
        c->range_end = c->range_start + range_length;
        // The subtable's data must lie inside its record; a range that
        // wraps past the last code point, or whose data is cut off, stays
        // empty instead of being read beyond the record.
        uint32_t data_bytes = c->format_type == 0 ? c->entries_count : c->format_type == 3 ? 2u * c->entries_count : 0;
        if (c->range_end < c->range_start || data > length || data_bytes > length - data) {
            c->format_type = 0xFF;
            c->range_end = c->range_start;
        }
        // The file stores the data offset relative to the cmap record; it is made absolute here so
        // that lookups can pass it to the reader directly.
        c->data_offset = at + data;
    }
    f->cmap_ranges = ranges;
    f->cmap_range_count = count;
    return lvfontio_error_t::ok;
}

// Walks the records from the start of the file until all four tables are found, in whatever order
// they come. On failure the cmap array is already released. Starting over on a parsed file needs
// lvfontio_file_release first, because the old pointer is overwritten.
lvfontio_error_t lvfontio_file_parse(lvfontio_file_t *f, bool gc, qstr *what) {
    // Cleared before anything can fail, since the error path below frees this pointer.
    f->cmap_ranges = nullptr;
    f->cmap_range_count = 0;
    f->max_cid = 0;
    *what = OV_QSTR_file;
    bool have_head = false, have_cmap = false, have_loca = false, have_glyf = false;
    uint32_t loca_at = 0, loca_len = 0;
    uint32_t at = 0;
    lvfontio_error_t err = lvfontio_error_t::ok;
    while (!(have_head && have_cmap && have_loca && have_glyf)) {
        uint8_t rec[8];
        if (at > f->reader.size || f->reader.size - at < 8 || !lvfontio_read(&f->reader, at, rec, 8)) {
            break; // a short read ends the scan
        }
        uint32_t length = le32(rec);
        if (length == 0) {
            break;
        }
        // A record shorter than its own header, or longer than the file,
        // cannot be walked past.
        if (length < 8 || length > f->reader.size - at) {
            err = fail(what, OV_QSTR_file);
            break;
        }
        // The first record of each kind counts; a repeated one matches no branch and is walked
        // past like an unknown tag.
        if (memcmp(rec + 4, "head", 4) == 0 && !have_head) {
            err = parse_head(f, at, length, what);
            have_head = err == lvfontio_error_t::ok;
        } else if (memcmp(rec + 4, "cmap", 4) == 0 && !have_cmap) {
            err = parse_cmap(f, at, length, gc, what);
            have_cmap = err == lvfontio_error_t::ok;
        } else if (memcmp(rec + 4, "loca", 4) == 0 && !have_loca) {
            if (length < 12) {
                err = fail(what, OV_QSTR_loca);
            } else if (!read_u32(&f->reader, at + 8, &f->max_cid)) {
                err = lvfontio_error_t::read;
            }
            loca_at = at;
            loca_len = length;
            have_loca = err == lvfontio_error_t::ok;
        } else if (memcmp(rec + 4, "glyf", 4) == 0 && !have_glyf) {
            f->glyf_table_offset = at;
            f->glyf_table_end = at + length;
            have_glyf = true;
        }
        if (err != lvfontio_error_t::ok) {
            break;
        }
        // The length checks above make each step at least 8 bytes and never past the file size, so
        // the walk ends and at cannot wrap.
        at += length;
    }
    // A scan that stopped early without an error, by a short read or a zero length, ends up here
    // as an invalid file if a table is still missing.
    if (err == lvfontio_error_t::ok && !(have_head && have_cmap && have_loca && have_glyf)) {
        err = fail(what, OV_QSTR_file);
    }
    if (err == lvfontio_error_t::ok) {
        // Every loca entry must be inside the loca record.
        uint32_t entry = f->header.index_to_loc_format == 1 ? 4 : 2;
        // This waits until after the scan because the entry size comes from head, which may follow
        // loca. A loca record of 412 bytes holds (412 - 12) / 2 = 200 short entries or 100 long
        // ones.
        if (f->max_cid > (loca_len - 12) / entry) {
            err = fail(what, OV_QSTR_loca);
        }
        f->loca_table_offset = loca_at + 12;
    }
    if (err != lvfontio_error_t::ok) {
        lvfontio_file_release(f, gc);
    }
    return err;
}

// Frees the cmap array and leaves the file without ranges or glyphs, so later lookups find nothing
// and a second release is harmless. The reader stays open; closing it is a separate step.
void lvfontio_file_release(lvfontio_file_t *f, bool gc) {
    lvfontio_free(gc, f->cmap_ranges);
    f->cmap_ranges = nullptr;
    f->cmap_range_count = 0;
    f->max_cid = 0;
}

// ---- glyphs ---------------------------------------------------------------

uint32_t lvfontio_file_glyph_id(lvfontio_file_t *f, uint32_t codepoint) {
    for (uint32_t i = 0; i < f->cmap_range_count; i++) {
        const lvfontio_cmap_range_t *c = &f->cmap_ranges[i];
        if (codepoint < c->range_start || codepoint >= c->range_end) {
            continue;
        }
        uint32_t delta = codepoint - c->range_start;
        switch (c->format_type) {
            // Consecutive ids with no table data: for a range starting at 0x20 with glyph_offset
            // 1, code point 0x41 gives 1 + 33 = 34.
            case 2: return (uint32_t)c->glyph_offset + delta;
            case 3:
                // A sparse range: the table lists the deltas that have glyphs, and the position of
                // the match gives the id. With deltas 0, 5, 9 and glyph_offset 40, delta 5 gives
                // 41. The search is linear and reads through the reader's cache.
                for (uint32_t k = 0; k < c->entries_count; k++) {
                    uint16_t v;
                    if (!read_u16(&f->reader, c->data_offset + 2 * k, &v)) {
                        return 0;
                    }
                    if (v == delta) {
                        return (uint32_t)c->glyph_offset + k;
                    }
                }
                return 0;
            case 0: {
                uint8_t v;
                // The range may be longer than its table, so delta is checked against
                // entries_count before the byte is read.
                if (delta >= c->entries_count || !lvfontio_read(&f->reader, c->data_offset + delta, &v, 1)) {
                    return 0;
                }
                return (uint32_t)c->glyph_offset + v;
            }
            default: return 0;
        }
    }
    return 0;
}

// Bits [bit, bit + n) of the stream starting at byte offset, MSB first;
// n <= 16 (the header checks make it so).
static bool read_bits(lvfontio_file_t *f, uint32_t offset, uint64_t bit, uint32_t n, uint32_t *out) {
    // Computed in 64 bits, so a far pixel of a large box cannot wrap around to a valid-looking
    // offset. Bit 13 with n = 6 starts at byte 1, skips 5 bits and needs (5 + 6 + 7) / 8 = 2
    // bytes.
    uint64_t first = offset + bit / 8;
    uint32_t skip = (uint32_t)(bit % 8);
    uint32_t bytes = (skip + n + 7) / 8;
    if (first + bytes > f->glyf_table_end) {
        return false;
    }
    // At most 7 skipped bits plus 16 wanted ones touch 3 bytes, so four are enough; the unread
    // ones stay zero.
    uint8_t b[4] = {0, 0, 0, 0};
    // A zero-width field reads as 0 and must leave here, because the final shift would otherwise
    // be by 32, which is undefined.
    if (n == 0) {
        *out = 0;
        return true;
    }
    if (!lvfontio_read(&f->reader, (uint32_t)first, b, bytes)) {
        return false;
    }
    uint32_t word = (uint32_t)b[0] << 24 | (uint32_t)b[1] << 16 | (uint32_t)b[2] << 8 | b[3];
    *out = (word << skip) >> (32 - n);
    return true;
}

// Turns a two's complement field of the given width into a signed number. With 4 bits, 14 becomes
// (14 ^ 8) - 8 = -2, while 5 becomes 13 - 8 = 5. Zero bits is handled first because the shift
// would be negative.
static int16_t sign_extend(uint32_t v, uint32_t bits) {
    if (bits == 0) {
        return 0;
    }
    uint32_t sign = 1u << (bits - 1);
    return (int16_t)(int32_t)((v ^ sign) - sign);
}

// Finds the glyph through loca and decodes its bit-packed header into *g: advance, x, y, width,
// height. On false, *g may be partly filled and must not be used.
bool lvfontio_file_glyph(lvfontio_file_t *f, uint32_t glyph_id, lvfontio_glyph_t *g) {
    if (glyph_id == 0 || glyph_id >= f->max_cid) {
        return false;
    }
    uint32_t rel;
    if (f->header.index_to_loc_format == 1) {
        if (!read_u32(&f->reader, f->loca_table_offset + 4 * glyph_id, &rel)) {
            return false;
        }
    } else {
        uint16_t r16;
        if (!read_u16(&f->reader, f->loca_table_offset + 2 * glyph_id, &r16)) {
            return false;
        }
        rel = r16;
    }
    uint32_t table_len = f->glyf_table_end - f->glyf_table_offset;
    // The offset counts from the start of the glyf record, so anything below 8 would point into
    // that record's own length and tag.
    if (rel < 8 || rel >= table_len) {
        return false;
    }
    g->offset = f->glyf_table_offset + rel;
    const lvfontio_header_t *h = &f->header;
    // The default advance stands when the font stores no advance per glyph; otherwise the read
    // below replaces it.
    uint32_t adv = h->default_advance_width, x, y, w, hh;
    uint64_t bit = 0;
    if (h->glyph_advance_bits > 0) {
        if (!read_bits(f, g->offset, bit, h->glyph_advance_bits, &adv)) {
            return false;
        }
        bit += h->glyph_advance_bits;
    }
    if (!read_bits(f, g->offset, bit, h->glyph_bbox_xy_bits, &x) ||
        !read_bits(f, g->offset, bit + h->glyph_bbox_xy_bits, h->glyph_bbox_xy_bits, &y)) {
        return false;
    }
    bit += 2u * h->glyph_bbox_xy_bits;
    if (!read_bits(f, g->offset, bit, h->glyph_bbox_wh_bits, &w) ||
        !read_bits(f, g->offset, bit + h->glyph_bbox_wh_bits, h->glyph_bbox_wh_bits, &hh)) {
        return false;
    }
    g->advance = (uint16_t)adv;
    g->bbox_x = sign_extend(x, h->glyph_bbox_xy_bits);
    g->bbox_y = sign_extend(y, h->glyph_bbox_xy_bits);
    g->bbox_w = (uint16_t)w;
    g->bbox_h = (uint16_t)hh;
    return true;
}

// Pixels follow the header directly, with no byte alignment, and rows are packed without padding.
// With a 40-bit header, width 5 and 1 bit per pixel, pixel (2, 3) is bit 40 + 17 = 57. x must be
// below g->bbox_w, or the read lands in a later row. -1 means failure and cannot clash with a
// pixel, which is at most 255.
int32_t lvfontio_file_glyph_pixel(lvfontio_file_t *f, const lvfontio_glyph_t *g, uint32_t x, uint32_t y) {
    uint64_t bit = f->header.glyph_header_bits + ((uint64_t)y * g->bbox_w + x) * f->header.bits_per_pixel;
    uint32_t v;
    if (!read_bits(f, g->offset, bit, f->header.bits_per_pixel, &v)) {
        return -1;
    }
    return (int32_t)v;
}
