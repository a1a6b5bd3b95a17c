// The chip's device identifier.  The simulated board reports a fixed 8-byte
// id (54 57 53 49 4D 00 00 01) unless a test or the process entry sets
// another, shorter one, or an error to report.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

// Copies up to `length` bytes of the id; returns the count, or a negative
// error number.
ssize_t hwinfo_get_device_id(uint8_t *buffer, size_t length);

// Sets the id (at most 8 bytes are kept; fewer make a short id).
void sim_hwinfo_set_device_id(const uint8_t *id, size_t len);
// From now on hwinfo_get_device_id returns `err` (a negative error number);
// 0 returns to reporting the id.
void sim_hwinfo_set_error(int err);
