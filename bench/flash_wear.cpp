// Flash wear of file writes: formats the drive's flash through the block
// device and the FAT layer, writes a 1 MiB file fresh and then rewrites it
// in 4 KiB pieces, and prints the chip's erases, programs and reads for
// each, with erases per KiB.  Not a test: run it by hand,
//     build/Release/bench/flash_wear
#include <cstdio>
#include <cstring>
#include <vector>

#include "lib/fat/ff.h"
#include "ports/zephyr-tw/supervisor/internal_flash.h"
#include "sim/devices/nor_flash.h"
#include "sim/zephyr/flash.h"
#include "supervisor/shared/flash.h"

namespace {
DSTATUS status(void *) { return 0; }
DRESULT read(void *, BYTE *b, LBA_t s, UINT c) { return flash_read_blocks(nullptr, b, s, c) ? RES_ERROR : RES_OK; }
DRESULT write(void *, const BYTE *b, LBA_t s, UINT c) {
    return flash_write_blocks(nullptr, b, s, c) ? RES_ERROR : RES_OK;
}
DRESULT ioctl(void *, BYTE cmd, void *b) {
    if (cmd == CTRL_SYNC) supervisor_flash_flush();
    if (cmd == GET_SECTOR_COUNT) *(LBA_t *)b = supervisor_flash_get_block_count() + 1;
    if (cmd == GET_SECTOR_SIZE) *(WORD *)b = 512;
    if (cmd == GET_BLOCK_SIZE) *(DWORD *)b = 1;
    return RES_OK;
}
const ff_diskio_ops ops = {status, status, read, write, ioctl};
} // namespace

int main() {
    static NorFlash chip;
    sim_flash_attach(&chip);
    supervisor_flash_init();
    static FATFS fs;
    fs.ops = &ops;
    fs.part = 1;
    uint8_t work[512];
    MKFS_PARM opt = {};
    opt.fmt = FM_ANY;
    if (f_mkfs(&fs, &opt, work, sizeof work) != FR_OK || f_mount(&fs) != FR_OK) {
        puts("cannot format the drive");
        return 1;
    }
    supervisor_flash_release_cache();
    std::vector<uint8_t> chunk(4096);
    for (int pass = 0; pass < 2; ++pass) {
        chip.reset_counters();
        FIL f;
        if (f_open(&fs, &f, "/big.bin", pass ? (FA_WRITE | FA_OPEN_EXISTING) : (FA_WRITE | FA_CREATE_ALWAYS)) !=
            FR_OK) {
            puts("cannot open the file");
            return 1;
        }
        for (int i = 0; i < 256; ++i) {
            memset(chunk.data(), 'a' + (i + pass) % 26, chunk.size());
            UINT bw;
            if (f_write(&f, chunk.data(), 4096, &bw) != FR_OK || bw != 4096) {
                puts("write failed");
                return 1;
            }
        }
        f_close(&f);
        supervisor_flash_release_cache();
        NorFlash::Counters c = chip.counters();
        printf("%s 1 MiB: %llu erases (%.3f per KiB), %llu programs, %llu reads\n", pass ? "rewrite" : "fresh",
               (unsigned long long)c.erases, c.erases / 1024.0, (unsigned long long)c.programs,
               (unsigned long long)c.reads);
    }
    return 0;
}
