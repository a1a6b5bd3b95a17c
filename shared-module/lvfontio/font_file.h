// The on-disk font file: a sequence of records, each a 32-bit little-endian
// length (counting its own 8-byte header) and a 4-character tag, of which
// "head", "cmap", "loca" and "glyf" are read; glyphs are bit-packed, most
// significant bit first.
//
// The readings this parser (and tools/fonts/make_font_file.py) hold to
// where the format could be read two ways: every offset inside a record
// (a cmap subtable's data, a loca entry) counts from the record's first
// byte, its length word; a glyph's pixels follow its header bits directly
// in the same bit stream, without starting a new byte; a glyph advance of
// 0 bits means every glyph has the header's default advance.
//
// Invariant: nothing here raises; every read goes through the reader, which
// answers false for a read past the end or a failed device, and every count
// and offset taken from the file is checked against the file's size before
// it is used, so a damaged file is refused (or shows no glyph), never read
// out of bounds.
#pragma once

#include <cstddef>
#include <cstdint>

#include "lib/fat/ff.h"
#include "py/obj.h"
#include "py/qstr.h"

struct fs_user_mount_t;

// Where the bytes come from: the FAT layer (usable with no interpreter),
// an open Python stream (any mounted filesystem), or memory (tests, fuzzing).
enum class lvfontio_source_t : uint8_t { none, fat, stream, memory };

constexpr size_t LVFONTIO_READ_CACHE = 64;

struct lvfontio_reader_t {
    lvfontio_source_t source;
    uint32_t size;         // file length in bytes
    fs_user_mount_t *vfs;  // fat: the volume
    ov_obj_t file_obj;     // stream: the file object; fat: the volume object, kept alive
    const uint8_t *memory; // memory: the bytes
    FIL fil;               // fat: the open file
    uint32_t cache_offset; // file offset of cache[0]
    uint32_t cache_len;    // valid bytes in cache
    uint8_t cache[LVFONTIO_READ_CACHE];
};

struct lvfontio_header_t {
    uint16_t font_size;
    uint16_t ascent;
    uint16_t default_advance_width;
    uint8_t index_to_loc_format;
    uint8_t bits_per_pixel;
    uint8_t glyph_bbox_xy_bits;
    uint8_t glyph_bbox_wh_bits;
    uint8_t glyph_advance_bits;
    uint8_t glyph_header_bits;
    uint8_t glyph_header_bytes;
};

struct lvfontio_cmap_range_t {
    uint32_t range_start;
    uint32_t range_end; // exclusive
    uint16_t glyph_offset;
    uint16_t entries_count;
    uint8_t format_type;
    uint32_t data_offset; // absolute file offset
};

enum class lvfontio_error_t : uint8_t { ok, read, invalid, no_memory };

struct lvfontio_file_t {
    lvfontio_reader_t reader;
    lvfontio_header_t header;
    lvfontio_cmap_range_t *cmap_ranges; // cmap_range_count entries
    uint32_t cmap_range_count;
    uint32_t loca_table_offset; // first entry (after the count)
    uint32_t glyf_table_offset; // the glyf record's first byte
    uint32_t glyf_table_end;    // one past its last byte
    uint32_t max_cid;           // loca entries
};

// One glyph's header.
struct lvfontio_glyph_t {
    uint32_t offset; // file offset of its first byte
    uint16_t advance;
    int16_t bbox_x, bbox_y;
    uint16_t bbox_w, bbox_h;
};

// The reader over each source; false when the file cannot be opened.
bool lvfontio_reader_open_fat(lvfontio_reader_t *r, fs_user_mount_t *vfs, const char *path_in_volume);
void lvfontio_reader_open_stream(lvfontio_reader_t *r, ov_obj_t file, uint32_t size);
void lvfontio_reader_open_memory(lvfontio_reader_t *r, const uint8_t *data, uint32_t size);
void lvfontio_reader_close(lvfontio_reader_t *r);
// Exactly len bytes at offset, or false.
bool lvfontio_read(lvfontio_reader_t *r, uint32_t offset, void *buf, uint32_t len);

// Memory for the parser's tables and the glyph cache: the interpreter heap
// (null when it is full) or the outer heap.
void *lvfontio_alloc(bool use_gc_allocator, size_t bytes);
void lvfontio_free(bool use_gc_allocator, void *ptr);

// Reads and checks the tables of an opened reader.  On failure *what names
// the field or table at fault and nothing stays allocated.
lvfontio_error_t lvfontio_file_parse(lvfontio_file_t *f, bool use_gc_allocator, qstr *what);
void lvfontio_file_release(lvfontio_file_t *f, bool use_gc_allocator);

// The glyph id of a code point, 0 when the font has none (or a read fails).
uint32_t lvfontio_file_glyph_id(lvfontio_file_t *f, uint32_t codepoint);
// The header of glyph id (1 .. max_cid - 1); false when it cannot be read.
bool lvfontio_file_glyph(lvfontio_file_t *f, uint32_t glyph_id, lvfontio_glyph_t *g);
// The value of pixel (x, y) of the glyph's box, or -1 when unreadable.
int32_t lvfontio_file_glyph_pixel(lvfontio_file_t *f, const lvfontio_glyph_t *g, uint32_t x, uint32_t y);
