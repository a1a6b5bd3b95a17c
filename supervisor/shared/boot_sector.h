// The drive's boot sector and its spare copy: keeping the copy current, putting it back when the boot
// sector is damaged, and telling a damaged volume from a flash that holds none.
//
// Invariant: the copy is only ever taken from a boot sector that mounts, and only put back over one
// that does not, onto a flash whose FAT is where the copy says; so a repair never invents a volume
// and never replaces a good boot sector.
#pragma once

#include <stdbool.h>

// Makes the spare copy match flash block 0 when that is a valid boot sector. False when it could
// not be stored now.
bool boot_sector_keep_copy(void);
// When flash block 0 is not a valid boot sector and the copy fits the volume found behind it, writes
// the copy back and stores it. True when it did.
bool boot_sector_restore(void);
// Whether the flash holds what is recognisably (part of) a FAT volume: a boot-sector signature or
// jump, or the start of a FAT, in the first blocks. A flash without any is safe to format.
bool boot_sector_volume_traces(void);
