// sys_csrand_get over getrandom(2), looping over short reads and signals.
#include "sim/zephyr/random.h"

#include <errno.h>
#include <sys/random.h>

#include <atomic>

#include "sim/zephyr/errno.h"

namespace {
std::atomic<int> g_error{0};
}

int sys_csrand_get(void *dst, size_t len) {
    // The injected error is read once per call, so a change made during the loop counts from the
    // next call.
    int err = g_error.load();
    if (err) return err;
    auto *p = static_cast<unsigned char *>(dst);
    while (len > 0) {
        ssize_t n = getrandom(p, len, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            // Earlier rounds may already have filled the front of dst.
            return -Z_EIO;
        }
        p += n;
        len -= (size_t)n;
    }
    return 0;
}

void sim_csrand_set_error(int err) { g_error.store(err); }
