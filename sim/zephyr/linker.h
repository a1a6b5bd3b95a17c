// The board's RAM left after the firmware's static data, as the linker
// would mark it: [z_image_ram_end, z_kernel_ram_end).  On the simulated
// board it is one anonymous mapping at the fixed low address 0x10000000, so
// addresses (and with them object ids, identity hashes and set order) are
// the same on every run and in every build variant; AddressSanitizer's
// shadow begins at 0x20000000, which bounds the size.  Until sim_ram_map
// succeeds both pointers are null (an empty region).
#pragma once

#include <stddef.h>
#include <stdint.h>

#define SIM_RAM_BASE 0x10000000u
#define SIM_RAM_DEFAULT_SIZE 0x70000u
#define SIM_RAM_MAX_SIZE 0x10000000u

extern uint8_t *z_image_ram_end;
extern uint8_t *z_kernel_ram_end;

// Maps the region (size rounded up to whole host pages, at most
// SIM_RAM_MAX_SIZE) and sets both pointers.  False, with the reason on the
// kernel log and stderr, if the address range is taken, the size is out of
// range, or a region is already mapped.
bool sim_ram_map(size_t bytes);
// Unmaps the region and clears both pointers; for tests.
void sim_ram_unmap(void);
