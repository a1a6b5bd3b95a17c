// A stand-in for the retained-memory driver: a few bytes of the chip that
// keep their content across a warm reset (and are lost at power-off).
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

#include "sim/zephyr/device.h"

const struct device *retained_mem_device();
ssize_t retained_mem_size(const struct device *dev);
int retained_mem_read(const struct device *dev, off_t offset, uint8_t *buffer, size_t size);
int retained_mem_write(const struct device *dev, off_t offset, const uint8_t *buffer, size_t size);
