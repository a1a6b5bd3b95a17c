// A minimal WAV writer fed by the I2S model.  Invariant: the file on disk
// always holds a 44-byte header whose sizes match the samples behind it.
#include "sim/host/wav_capture.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "sim/devices/i2s_model.h"

namespace {

void put16(uint8_t *p, uint32_t v) {
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
}
void put32(uint8_t *p, uint32_t v) {
    put16(p, v & 0xFFFF);
    put16(p + 2, v >> 16);
}

class WavRecorder : public I2sRecorder {
  public:
    int fd = -1;
    bool have_format = false;
    I2sFormat format;
    uint64_t data_bytes = 0, skipped = 0;

    void samples(const I2sFormat &f, const uint8_t *data, size_t size) override {
        if (fd < 0) return;
        if (!have_format) {
            format = f;
            have_format = true;
        } else if (!(f == format)) {
            ++skipped;
            return;
        }
        // The RIFF size field caps a WAV at 4 GiB; stop before it wraps.
        if (data_bytes + size > 0xFFFFFF00u) return;
        if (pwrite(fd, data, size, (off_t)(44 + data_bytes)) != (ssize_t)size) return;
        data_bytes += size;
        write_header();
    }

    void write_header() {
        uint8_t h[44];
        unsigned bytes = (format.bits + 7) / 8;
        memcpy(h, "RIFF", 4);
        put32(h + 4, (uint32_t)(36 + data_bytes));
        memcpy(h + 8, "WAVEfmt ", 8);
        put32(h + 16, 16);
        put16(h + 20, 1);
        put16(h + 22, format.channels);
        put32(h + 24, format.rate);
        put32(h + 28, format.rate * format.channels * bytes);
        put16(h + 32, format.channels * bytes);
        put16(h + 34, format.bits);
        memcpy(h + 36, "data", 4);
        put32(h + 40, (uint32_t)data_bytes);
        if (pwrite(fd, h, sizeof h, 0) != (ssize_t)sizeof h) return;
    }
};

WavRecorder g_recorder;

} // namespace

bool sim_wav_start(const char *path) {
    int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        fprintf(stderr, "tarnwick: cannot write the audio capture '%s': %s\n", path, strerror(errno));
        return false;
    }
    g_recorder.fd = fd;
    // Until the first block: a valid empty 16-bit stereo file.
    g_recorder.format.rate = 8000;
    g_recorder.format.channels = 2;
    g_recorder.format.bits = 16;
    g_recorder.write_header();
    sim_i2s_model().set_recorder(&g_recorder);
    return true;
}

uint64_t sim_wav_bytes(void) { return g_recorder.data_bytes; }
uint64_t sim_wav_skipped_blocks(void) { return g_recorder.skipped; }
