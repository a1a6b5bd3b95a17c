// The FAT layer: FAT12, FAT16 and FAT32 volumes with long names, reached
// through a volume's ff_diskio_ops table (diskio.h).
//
// Representation.  A FATFS is one mounted volume: its geometry, taken from
// the validated boot sector, and exactly one 512-byte sector window (`win`,
// with `winsect` and `wflag`), through which every directory, FAT and file
// data sector passes unless a whole-sector transfer can go straight to the
// device.  Invariant: when `wflag` is set, `win` holds sector `winsect` as it
// must be written; no other copy of a sector is ever cached, so readers of
// `win` (the USB layer) always see the volume's newest state.  Names are
// UTF-8 at this interface and UTF-16 in long-name entries; the long-name
// working buffers live in the FATFS so that the caller's stack stays small.
// Files, directories and their volume are checked by a mount id on every
// call, so a stale object gives FR_INVALID_OBJECT rather than wild access.
//
// There is no drive table and no locking: each call names its volume, and
// one thread uses the layer.  Nothing is allocated here except from the
// caller's work buffer (f_mkfs) or the caller's link-map table (f_lseek).
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "lib/fat/diskio.h"

typedef DWORD FSIZE_t;

// Results, in this order (the VFS maps them to errno by index).
typedef enum {
    FR_OK = 0,
    FR_DISK_ERR,            // the device reported an error
    FR_INT_ERR,             // the volume's structures are inconsistent
    FR_NOT_READY,           // the device did not initialise
    FR_NO_FILE,             // no such file
    FR_NO_PATH,             // no such directory on the way
    FR_INVALID_NAME,        // the path or name is malformed or too long
    FR_DENIED,              // refused: full, not empty, read-only, a directory...
    FR_EXIST,               // the name is taken
    FR_INVALID_OBJECT,      // the file or directory object is not valid
    FR_WRITE_PROTECTED,     // the device is write-protected
    FR_INVALID_DRIVE,       // no volume given
    FR_NOT_ENABLED,         // the volume is not mounted
    FR_NO_FILESYSTEM,       // no valid FAT volume found
    FR_MKFS_ABORTED,        // the format cannot be made on this device
    FR_TIMEOUT,             // not used (no locks)
    FR_LOCKED,              // not used (no locks)
    FR_NOT_ENOUGH_CORE,     // a caller's buffer or table is too small
    FR_TOO_MANY_OPEN_FILES, // not used
    FR_INVALID_PARAMETER,   // an argument is out of range
} FRESULT;

// File open modes.
#define FA_READ 0x01
#define FA_WRITE 0x02
#define FA_OPEN_EXISTING 0x00
#define FA_CREATE_NEW 0x04
#define FA_CREATE_ALWAYS 0x08
#define FA_OPEN_ALWAYS 0x10
#define FA_OPEN_APPEND 0x30

// Entry attributes.
#define AM_RDO 0x01
#define AM_HID 0x02
#define AM_SYS 0x04
#define AM_VOL 0x08 // internal: volume label entry
#define AM_LFN 0x0F // internal: long-name entry
#define AM_DIR 0x10
#define AM_ARC 0x20

// Format options (MKFS_PARM.fmt).
#define FM_FAT 0x01   // FAT12 or FAT16
#define FM_FAT32 0x02 // FAT32
#define FM_EXFAT 0x04 // not supported; ignored within FM_ANY
#define FM_ANY 0x07   // the type is chosen by the size
#define FM_SFD 0x08   // no partition table: the volume starts at sector 0

// Volume types (FATFS.fs_type).
#define FS_FAT12 1
#define FS_FAT16 2
#define FS_FAT32 3

// f_lseek offset that builds the fast-seek map instead of moving.
#define CREATE_LINKMAP ((FSIZE_t)0 - 1)

#define FF_MAX_LFN 255 // longest name in UTF-16 units
#define FF_SS 512      // the only sector size

struct FATFS {
    // Set by the caller before f_mount / f_mkfs.
    void *drv;                // opaque device pointer, passed to every ops call
    const ff_diskio_ops *ops; // the device functions
    BYTE part;                // 0: whole device or first MBR partition; 1..4: that partition
    // Optional (null: none): taken (true) and given back (false) around every public call on the
    // volume, nesting, so a device shared with another thread can be written there with the window
    // fixed up while no call is half done.
    void (*hold)(FATFS *fs, bool take) = nullptr;
    // Set by f_mount.
    BYTE fs_type;                // 0 not mounted, else FS_FAT12/16/32
    BYTE n_fats;                 // number of FAT copies (1 or 2)
    BYTE wflag;                  // win is dirty
    BYTE fsi_flag;               // FAT32: bit 0 FSInfo needs writing, bit 7 no FSInfo
    WORD id;                     // mount id; objects opened on an older mount are invalid
    WORD csize;                  // sectors per cluster (power of two, 1..128)
    WORD n_rootdir;              // FAT12/16: root directory entries
    DWORD last_clst;             // last allocated cluster (search hint)
    DWORD free_clst;             // free clusters, 0xFFFFFFFF when unknown
    DWORD cdir;                  // current directory cluster, 0 = root
    DWORD n_fatent;              // clusters + 2 (entries of the FAT)
    DWORD fsize;                 // sectors per FAT
    LBA_t volbase;               // first sector of the volume (boot sector)
    LBA_t fatbase;               // first sector of the first FAT
    LBA_t dirbase;               // FAT12/16: root directory sector; FAT32: root cluster
    LBA_t database;              // first sector of cluster 2
    LBA_t fsi_sect;              // FAT32: FSInfo sector (0 when absent)
    LBA_t winsect;               // sector held in win (0xFFFFFFFF: none)
    DWORD mirror_lo, mirror_hi;  // FAT sectors [lo, hi) written since the last sync whose second copy is stale
    BYTE win[FF_SS];             // the volume's only sector window
    WORD lfnbuf[FF_MAX_LFN + 1]; // name being looked up or created (UTF-16, 0-terminated)
    WORD lfnent[FF_MAX_LFN + 1]; // long name of the entry last read (UTF-16, 0-terminated)
    BYTE sfnbuf[12];             // short name being matched or created (11 bytes + status)
};

// What files and directories share: the object and where its entry sits.
struct FFOBJID {
    FATFS *fs;       // the volume
    WORD id;         // fs->id at open time
    BYTE attr;       // entry attributes
    BYTE stat;       // internal
    DWORD sclust;    // first cluster (0: none yet / FAT12/16 root)
    FSIZE_t objsize; // size in bytes (files)
};

struct FIL {
    FFOBJID obj;
    BYTE flag;          // open mode and state bits
    BYTE err;           // sticky error: a hard error aborts later calls
    FSIZE_t fptr;       // read/write position
    DWORD clust;        // cluster of fptr (0 when fptr is 0 and nothing allocated)
    LBA_t sect;         // unused placeholder for sector tracking
    LBA_t dir_sect;     // sector of the file's directory entry
    UINT dir_ofs;       // byte offset of the entry in that sector
    DWORD *cltbl;       // fast-seek map (null: none); cltbl[0] = table size in DWORDs
    DWORD *cltbl_built; // internal: the table last built; a map is used only when cltbl == cltbl_built
};

struct DIR {
    FFOBJID obj;
    DWORD dptr;    // byte offset of the current entry in the directory
    DWORD clust;   // cluster of the current entry (0: FAT12/16 root)
    LBA_t sect;    // sector of the current entry (0: end of directory)
    DWORD blk_ofs; // offset of the first entry of the current name (0xFFFFFFFF: no long name)
};

struct FILINFO {
    FSIZE_t fsize;              // size in bytes
    WORD fdate;                 // FAT date of last modification
    WORD ftime;                 // FAT time of last modification
    BYTE fattrib;               // AM_* attributes
    char altname[13];           // short name ("NAME.EXT", lower-cased per the entry's flags)
    char fname[FF_MAX_LFN + 1]; // name in UTF-8 (the short name when the long one does not fit)
};

struct MKFS_PARM {
    BYTE fmt;      // FM_* options (0 means FM_ANY)
    BYTE n_fat;    // FAT copies, 1 or 2 (0: 2)
    UINT align;    // data area alignment in sectors (0: 1)
    UINT n_root;   // FAT12/16 root entries (0: 512)
    DWORD au_size; // cluster size in bytes (0: chosen by size)
};

// The volume lock.  Every public call below holds it for its whole run, so
// the FAT state (a volume's window and FAT cache, the open files) is changed
// by one thread at a time: the interpreter, the audio feeder reading a file,
// the USB disk driver refreshing the interpreter's view of a sector.  It is
// recursive and installed once, before other threads start, by the user of
// the FAT layer; without one (host tools, tests) nothing is locked.
void ff_set_lock(void (*lock)(void), void (*unlock)(void));
void ff_lock(void);
void ff_unlock(void);

FRESULT f_mount(FATFS *fs);
FRESULT f_umount(FATFS *fs);
// Whether a sector is a FAT boot sector whose geometry holds together and fits a volume of
// volume_sectors sectors (0: size unknown), as mounting checks it.
bool f_boot_sector_valid(const BYTE *sector, LBA_t volume_sectors);
// The volume-relative sector of the first FAT that a valid boot sector names.
LBA_t f_boot_sector_fat_start(const BYTE *sector);
// Formats the device (or partition fs->part in place) and mounts the result.
// opt may be null (FM_ANY, defaults).  work: at least 512 bytes.
FRESULT f_mkfs(FATFS *fs, const MKFS_PARM *opt, void *work, UINT worklen);

FRESULT f_open(FATFS *fs, FIL *fp, const char *path, BYTE mode);
FRESULT f_close(FIL *fp);
FRESULT f_read(FIL *fp, void *buff, UINT btr, UINT *br);
FRESULT f_write(FIL *fp, const void *buff, UINT btw, UINT *bw);
FRESULT f_lseek(FIL *fp, FSIZE_t ofs);
FRESULT f_truncate(FIL *fp);
FRESULT f_sync(FIL *fp);
static inline FSIZE_t f_size(const FIL *fp) { return fp->obj.objsize; }
static inline FSIZE_t f_tell(const FIL *fp) { return fp->fptr; }
static inline bool f_eof(const FIL *fp) { return fp->fptr == fp->obj.objsize; }
static inline BYTE f_error(const FIL *fp) { return fp->err; }

FRESULT f_opendir(FATFS *fs, DIR *dp, const char *path);
FRESULT f_readdir(DIR *dp, FILINFO *fno); // fno->fname[0] == 0 at the end; fno null rewinds
FRESULT f_closedir(DIR *dp);
FRESULT f_stat(FATFS *fs, const char *path, FILINFO *fno);
FRESULT f_unlink(FATFS *fs, const char *path);
FRESULT f_rename(FATFS *fs, const char *path_old, const char *path_new);
FRESULT f_mkdir(FATFS *fs, const char *path);
FRESULT f_chdir(FATFS *fs, const char *path);
FRESULT f_getcwd(FATFS *fs, char *buff, UINT len);
FRESULT f_getfree(FATFS *fs, DWORD *nclst);
FRESULT f_getlabel(FATFS *fs, char *label, DWORD *vsn); // label: at least 12 bytes (or null)
FRESULT f_setlabel(FATFS *fs, const char *label);
FRESULT f_utime(FATFS *fs, const char *path, const FILINFO *fno); // uses fdate and ftime
FRESULT f_chmod(FATFS *fs, const char *path, BYTE attr, BYTE mask);
