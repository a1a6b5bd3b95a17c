// The on-disk font record: a bitmap font file read on demand, with a cache
// of rendered glyphs in one bitmap of equal slots.
//
// Invariants: codepoints[i] is FONT_SLOT_EMPTY or the code point drawn in
// slot i (a full-width glyph holds two neighbouring slots with the same
// code point); reference_counts[i] counts the terminal cells showing slot
// i; max_glyphs >= 1 is the cache capacity every probe works modulo.  The
// file is read only through the reader (font_file.h), so a bad file fails
// a read, never the firmware.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/obj.h"
#include "shared-module/displayio/Bitmap.h"
#include "shared-module/lvfontio/font_file.h"

constexpr uint32_t LVFONTIO_SLOT_EMPTY = 0xFFFFFFFFu;

struct lvfontio_ondiskfont_t {
    ov_obj_base_t base;
    displayio_bitmap_t *bitmap; // the glyph cache: max_glyphs slots side by side
    ov_obj_t file_path;         // str, as given (None for the console screen's font)
    uint32_t *codepoints;       // per slot, LVFONTIO_SLOT_EMPTY when free
    uint16_t *reference_counts; // per slot
    uint16_t max_glyphs;        // slots in the cache
    bool use_gc_allocator;      // memory from the interpreter heap, else the outer heap
    uint8_t half_width_px;      // width of one slot
    lvfontio_file_t file;       // the open file and its parsed tables
    bool file_is_open;
};

// Opens the font at path with a cache of at most max_glyphs slots (>= 1).
// Never raises: failure leaves the font closed and says why (*what names
// the field or table of an invalid file).
lvfontio_error_t lvfontio_ondiskfont_open(lvfontio_ondiskfont_t *self, const char *path, uint32_t max_glyphs,
                                          bool use_gc_allocator, qstr *what);
// The same over bytes in memory (tests and fuzzing).
lvfontio_error_t lvfontio_ondiskfont_open_memory(lvfontio_ondiskfont_t *self, const uint8_t *data, uint32_t size,
                                                 uint32_t max_glyphs, bool use_gc_allocator, qstr *what);
