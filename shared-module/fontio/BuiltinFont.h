// The built-in bitmap font record: a fixed-size glyph cell and one 1-bit
// bitmap holding the glyphs side by side.
//
// Invariant: the bitmap is width x height pixels per glyph times the glyph
// count (95 printable ASCII glyphs, then one per extra character), so a
// glyph index is also the tile number of a tile grid over the bitmap.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/obj.h"
#include "shared-module/displayio/Bitmap.h"

struct fontio_builtinfont_t {
    ov_obj_base_t base;
    displayio_bitmap_t *bitmap;     // glyphs side by side, 1 bit per pixel
    uint8_t width, height;          // glyph cell size in pixels
    const char *unicode_characters; // UTF-8 characters after '~', glyph 95 onwards
    uint16_t unicode_characters_len;
};

// Glyph index of a code point: 32-126 give code - 32, the n-th extra
// character (from 1) gives 94 + n; FONTIO_NO_GLYPH when the font has none.
constexpr uint16_t FONTIO_NO_GLYPH = 255;
uint16_t fontio_builtinfont_get_glyph_index(const fontio_builtinfont_t *self, uint32_t codepoint);
