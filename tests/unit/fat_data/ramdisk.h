// A RAM disk for the FAT layer's tests, fuzz target and image tool: 512-byte
// sectors in a byte vector, reached through an ff_diskio_ops table.  It can
// be write-protected, fail every access after a budget of writes, and count
// accesses.  Invariant: an access outside the disk fails (RES_PARERR), never
// touches memory beyond it.
#pragma once
#include <stdint.h>
#include <string.h>

#include <vector>

#include "lib/fat/diskio.h"
#include "lib/fat/ff.h"

struct RamDisk {
    std::vector<uint8_t> data;
    bool write_protect = false;
    bool not_ready = false;
    long writes_left = -1; // -1: no limit; 0: every further write fails
    unsigned reads = 0, writes = 0;

    explicit RamDisk(size_t sectors = 0) : data(sectors * 512, 0) {}
    LBA_t sectors() const { return (LBA_t)(data.size() / 512); }
    uint8_t *sector(LBA_t s) { return data.data() + (size_t)s * 512; }

    static RamDisk *of(void *drv) { return static_cast<RamDisk *>(drv); }
    static DSTATUS initialize(void *drv) { return status(drv); }
    static DSTATUS status(void *drv) {
        RamDisk *d = of(drv);
        return (DSTATUS)((d->not_ready ? STA_NOINIT : 0) | (d->write_protect ? STA_PROTECT : 0));
    }
    static DRESULT read(void *drv, BYTE *buff, LBA_t sector, UINT count) {
        RamDisk *d = of(drv);
        d->reads++;
        if ((uint64_t)sector + count > d->sectors()) return RES_PARERR;
        memcpy(buff, d->sector(sector), (size_t)count * 512);
        return RES_OK;
    }
    static DRESULT write(void *drv, const BYTE *buff, LBA_t sector, UINT count) {
        RamDisk *d = of(drv);
        d->writes++;
        if (d->write_protect) return RES_WRPRT;
        if ((uint64_t)sector + count > d->sectors()) return RES_PARERR;
        if (d->writes_left == 0) return RES_ERROR;
        if (d->writes_left > 0) d->writes_left--;
        memcpy(d->sector(sector), buff, (size_t)count * 512);
        return RES_OK;
    }
    static DRESULT ioctl(void *drv, BYTE cmd, void *buff) {
        RamDisk *d = of(drv);
        switch (cmd) {
            case CTRL_SYNC: return RES_OK;
            case GET_SECTOR_COUNT: *(LBA_t *)buff = d->sectors(); return RES_OK;
            case GET_SECTOR_SIZE: *(WORD *)buff = 512; return RES_OK;
            case GET_BLOCK_SIZE: *(DWORD *)buff = 1; return RES_OK;
            default: return RES_PARERR;
        }
    }
    static const ff_diskio_ops *ops() {
        static const ff_diskio_ops table = {initialize, status, read, write, ioctl};
        return &table;
    }
    // Prepares fs (not yet mounted) to reach this disk.
    void attach(FATFS *fs, BYTE part = 0) {
        memset(fs, 0, sizeof *fs);
        fs->drv = this;
        fs->ops = ops();
        fs->part = part;
    }
};
