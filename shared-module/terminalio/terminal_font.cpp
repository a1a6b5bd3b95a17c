// The built-in terminal font over the bitmap generated at build time from
// the 6x12 fixed font (tools/fonts/gen_builtin_font.py).
//
// The bitmap is read-only: a program can read its pixels but never write
// them, so every terminal keeps drawing the same glyphs.  Its record is
// writable memory all the same, since the refresh clears its dirty area.
#include "shared-module/terminalio/terminal_font.h"

#include "shared-bindings/displayio/Bitmap.h"
#include "shared-bindings/fontio/BuiltinFont.h"

#include "genhdr/terminal_font.generated.inc"

static_assert(TERMINAL_FONT_BITMAP_WIDTH == 95 * TERMINAL_FONT_GLYPH_WIDTH);
static_assert(sizeof terminal_font_data == 4u * TERMINAL_FONT_STRIDE * TERMINAL_FONT_GLYPH_HEIGHT);

displayio_bitmap_t supervisor_terminal_font_bitmap = {
    {&displayio_bitmap_type},
    TERMINAL_FONT_BITMAP_WIDTH,
    TERMINAL_FONT_GLYPH_HEIGHT,
    terminal_font_data,
    TERMINAL_FONT_STRIDE,
    1, // bits per value
    3, // eight pixels to a byte
    7, // x_mask
    {0, 0, 0, 0, nullptr},
    1,     // the largest value
    true,  // read-only
    false, // static storage
};

fontio_builtinfont_t supervisor_terminal_font = {
    {&fontio_builtinfont_type},
    &supervisor_terminal_font_bitmap,
    TERMINAL_FONT_GLYPH_WIDTH,
    TERMINAL_FONT_GLYPH_HEIGHT,
    "",
    0,
};
