// The cryptographic random source (the chip's entropy driver): the host's
// getrandom.  A test can make it fail to exercise the callers' fallbacks.
#pragma once

#include <stddef.h>

// Fills `len` bytes: 0, or a negative error number (-Z_EIO when the host
// source fails, or the injected error).
int sys_csrand_get(void *dst, size_t len);

// From now on sys_csrand_get fails with `err` (negative); 0 clears it.
void sim_csrand_set_error(int err);
