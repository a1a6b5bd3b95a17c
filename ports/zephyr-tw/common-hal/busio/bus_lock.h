// The lock of a fixed bus (I2C or SPI): a kernel mutex taken without
// waiting, and the flag that says a user holds it.
//
// Invariant: *has_lock is true exactly while one user holds the bus.  The
// kernel mutex is recursive, so the flag, not the mutex, is what keeps a
// second try_lock on the same thread from succeeding.
#pragma once

#include <zephyr/kernel.h>

static inline bool bus_lock_try(struct k_mutex *mutex, bool *has_lock) {
    if (k_mutex_lock(mutex, K_NO_WAIT) != 0) {
        return false;
    }
    if (*has_lock) {
        k_mutex_unlock(mutex); // the mutex nests on one thread: a second holder is refused
        return false;
    }
    *has_lock = true;
    return true;
}

static inline void bus_lock_release(struct k_mutex *mutex, bool *has_lock) {
    if (!*has_lock) {
        return;
    }
    *has_lock = false;
    k_mutex_unlock(mutex);
}
