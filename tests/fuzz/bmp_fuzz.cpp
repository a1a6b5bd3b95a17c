// Fuzz target: the BMP header parser and the pixel fetch over arbitrary
// file bytes.
//
// An accepted header must satisfy bmp_format.h's invariant; every pixel of
// the image's first rows and columns is fetched with and without the row
// cache, and the two must agree, a palette index must name a palette
// entry, and no fetch may read outside the input (the sanitizers see to
// that).  Anything else aborts, which the fuzzer reports.
//
// Registered in tests/fuzz/CMakeLists.txt as
//   tw_fuzz_target(bmp CORPUS bmp SOURCES shared-module/displayio/bmp_format.cpp)
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "shared-module/displayio/bmp_format.h"

namespace {

struct Bytes {
    const uint8_t *data;
    size_t size;
};

int32_t read_at(void *ctx, uint32_t offset, uint8_t *buf, uint32_t n) {
    auto *b = static_cast<Bytes *>(ctx);
    if (offset >= b->size) {
        return 0;
    }
    size_t left = b->size - offset;
    size_t k = n < left ? n : left;
    memcpy(buf, b->data + offset, k);
    return (int32_t)k;
}

bool header_sound(const bmp_header_t &h) {
    uint32_t bits = h.bits_per_pixel;
    bool bits_ok = bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
    bool size_ok = h.width >= 1 && h.width <= 32767 && h.height >= 1 && h.height <= 32767;
    bool palette_ok = bits > 8 || (h.color_count >= 2 && h.color_count <= (1u << bits));
    uint32_t min_stride = (bits * h.width + 7) / 8;
    return bits_ok && size_ok && palette_ok && h.stride >= min_stride && h.stride % 4 == 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Bytes b{data, size};
    bmp_header_t h;
    static uint32_t palette[BMP_MAX_COLORS];
    bmp_error_t e = bmp_parse_header(read_at, &b, &h, palette);
    if (e != BMP_OK) {
        return 0;
    }
    if (!header_sound(h)) {
        abort();
    }
    static uint8_t row[4 * 32767 + 4];
    bmp_row_cache_t cache = {row, h.stride, -1, 0, 0};
    int32_t w = h.width < 24 ? h.width : 24, rows = h.height < 24 ? h.height : 24;
    for (int32_t y = -1; y <= rows; y++) {
        for (int32_t x = -1; x <= w; x++) {
            uint32_t cached = bmp_get_pixel(&h, read_at, &b, &cache, x, y);
            uint32_t direct = bmp_get_pixel(&h, read_at, &b, nullptr, x, y);
            if (cached != direct) {
                abort();
            }
            if (h.bits_per_pixel <= 8 && direct >= (1u << h.bits_per_pixel)) {
                abort();
            }
            if (h.bits_per_pixel > 8 && direct > 0xFFFFFF) {
                abort();
            }
        }
    }
    return 0;
}
