// The supervisor's view of the drive: mount at boot, flush, and the
// write-protection switches between the program and the USB host.
#pragma once

bool filesystem_init(bool create_allowed, bool force_create);
void filesystem_flush();
bool filesystem_present();
void filesystem_set_internal_concurrent_write_protection(bool concurrent_write_protection);
void filesystem_set_internal_writable_by_usb(bool usb_writable);
