// Fuzz target: console bytes into a terminal, whole and cut into pieces.
// The first byte picks the scroll area's size and the cut points come from
// the input; the rest is the text.
//
// The same bytes written in one piece and in many must leave the same
// cells, cursor and scrolling origin (a UTF-8 character or an escape
// sequence cut between writes completes with the next), the cursor stays
// inside the scroll area and every cell shows a glyph of the font.
// Anything else aborts, which the fuzzer reports.
//
// Registered in tests/fuzz/CMakeLists.txt as
//   tw_fuzz_target(terminal CORPUS terminal SOURCES shared-module/terminalio/Terminal.cpp)
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "py/objmalloc.h"
#include "shared-bindings/displayio/Palette.h"
#include "shared-bindings/displayio/TileGrid.h"
#include "shared-bindings/terminalio/Terminal.h"
#include "shared-module/terminalio/terminal_font.h"
#include "tests/fuzz/fuzz_vm.h"

namespace {

struct Screen {
    displayio_tilegrid_t *grid, *bar;
    terminalio_terminal_obj_t *term;
};

Screen make(uint16_t w, uint16_t h, ov_obj_t palette) {
    Screen s;
    ov_obj_t font_bitmap = ov_obj_from_ptr(&supervisor_terminal_font_bitmap);
    s.grid = ov_obj_malloc(displayio_tilegrid_t, &displayio_tilegrid_type);
    common_hal_displayio_tilegrid_construct(s.grid, font_bitmap, 570, 12, palette, w, h, 6, 12, 0, 0, 0);
    s.bar = ov_obj_malloc(displayio_tilegrid_t, &displayio_tilegrid_type);
    common_hal_displayio_tilegrid_construct(s.bar, font_bitmap, 570, 12, palette, w, 1, 6, 12, 0, 0, 0);
    s.term = ov_obj_malloc(terminalio_terminal_obj_t, &terminalio_terminal_type);
    common_hal_terminalio_terminal_construct(s.term, s.grid, ov_obj_from_ptr(&supervisor_terminal_font), s.bar);
    return s;
}

bool same(const displayio_tilegrid_t *a, const displayio_tilegrid_t *b) {
    size_t cells = (size_t)a->width_in_tiles * a->height_in_tiles;
    return a->top_left_x == b->top_left_x && a->top_left_y == b->top_left_y && memcmp(a->tiles, b->tiles, cells) == 0;
}

void check(const Screen &s) {
    if (s.term->cursor_x >= s.grid->width_in_tiles || s.term->cursor_y >= s.grid->height_in_tiles) {
        abort();
    }
    size_t cells = (size_t)s.grid->width_in_tiles * s.grid->height_in_tiles;
    for (size_t i = 0; i < cells; i++) {
        if (s.grid->tiles[i] >= 95) {
            abort();
        }
    }
}

void step(void *arg) {
    auto *in = static_cast<fuzz_input_t *>(arg);
    if (in->size < 2) {
        return;
    }
    uint16_t w = (uint16_t)(1 + in->data[0] % 9), h = (uint16_t)(1 + (in->data[0] >> 4) % 5);
    if (w * h < 2) {
        w = 2;
    }
    uint8_t cut = in->data[1];
    const uint8_t *text = in->data + 2;
    size_t len = in->size - 2;
    auto *palette = ov_obj_malloc(displayio_palette_t, &displayio_palette_type);
    common_hal_displayio_palette_construct(palette, 2, false);
    Screen whole = make(w, h, ov_obj_from_ptr(palette));
    Screen parts = make(w, h, ov_obj_from_ptr(palette));
    common_hal_terminalio_terminal_write(whole.term, text, (uint32_t)len);
    // Pieces of 1 to 8 bytes, their lengths taken from the cut byte's bits.
    size_t at = 0;
    for (uint32_t k = 0; at < len; k++) {
        size_t n = 1 + ((cut >> (k % 6)) & 7);
        if (n > len - at) {
            n = len - at;
        }
        common_hal_terminalio_terminal_write(parts.term, text + at, (uint32_t)n);
        check(parts);
        at += n;
    }
    check(whole);
    if (!same(whole.grid, parts.grid) || !same(whole.bar, parts.bar) || whole.term->cursor_x != parts.term->cursor_x ||
        whole.term->cursor_y != parts.term->cursor_y || whole.term->state != parts.term->state) {
        abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz_vm_run_input("terminal_fuzz", step, data, size);
    return 0;
}
