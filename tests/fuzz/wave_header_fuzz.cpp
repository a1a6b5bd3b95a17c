// Fuzz target: the WAV header parser over arbitrary file bytes (read
// through the same offset reader a file gives it).
//
// Every input is accepted with a format a player can use (1 or 2 channels,
// 8 or 16 bits, a rate above 0, the data inside the 32-bit range and a
// whole number of frames), or refused with one of the parser's errors.
// Anything else aborts, which the fuzzer reports.
//
// Registered in tests/fuzz/CMakeLists.txt as
//   tw_fuzz_target(wave_header CORPUS wave_header SOURCES shared-module/audiocore/WaveFile.cpp)
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "shared-module/audiocore/WaveFile.h"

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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Bytes b{data, size};
    wave_header_t h;
    wave_header_error_t e = wave_parse_header(read_at, &b, &h);
    if (e == WAVE_HEADER_OK) {
        bool ok = (h.channels == 1 || h.channels == 2) && (h.bits == 8 || h.bits == 16) && h.rate > 0 &&
                  h.data_length % (h.channels * h.bits / 8) == 0 && h.data_start <= size && h.data_start >= 28;
        if (!ok) {
            abort();
        }
    } else if (e > WAVE_HEADER_READ_ERROR) {
        abort();
    }
    return 0;
}
