// The supervisor's view of the drive: the TARNDISK volume on the internal flash, mounted as "/" at
// start-up (created on first boot), its flush schedule, and the write-protection switches that
// decide whether the program or the USB host may write it.
//
// Invariant: the root filesystem object and its mount record are static and live for the whole
// firmware; the root mount record has a length of 0 exactly while no volume is mounted.
#pragma once

#include <stdint.h>

struct fs_user_mount_t;

// Mounts the drive as "/", formatting it when it has no filesystem and create_allowed, or always
// when force_create. False when it cannot be mounted or made.
bool filesystem_init(bool create_allowed, bool force_create);
// Stores every written block and frees the flash cache (at every run boundary).
void filesystem_flush();
// Supervisor tick (interrupt context): counts the flush interval down and raises the flush request.
void filesystem_tick();
// Background tick (main thread): performs a requested flush.
void filesystem_background();

bool filesystem_present();
// The root filesystem object, or null when no volume is mounted.
fs_user_mount_t *filesystem_tarndisk();
// The FAT object that holds path, or null; *path_under_mount is the path within that volume.
fs_user_mount_t *filesystem_for_path(const char *path, const char **path_under_mount);

void filesystem_set_writable_by_usb(fs_user_mount_t *vfs, bool usb_writable);
void filesystem_set_concurrent_write_protection(fs_user_mount_t *vfs, bool concurrent_write_protection);
void filesystem_set_ignore_write_protection(fs_user_mount_t *vfs, bool ignore_write_protection);
void filesystem_set_internal_writable_by_usb(bool usb_writable);
void filesystem_set_internal_concurrent_write_protection(bool concurrent_write_protection);
bool filesystem_is_writable_by_python(fs_user_mount_t *vfs);
bool filesystem_is_writable_by_usb(fs_user_mount_t *vfs);
// Takes the volume for the USB host: false when it was already taken.
bool blockdev_lock(fs_user_mount_t *vfs);
void blockdev_unlock(fs_user_mount_t *vfs);
