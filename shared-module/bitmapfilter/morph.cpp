// Convolution with an optional luminance threshold, in place.
//
// Output row y needs input rows y - k .. y + k, so finished rows wait in a
// ring of k + 1 scratch rows and row y - k goes back to the bitmap once
// row y is done: no later output reads it.  The scratch lives on the outer
// heap and is kept for later calls.
//
// Sums are taken in 64 bits when the weights could overflow 32 (the
// bound is worked out once per call), and the final product saturates,
// which cannot change a result that is clamped to a channel anyway.
#include <cstring>

#include "py/misc.h"
#include "py/runtime.h"
#include "shared-bindings/bitmapfilter/__init__.h"
#include "shared-module/bitmapfilter/pixel.h"
#include "supervisor/port.h"

static uint32_t *scratchpad = nullptr;
static size_t scratchpad_size = 0;

static uint16_t *scratch_rows(size_t bytes) {
    if (bytes == 0) {
        port_free(scratchpad);
        scratchpad = nullptr;
        scratchpad_size = 0;
        return nullptr;
    }
    if (bytes > scratchpad_size || scratchpad == nullptr) {
        void *grown = port_realloc(scratchpad, bytes, false);
        if (grown == nullptr) {
            port_free(scratchpad);
            scratchpad = nullptr;
            scratchpad_size = 0;
            m_malloc_fail(bytes);
        }
        scratchpad = (uint32_t *)grown;
        scratchpad_size = bytes;
    }
    return (uint16_t *)scratchpad;
}

// (a * sum + c) >> 16, clamped to 0..hi; a product beyond 2^62 keeps only
// its sign, which decides the clamp.
static uint32_t scale_channel(int64_t a, int64_t sum, int64_t c, int64_t hi) {
    int64_t p;
    if (__builtin_mul_overflow(a, sum, &p) || p > ((int64_t)1 << 62) || p < -((int64_t)1 << 62)) {
        return (a < 0) != (sum < 0) ? 0 : (uint32_t)hi;
    }
    return (uint32_t)bitmapfilter_clamp((p + c) >> 16, 0, hi);
}

struct morph_params {
    int k, s;
    const int32_t *krn;
    int64_t a, c;
    bool threshold, invert;
    int32_t offset;
};

template <typename Acc>
static uint16_t convolve(const displayio_bitmap_t *bm, const morph_params &p, int x, int y) {
    Acc sr = 0, sg = 0, sb = 0;
    int k = p.k, w = bm->width, h = bm->height;
    const int32_t *wt = p.krn;
    if (x >= k && y >= k && x + k < w && y + k < h) {
        for (int j = -k; j <= k; j++) {
            const uint16_t *row = bitmapfilter_row(bm, y + j) + x - k;
            for (int i = 0; i < p.s; i++) {
                uint32_t v = row[i];
                Acc wv = *wt++;
                sr += wv * (Acc)bitmapfilter_r5(v);
                sg += wv * (Acc)bitmapfilter_g6(v);
                sb += wv * (Acc)bitmapfilter_b5(v);
            }
        }
    } else {
        for (int j = -k; j <= k; j++) {
            const uint16_t *row = bitmapfilter_row(bm, (int)bitmapfilter_clamp(y + j, 0, h - 1));
            for (int i = -k; i <= k; i++) {
                uint32_t v = row[bitmapfilter_clamp(x + i, 0, w - 1)];
                Acc wv = *wt++;
                sr += wv * (Acc)bitmapfilter_r5(v);
                sg += wv * (Acc)bitmapfilter_g6(v);
                sb += wv * (Acc)bitmapfilter_b5(v);
            }
        }
    }
    uint32_t r = scale_channel(p.a, sr, p.c, 31);
    uint32_t g = scale_channel(p.a, sg, 2 * p.c, 63);
    uint32_t b = scale_channel(p.a, sb, p.c, 31);
    uint16_t out = bitmapfilter_pack(r, g, b);
    if (p.threshold) {
        uint16_t old = bitmapfilter_row(bm, y)[x];
        bool below = (int64_t)bitmapfilter_luma(out) - p.offset < bitmapfilter_luma(old);
        out = below != p.invert ? 0xFFFF : 0x0000;
    }
    return out;
}

template <typename Acc>
static void morph_rows(displayio_bitmap_t *bm, displayio_bitmap_t *mask, const morph_params &p, uint16_t *scratch,
                       size_t row_units) {
    int k = p.k, w = bm->width, h = bm->height;
    auto write_back = [&](int y) {
        const uint16_t *src = scratch + (size_t)(y % (k + 1)) * row_units;
        for (int x = 0; x < w; x++) {
            displayio_bitmap_write_pixel(bm, (int16_t)x, (int16_t)y, src[x]);
        }
    };
    for (int y = 0; y < h; y++) {
        uint16_t *out = scratch + (size_t)(y % (k + 1)) * row_units;
        const uint16_t *in = bitmapfilter_row(bm, y);
        for (int x = 0; x < w; x++) {
            out[x] = bitmapfilter_protected(mask, x, y) ? in[x] : convolve<Acc>(bm, p, x, y);
        }
        if (y >= k) {
            write_back(y - k);
        }
    }
    for (int y = h - k > 0 ? h - k : 0; y < h; y++) {
        write_back(y);
    }
}

void shared_module_bitmapfilter_morph(displayio_bitmap_t *bitmap, displayio_bitmap_t *mask, int ksize,
                                      const int32_t *krn, float m, float b, bool threshold, int32_t offset,
                                      bool invert) {
    int s = 2 * ksize + 1;
    morph_params p = {ksize,     s,      krn,   bitmapfilter_round(m * 65536.0f), bitmapfilter_round(b * 4128768.0f),
                      threshold, invert, offset};
    bitmapfilter_prepare(bitmap);
    size_t row_units = (size_t)((bitmap->width + 1) >> 1) * 2;
    uint64_t bytes = (uint64_t)(ksize + 1) * (row_units * 2);
    if (bytes > 0x7FFFFFFFu) {
        m_malloc_fail(0x7FFFFFFFu);
    }
    uint16_t *scratch = scratch_rows((size_t)bytes);
    if (scratch == nullptr || bitmap->height == 0) {
        return;
    }
    // 63 is the widest channel value; the sum of |w| * 63 bounds each sum.
    uint64_t bound = 0;
    for (int i = 0; i < s * s; i++) {
        bound += (uint64_t)(krn[i] < 0 ? -(int64_t)krn[i] : krn[i]) * 63;
    }
    if (bound <= 0x7FFFFFFFu) {
        morph_rows<int32_t>(bitmap, mask, p, scratch, row_units);
    } else {
        morph_rows<int64_t>(bitmap, mask, p, scratch, row_units);
    }
}
