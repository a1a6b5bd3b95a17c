// Fuzz target: bitmap storage at every native depth through the buffer
// interface, pixel writes, fill and dirty marking.
//
// Input: byte 0 the width (0-63), byte 1 the height (0-63), byte 2 picks the
// depth (1-8, 16, 32), then operations of 6 bytes each: kind, x, y and a
// 24-bit value.  After every operation the pixels must match a model: a
// pixel write changes exactly that pixel, fill sets every pixel, a raw
// write through the buffer stays inside the buffer the bitmap reports,
// and the dirty area stays inside the bitmap.  Anything else aborts.
//
// Registered in tests/fuzz/CMakeLists.txt as
//   tw_fuzz_target(bitmap CORPUS bitmap SOURCES shared-module/displayio/Bitmap.cpp ...)
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "py/misc.h"
#include "py/objmalloc.h"
#include "shared-bindings/displayio/Bitmap.h"
#include "tests/fuzz/fuzz_vm.h"

namespace {

[[noreturn]] void fail(const char *what) {
    fprintf(stderr, "bitmap_fuzz: %s\n", what);
    abort();
}

constexpr uint8_t kDepths[] = {1, 2, 3, 4, 5, 6, 7, 8, 16, 32};

void check_all(displayio_bitmap_t *bm, const uint32_t *model) {
    for (int y = 0; y < bm->height; y++) {
        for (int x = 0; x < bm->width; x++) {
            if (common_hal_displayio_bitmap_get_pixel(bm, (int16_t)x, (int16_t)y) != model[y * bm->width + x]) {
                fail("a pixel differs from the model");
            }
        }
    }
    const displayio_area_t &d = bm->dirty_area;
    if (!displayio_area_empty(&d) &&
        (d.x1 < 0 || d.y1 < 0 || d.x2 > bm->width || d.y2 > bm->height || d.x1 > d.x2 || d.y1 > d.y2)) {
        fail("dirty area outside the bitmap");
    }
}

void run(void *arg) {
    auto *in = (fuzz_input_t *)arg;
    if (in->size < 3) {
        return;
    }
    uint32_t w = in->data[0] & 63, h = in->data[1] & 63;
    uint32_t bits = kDepths[in->data[2] % sizeof kDepths];
    auto *bm = ov_obj_malloc(displayio_bitmap_t, &displayio_bitmap_type);
    common_hal_displayio_bitmap_construct(bm, w, h, bits);
    // The model lives on the collected heap too, so nothing leaks when a raise passes.
    auto *model = (uint32_t *)m_malloc0((w * h + 1) * sizeof(uint32_t));
    ov_buffer_info_t info;
    if (common_hal_displayio_bitmap_get_buffer(bm, &info, OV_BUF_WANT_WRITE) != 0) {
        fail("a writable bitmap refused a write view");
    }
    uint32_t row_bytes = bm->stride * 4u;
    if (info.len != (size_t)row_bytes * h) {
        fail("buffer length is not stride times height");
    }
    for (size_t pos = 3; pos + 6 <= in->size; pos += 6) {
        const uint8_t *op = in->data + pos;
        int16_t x = (int16_t)(int8_t)op[1], y = (int16_t)(int8_t)op[2];
        uint32_t value = (uint32_t)op[3] << 16 | (uint32_t)op[4] << 8 | op[5];
        if (bits == 32) {
            value |= (uint32_t)op[0] << 24;
        }
        switch (op[0] % 4) {
            case 0:
                common_hal_displayio_bitmap_set_pixel(bm, x, y, value);
                if (x >= 0 && y >= 0 && (uint32_t)x < w && (uint32_t)y < h) {
                    model[y * w + x] = value & bm->bitmask;
                }
                break;
            case 1:
                common_hal_displayio_bitmap_fill(bm, value);
                for (uint32_t i = 0; i < w * h; i++) {
                    model[i] = value & bm->bitmask;
                }
                break;
            case 2: {
                displayio_area_t a = {x, y, (int16_t)(int8_t)op[3], (int16_t)(int8_t)op[4], nullptr};
                displayio_bitmap_set_dirty_area(bm, &a);
                break;
            }
            default:
                // A raw byte written anywhere in the reported buffer: only
                // what the bitmap itself reads back may change.
                if (info.len > 0) {
                    ((uint8_t *)info.buf)[value % info.len] = op[5];
                    for (uint32_t i = 0; i < w * h; i++) {
                        model[i] = common_hal_displayio_bitmap_get_pixel(bm, (int16_t)(i % w), (int16_t)(i / w));
                    }
                }
                break;
        }
        check_all(bm, model);
        if (op[0] % 16 == 15) {
            displayio_bitmap_finish_refresh(bm);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz_vm_run_input("bitmap_fuzz", run, data, size);
    return 0;
}
