// The drive as the supervisor sees it.  The flash block device and the FAT
// layer are not in the firmware yet: there is no volume to mount, so no
// program file is found and nothing needs flushing.  The board still starts
// normally (the drive's absence is not the user's fault here).
#include "supervisor/shared/filesystem.h"

#include "supervisor/supervisor.h"

bool filesystem_init(bool create_allowed, bool force_create) {
    printk("filesystem: no FAT layer in this build; nothing mounted\n");
    return true;
}

void filesystem_flush() {}
bool filesystem_present() { return false; }
void filesystem_set_internal_concurrent_write_protection(bool) {}
void filesystem_set_internal_writable_by_usb(bool) {}
