// Turning an operating-system error code into the Python exception a
// program sees.
#pragma once

// 0 returns; a negative error logs one line and raises OSError with the
// positive number.
void raise_zephyr_error(int err);
