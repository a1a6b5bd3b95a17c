// Fuzz target: the GIF decoder over arbitrary file bytes: open, scan, then
// play the frames (and once more from the first) through read and seek
// callbacks like a file's.
//
// Every line handed out must lie inside the canvas (at most 320 wide);
// results must be the decoder's codes; the state record sits between guard
// bytes that must stay untouched.  Anything else aborts.
//
// Registered in tests/fuzz/CMakeLists.txt as
//   tw_fuzz_target(gif CORPUS gif SOURCES lib/gif/gif_decoder.cpp)
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "lib/gif/gif_decoder.h"

namespace {

struct File {
    const uint8_t *data;
    size_t size, pos;
    uint32_t lines;
};

int32_t read_file(void *ctx, uint8_t *buf, uint32_t n) {
    auto *f = static_cast<File *>(ctx);
    size_t k = f->pos < f->size ? f->size - f->pos : 0;
    if (k > n) {
        k = n;
    }
    memcpy(buf, f->data + f->pos, k);
    f->pos += k;
    return (int32_t)k;
}

bool seek_file(void *ctx, uint32_t pos) {
    static_cast<File *>(ctx)->pos = pos; // past the end: reads give nothing
    return true;
}

struct Guarded {
    uint8_t before[64];
    gif_decoder_t gif;
    uint8_t after[64];
};
Guarded state;

void on_frame(void *ctx, const gif_frame_t *f) {
    if (f->palette == nullptr || f->disposal > GIF_DISPOSE_PREVIOUS) {
        abort();
    }
}

void on_line(void *ctx, const gif_frame_t *f, const gif_line_t *l) {
    const gif_decoder_t &d = state.gif;
    if (l->width == 0 || l->x + l->width > d.width || l->y >= d.height || d.width > GIF_MAX_WIDTH || l->x != f->x ||
        l->y < f->y) {
        abort();
    }
    uint32_t sum = 0;
    for (uint32_t i = 0; i < l->width; i++) {
        sum += l->pixels[i];
    }
    static_cast<File *>(ctx)->lines += sum & 1;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    File f{data, size, 0, 0};
    memset(&state, 0xA5, sizeof state);
    gif_result_t r = gif_open(&state.gif, read_file, seek_file, on_frame, on_line, &f);
    if (r == GIF_OK) {
        gif_info_t info;
        r = gif_scan(&state.gif, &info);
        if (r == GIF_OK) {
            if (info.frame_count == 0 || info.min_delay_ms > info.max_delay_ms) {
                abort();
            }
            uint32_t frames = info.frame_count < 50 ? info.frame_count + 1 : 50;
            for (uint32_t i = 0; i < frames; i++) {
                gif_frame_t fr;
                gif_result_t p = gif_play_frame(&state.gif, &fr);
                if (p > GIF_NO_FRAMES) {
                    abort();
                }
            }
        }
    }
    if (r > GIF_NO_FRAMES) {
        abort();
    }
    for (size_t i = 0; i < sizeof state.before; i++) {
        if (state.before[i] != 0xA5 || state.after[i] != 0xA5) {
            abort();
        }
    }
    return 0;
}
