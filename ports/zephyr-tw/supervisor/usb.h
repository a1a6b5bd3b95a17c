// The board's USB device: its one start-up after boot.py (descriptors, the
// serial channels chosen there, the TARNDISK drive and the mass-storage
// class), the bus-power callback, and the disk driver through which the
// computer reads and writes the drive.
#pragma once

#include <cstdint>

struct disk_info;

// Whether a computer's write touched the volume's file data since its last
// synchronise (a sector at or past the first FAT).
bool usb_disk_content_written();

// The disk driver's operations (the USB stack's thread calls them).
int _zephyr_disk_init(struct disk_info *disk);
int _zephyr_disk_status(struct disk_info *disk);
int _zephyr_disk_read(struct disk_info *disk, uint8_t *buf, uint32_t start, uint32_t count);
int _zephyr_disk_write(struct disk_info *disk, const uint8_t *buf, uint32_t start, uint32_t count);
int _zephyr_disk_ioctl(struct disk_info *disk, uint8_t cmd, void *buff);
