// The kernel log sink behind printk: one file descriptor, a bounded early
// buffer for output before the file is known, a process-wide lock so that
// lines from different threads do not interleave.
// Invariant: text is written in call order, either to the file or, while no
// file is open, into the early buffer (up to its size, counting the rest).
#include "sim/zephyr/printk.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <mutex>

namespace {

constexpr size_t kEarlyBytes = 16 * 1024;

struct Log {
    std::mutex mutex;
    int fd = -1;
    char early[kEarlyBytes];
    size_t early_len = 0;
    size_t dropped = 0; // bytes that did not fit into the early buffer
};

// Never destroyed: threads may log while the process exits.
Log &log() {
    static Log *l = new Log;
    return *l;
}

void write_all(int fd, const char *p, size_t n) {
    while (n > 0) {
        ssize_t w = write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return; // a broken log must not stop the board
        }
        p += w;
        n -= (size_t)w;
    }
}

// Called with the lock held.
void emit(Log &l, const char *p, size_t n) {
    if (l.fd >= 0) {
        write_all(l.fd, p, n);
        return;
    }
    size_t room = kEarlyBytes - l.early_len;
    size_t take = n < room ? n : room;
    memcpy(l.early + l.early_len, p, take);
    l.early_len += take;
    l.dropped += n - take;
}

} // namespace

void vprintk(const char *fmt, va_list ap) {
    char small[512];
    va_list copy;
    va_copy(copy, ap);
    int n = vsnprintf(small, sizeof small, fmt, copy);
    va_end(copy);
    if (n < 0) return;
    if ((size_t)n < sizeof small) {
        sim_log_write(small, (size_t)n);
        return;
    }
    char *big = static_cast<char *>(malloc((size_t)n + 1));
    if (!big) {
        sim_log_write(small, sizeof small - 1); // the first part beats nothing
        return;
    }
    vsnprintf(big, (size_t)n + 1, fmt, ap);
    sim_log_write(big, (size_t)n);
    free(big);
}

void printk(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    vprintk(fmt, ap);
    va_end(ap);
}

void sim_log_write(const char *text, size_t len) {
    Log &l = log();
    std::lock_guard<std::mutex> g(l.mutex);
    emit(l, text, len);
}

bool sim_log_open(const char *path) {
    int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) {
        fprintf(stderr, "tarnwick: cannot open the kernel log %s: %s\n", path, strerror(errno));
        return false;
    }
    Log &l = log();
    std::lock_guard<std::mutex> g(l.mutex);
    if (l.fd >= 0) close(l.fd);
    l.fd = fd;
    write_all(fd, l.early, l.early_len);
    if (l.dropped) {
        char note[96];
        int n = snprintf(note, sizeof note, "[log: %zu bytes before the log was opened were dropped]\n", l.dropped);
        write_all(fd, note, (size_t)n);
    }
    l.early_len = 0;
    l.dropped = 0;
    return true;
}

void sim_log_close(void) {
    Log &l = log();
    std::lock_guard<std::mutex> g(l.mutex);
    if (l.fd >= 0) close(l.fd);
    l.fd = -1;
}
