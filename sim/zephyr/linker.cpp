// The fixed RAM region: one mmap(MAP_FIXED_NOREPLACE) at SIM_RAM_BASE.
// Invariant: z_image_ram_end and z_kernel_ram_end are both null or bound
// exactly the live mapping.
#include "sim/zephyr/linker.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include "sim/zephyr/printk.h"

uint8_t *z_image_ram_end;
uint8_t *z_kernel_ram_end;

namespace {

void report(const char *fmt, size_t bytes, const char *why) {
    printk(fmt, bytes, why);
    fprintf(stderr, "tarnwick: ");
    fprintf(stderr, fmt, bytes, why);
}

} // namespace

bool sim_ram_map(size_t bytes) {
    if (z_image_ram_end) {
        report("RAM region of %zu bytes not mapped: %s\n", bytes, "a region is already mapped");
        return false;
    }
    size_t page = (size_t)sysconf(_SC_PAGESIZE);
    if (bytes == 0 || bytes > SIM_RAM_MAX_SIZE) {
        report("RAM region of %zu bytes not mapped: %s\n", bytes, "size must be 1 to 0x10000000 bytes");
        return false;
    }
    size_t size = (bytes + page - 1) / page * page;
    void *want = reinterpret_cast<void *>((uintptr_t)SIM_RAM_BASE);
    void *got = mmap(want, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
    if (got == MAP_FAILED) {
        report("RAM region of %zu bytes not mapped: %s\n", bytes,
               errno == EEXIST ? "the address range 0x10000000 is in use" : strerror(errno));
        return false;
    }
    if (got != want) { // a kernel that ignores the flag places it elsewhere
        munmap(got, size);
        report("RAM region of %zu bytes not mapped: %s\n", bytes, "the host would not map it at 0x10000000");
        return false;
    }
    z_image_ram_end = static_cast<uint8_t *>(got);
    z_kernel_ram_end = z_image_ram_end + bytes; // the region is what was asked for, not the page-rounded mapping
    return true;
}

void sim_ram_unmap(void) {
    if (!z_image_ram_end) return;
    munmap(z_image_ram_end, (size_t)(z_kernel_ram_end - z_image_ram_end));
    z_image_ram_end = nullptr;
    z_kernel_ram_end = nullptr;
}
