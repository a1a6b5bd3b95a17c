// A stand-in for the board kernel's disk-access layer: disk drivers
// register a disk_info record by name, and users (the mass-storage class)
// reach the disk's operations through that name.
// Invariant: a name is registered at most once; a disk is initialised once
// before its first other operation.
#pragma once

#include <stddef.h>
#include <stdint.h>

#define DISK_STATUS_OK 0x00
#define DISK_STATUS_UNINIT 0x01
#define DISK_STATUS_NOMEDIA 0x02
#define DISK_STATUS_WR_PROTECT 0x04

#define DISK_IOCTL_GET_SECTOR_COUNT 1
#define DISK_IOCTL_GET_SECTOR_SIZE 2
#define DISK_IOCTL_GET_ERASE_BLOCK_SZ 4
#define DISK_IOCTL_CTRL_SYNC 5
#define DISK_IOCTL_CTRL_INIT 6
#define DISK_IOCTL_CTRL_DEINIT 7

struct disk_info;

struct disk_operations {
    int (*init)(struct disk_info *disk);
    int (*status)(struct disk_info *disk);
    int (*read)(struct disk_info *disk, uint8_t *data_buf, uint32_t start_sector, uint32_t num_sector);
    int (*write)(struct disk_info *disk, const uint8_t *data_buf, uint32_t start_sector, uint32_t num_sector);
    int (*ioctl)(struct disk_info *disk, uint8_t cmd, void *buff);
    int (*erase)(struct disk_info *disk, uint32_t start_sector, uint32_t num_sector);
};

struct disk_info {
    const char *name;
    const struct disk_operations *ops;
    const struct device *dev;
};

int disk_access_register(struct disk_info *disk);
int disk_access_unregister(struct disk_info *disk);
int disk_access_init(const char *pdrv);
int disk_access_status(const char *pdrv);
int disk_access_read(const char *pdrv, uint8_t *data_buf, uint32_t start_sector, uint32_t num_sector);
int disk_access_write(const char *pdrv, const uint8_t *data_buf, uint32_t start_sector, uint32_t num_sector);
int disk_access_ioctl(const char *pdrv, uint8_t cmd, void *buf);

// Simulator: forget every registration (tests).
void sim_disk_access_reset();
