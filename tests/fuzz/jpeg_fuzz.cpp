// Fuzz target: the JPEG decoder over arbitrary file bytes, fed in uneven
// pieces, at the scale the first byte picks.
//
// The pool sits between guard bytes that must stay untouched; every block
// handed out must lie inside the scaled image; a result is one of the
// codes 0-8.  Anything else aborts, which the fuzzer reports.
//
// Registered in tests/fuzz/CMakeLists.txt as
//   tw_fuzz_target(jpeg CORPUS jpeg SOURCES lib/jpeg/jpeg_decoder.cpp)
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "lib/jpeg/jpeg_decoder.h"

namespace {

struct Input {
    const uint8_t *data;
    size_t size, pos;
    size_t piece; // bytes per read, varied to cross the buffer edges
};

size_t read_piece(void *ctx, uint8_t *buf, size_t n) {
    auto *in = static_cast<Input *>(ctx);
    size_t k = in->size - in->pos;
    if (k > n) {
        k = n;
    }
    if (k > in->piece) {
        k = in->piece;
    }
    memcpy(buf, in->data + in->pos, k);
    in->pos += k;
    in->piece = in->piece * 7 % 509 + 1;
    return k;
}

struct Output {
    uint32_t width, height; // scaled
    uint32_t blocks;
    uint32_t checksum;
};

bool take_block(void *ctx, const uint16_t *pixels, const jpeg_rect_t *r) {
    auto *out = static_cast<Output *>(ctx);
    if (r->x1 >= r->x2 || r->y1 >= r->y2 || r->x2 > out->width || r->y2 > out->height || r->x2 - r->x1 > 16 ||
        r->y2 - r->y1 > 16) {
        abort();
    }
    uint32_t sum = 0;
    for (int i = 0; i < (r->x2 - r->x1) * (r->y2 - r->y1); i++) {
        sum += pixels[i]; // every pixel handed out must be readable (the sanitizer checks)
    }
    out->checksum += sum;
    // Huge declared sizes with little data: stop after a while, as a caller may.
    return ++out->blocks < 20000;
}

constexpr size_t GUARD = 64;
uint8_t area[GUARD + JPEG_POOL_SIZE + GUARD];

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) {
        return 0;
    }
    uint8_t scale = data[0] & 3;
    Input in{data + 1, size - 1, 0, (size_t)(data[0] >> 2) + 1};
    memset(area, 0xA5, sizeof area);
    jpeg_decoder_t d;
    jpeg_result_t r = jpeg_prepare(&d, area + GUARD, JPEG_POOL_SIZE, read_piece, &in);
    if (r == JPEG_OK) {
        Output out{((uint32_t)d.width + (1u << scale) - 1) >> scale, ((uint32_t)d.height + (1u << scale) - 1) >> scale,
                   0, 0};
        r = jpeg_decompress(&d, scale, take_block, &out);
        if (jpeg_decompress(&d, scale, take_block, &out) != JPEG_PARAMETER) {
            abort(); // one decode per prepare
        }
    }
    if (r > JPEG_UNSUPPORTED_JPEG) {
        abort();
    }
    for (size_t i = 0; i < GUARD; i++) {
        if (area[i] != 0xA5 || area[GUARD + JPEG_POOL_SIZE + i] != 0xA5) {
            abort();
        }
    }
    return 0;
}
