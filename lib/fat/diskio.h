// Disk access for the FAT layer: the record of block-device functions a
// volume reaches its sectors through.  The FAT layer never calls a device
// directly; every volume carries a pointer to one ff_diskio_ops table (the
// firmware's VFS supplies one, tests supply a RAM disk), so several kinds of
// device can be mounted at once and no two programs clash over one symbol.
// Invariant: sectors are 512 bytes; a call moves whole sectors only.
#pragma once
#include <stdint.h>

typedef uint8_t BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef unsigned int UINT;
typedef DWORD LBA_t;

// Device status bits.
typedef BYTE DSTATUS;
#define STA_NOINIT 0x01  // not initialised
#define STA_PROTECT 0x04 // write-protected

// Results of the device functions.
typedef enum {
    RES_OK = 0,
    RES_ERROR = 1,
    RES_WRPRT = 2,
    RES_NOTRDY = 3,
    RES_PARERR = 4,
} DRESULT;

// Control requests of the ioctl function.
#define CTRL_SYNC 0        // finish pending writes
#define GET_SECTOR_COUNT 1 // LBA_t: number of sectors
#define GET_SECTOR_SIZE 2  // WORD: sector size (only 512 is accepted)
#define GET_BLOCK_SIZE 3   // DWORD: erase-block size in sectors
#define IOCTL_INIT 5       // DSTATUS: initialise
#define IOCTL_STATUS 6     // DSTATUS: status

struct ff_diskio_ops {
    DSTATUS (*initialize)(void *drv);
    DSTATUS (*status)(void *drv);
    DRESULT (*read)(void *drv, BYTE *buff, LBA_t sector, UINT count);
    DRESULT (*write)(void *drv, const BYTE *buff, LBA_t sector, UINT count);
    DRESULT (*ioctl)(void *drv, BYTE cmd, void *buff);
};

// The firmware's device functions (defined by the VFS layer, not here).
DSTATUS disk_initialize(void *drv);
DSTATUS disk_status(void *drv);
DRESULT disk_read(void *drv, BYTE *buff, LBA_t sector, UINT count);
DRESULT disk_write(void *drv, const BYTE *buff, LBA_t sector, UINT count);
DRESULT disk_ioctl(void *drv, BYTE cmd, void *buff);

// Time stamp for created and modified entries, in FAT packed form
// (bits 31-25 year-1980, 24-21 month, 20-16 day, 15-11 hour, 10-5 minute,
// 4-0 seconds/2).  The user of the FAT layer defines it; without a clock
// every entry gets FAT_FIXED_TIME, 2016-09-01 16:43:34.
DWORD get_fattime(void);
constexpr DWORD FAT_FIXED_TIME = 0x49218571;
// Serial number for a new volume; the user of the FAT layer defines it.
DWORD make_volid(void);
