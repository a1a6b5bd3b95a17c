// Fuzz target: the on-disk font parser and glyph cache over arbitrary file
// bytes.  The first byte picks the cache capacity; every code point of a
// fixed set and of the input's own bytes is cached, some released and
// cached again.
//
// A file is either refused or opened with a sound cache: every slot handed
// out lies inside it (two for a full-width glyph), every cached pixel is a
// value of the font's depth, and closing the font gives back every block.
// Anything else aborts, which the fuzzer reports.
//
// Registered in tests/fuzz/CMakeLists.txt as
//   tw_fuzz_target(font_file CORPUS font_file SOURCES shared-module/lvfontio/font_file.cpp ...)
#include <cstdint>
#include <cstdlib>

#include "py/misc.h"
#include "shared-bindings/displayio/Bitmap.h"
#include "shared-bindings/lvfontio/OnDiskFont.h"
#include "tests/fuzz/fuzz_vm.h"

namespace {

void check_slot(const lvfontio_ondiskfont_t *f, int32_t slot, bool full) {
    if (slot < -1 || slot >= (int32_t)f->max_glyphs || (full && slot + 1 >= (int32_t)f->max_glyphs)) {
        abort();
    }
}

void step(void *arg) {
    auto *in = static_cast<fuzz_input_t *>(arg);
    if (in->size < 1) {
        return;
    }
    uint32_t max_glyphs = in->data[0] % 40;
    auto *font = (lvfontio_ondiskfont_t *)m_malloc(sizeof(lvfontio_ondiskfont_t));
    qstr what;
    bool gc = (in->data[0] & 0x80) != 0;
    lvfontio_error_t e =
        lvfontio_ondiskfont_open_memory(font, in->data + 1, (uint32_t)(in->size - 1), max_glyphs, gc, &what);
    if (e != lvfontio_error_t::ok) {
        if (font->bitmap != nullptr || font->file_is_open) {
            abort();
        }
        return;
    }
    if (max_glyphs == 0 || font->max_glyphs == 0 || font->max_glyphs > max_glyphs) {
        abort();
    }
    bool full;
    int32_t slots[64];
    int n = 0;
    for (uint32_t cp = 0; cp < 0x180 && n < 64; cp += 7) {
        int32_t s = common_hal_lvfontio_ondiskfont_cache_glyph(font, cp, &full);
        check_slot(font, s, full);
        slots[n++] = s;
    }
    for (size_t i = 1; i + 1 < in->size && i < 64; i += 2) {
        uint32_t cp = in->data[i] | (uint32_t)in->data[i + 1] << 8;
        int32_t s = common_hal_lvfontio_ondiskfont_cache_glyph(font, cp, &full);
        check_slot(font, s, full);
        if (s >= 0 && (i & 2)) {
            common_hal_lvfontio_ondiskfont_release_glyph(font, (uint32_t)s);
        }
    }
    for (int i = 0; i < n; i += 2) {
        if (slots[i] >= 0) {
            common_hal_lvfontio_ondiskfont_release_glyph(font, (uint32_t)slots[i]);
        }
    }
    displayio_bitmap_t *bm = font->bitmap;
    for (int16_t y = 0; y < bm->height; y++) {
        for (int16_t x = 0; x < bm->width; x++) {
            if (common_hal_displayio_bitmap_get_pixel(bm, x, y) > bm->bitmask) {
                abort();
            }
        }
    }
    common_hal_lvfontio_ondiskfont_deinit(font);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz_vm_run_input("font_file_fuzz", step, data, size);
    return 0;
}
