// Retained memory on the simulated board: 4 bytes that survive the warm
// reboot (the process re-executes itself) through its environment, and
// start at zero in a new process.
#include "sim/zephyr/retained_mem.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "sim/zephyr/errno.h"

namespace {

constexpr size_t RETAINED_SIZE = 4;
const char ENV_NAME[] = "TARNWICK_RETAINED_MEM";
struct device retained_dev = {"retainedmem", nullptr, nullptr, true};
uint8_t retained[RETAINED_SIZE];
bool loaded = false;

void load() {
    if (loaded) {
        return;
    }
    loaded = true;
    const char *v = getenv(ENV_NAME);
    // A missing variable gives zero, as does text without hex digits.
    unsigned long word = v != nullptr ? strtoul(v, nullptr, 16) : 0;
    for (size_t i = 0; i < RETAINED_SIZE; ++i) {
        // Byte 0 takes the lowest eight bits, so 0x12345678 is held as 78 56 34 12 on any host.
        retained[i] = (uint8_t)(word >> (8 * i));
    }
}

void store() {
    unsigned long word = 0;
    for (size_t i = 0; i < RETAINED_SIZE; ++i) {
        word |= (unsigned long)retained[i] << (8 * i);
    }
    char text[16];
    snprintf(text, sizeof text, "%lx", word);
    // execv passes on the current environment, which carries this value into the next boot.
    setenv(ENV_NAME, text, 1);
}

} // namespace

const struct device *retained_mem_device() { return &retained_dev; }
ssize_t retained_mem_size(const struct device *) { return RETAINED_SIZE; }

int retained_mem_read(const struct device *, off_t offset, uint8_t *buffer, size_t size) {
    // Checking the offset first keeps the subtraction from wrapping. Offset 3 with size 2 fails,
    // as one byte is left; offset 4 with size 0 passes.
    if (offset < 0 || (size_t)offset > RETAINED_SIZE || size > RETAINED_SIZE - (size_t)offset) {
        return -Z_EINVAL;
    }
    load();
    memcpy(buffer, retained + offset, size);
    return 0;
}

int retained_mem_write(const struct device *, off_t offset, const uint8_t *buffer, size_t size) {
    if (offset < 0 || (size_t)offset > RETAINED_SIZE || size > RETAINED_SIZE - (size_t)offset) {
        return -Z_EINVAL;
    }
    // A partial write needs the old bytes in place first, because store() writes out all four.
    load();
    memcpy(retained + offset, buffer, size);
    store();
    return 0;
}
