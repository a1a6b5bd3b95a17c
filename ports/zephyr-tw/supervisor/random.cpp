// The chip's cryptographic random source for os.urandom and new volume
// serial numbers.  Returns 0 with every byte filled, or nonzero and the
// caller falls back or raises.
#include "shared-module/os/__init__.h"
#include <zephyr/random/random.h>

int port_random_bytes(uint8_t *buf, size_t n) { return sys_csrand_get(buf, n) == 0 ? 0 : -1; }
