// The FAT layer's volume, FAT, directory and file machinery (see ff.h).
//
// Everything on the volume is reached through the one sector window of the
// FATFS: move_window() brings a sector in (writing the dirty one back first,
// to every FAT copy when it is a FAT sector) and callers change win in place
// and set wflag.  Whole-sector file reads may bypass the window, but then
// take the window's newer copy of any sector it holds.
//
// Untrusted volumes: the boot sector is validated before any geometry is
// used; every cluster number read from the FAT or a directory entry is
// range-checked before use; every chain walk is bounded (by the file size,
// the 65536-entry directory limit, or the number of FAT entries), so a
// cyclic or out-of-range chain ends in FR_INT_ERR rather than a hang.
#include "lib/fat/ff.h"

#include <string.h>

namespace {

// Holds a volume for the length of one public call, when its owner gave a hold function: another
// thread that writes the volume's device (and fixes the window) waits until the call is over.
class VolumeHold {
  public:
    // fs_ stays null when there is no volume or no hold function, so the destructor then does
    // nothing. Tying the release to the destructor covers the many early returns of the public
    // calls. Holds nest, since f_close_unlocked calls f_sync and f_lseek_unlocked calls f_getfree,
    // so a hold function has to count and not just switch.
    explicit VolumeHold(FATFS *fs) : fs_(fs && fs->hold ? fs : nullptr) {
        if (fs_) fs_->hold(fs_, true);
    }
    ~VolumeHold() {
        if (fs_) fs_->hold(fs_, false);
    }
    // A copy would release the same hold a second time.
    VolumeHold(const VolumeHold &) = delete;
    VolumeHold &operator=(const VolumeHold &) = delete;

  private:
    FATFS *fs_;
};

// Directory entry layout.
constexpr UINT SZDIRE = 32;
// Each time field is followed directly by its date, so one 32-bit store at DIR_CrtTime or
// DIR_ModTime writes both. The start cluster is split: the low half at 26 and, on FAT32, the high
// half at 20.
constexpr UINT DIR_Name = 0, DIR_Attr = 11, DIR_NTres = 12, DIR_CrtTime10 = 13, DIR_CrtTime = 14, DIR_LstAccDate = 18,
               DIR_FstClusHI = 20, DIR_ModTime = 22, DIR_FstClusLO = 26, DIR_FileSize = 28;
// The attribute byte sits at the same offset as in a short entry, which is how a reader can tell
// the two kinds apart before it knows which one it has.
constexpr UINT LDIR_Ord = 0, LDIR_Attr = 11, LDIR_Type = 12, LDIR_Chksum = 13, LDIR_FstClusLO = 26;
// A short name that really begins with this byte is stored with 0x05 in its place; sfn_to_wname()
// turns it back.
constexpr BYTE DDEM = 0xE5;                   // deleted entry mark
constexpr BYTE LLEF = 0x40;                   // last long-name entry flag
constexpr BYTE NT_BODY = 0x08, NT_EXT = 0x10; // lower-case flags of a short entry
constexpr DWORD MAX_DIR = 0x200000;           // 65536 entries

// Name status (sfnbuf[11]).
constexpr BYTE NS_LOSS = 0x01, NS_LFN = 0x02, NS_LAST = 0x04, NS_BODY = 0x08, NS_EXT = 0x10, NS_DOT = 0x20,
               NS_NONAME = 0x80;

// File state bits above the open mode.
constexpr BYTE FA_MODIFIED = 0x40;

// Deepest directory nesting walked upwards (getcwd, rename checks).
constexpr UINT MAX_DEPTH = 1024;

// Byte offsets of the 13 UTF-16 units in a long-name entry. The jump from 9 to 14 steps over
// attribute, type and checksum, the one from 24 to 28 over the cluster field.
const BYTE LfnOfs[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};

// Source of the mount id. mount_volume() stamps a new value into the volume and open objects copy
// it, so validate() can refuse a file or directory that was opened before a remount.
WORD mount_counter;

// The load and store helpers work byte by byte in little-endian order, so they do not depend on
// the host's byte order or on the alignment of the field inside the sector.
inline WORD ld_word(const BYTE *p) { return (WORD)(p[0] | (p[1] << 8)); }
inline DWORD ld_dword(const BYTE *p) { return p[0] | (p[1] << 8) | (p[2] << 16) | ((DWORD)p[3] << 24); }
inline void st_word(BYTE *p, WORD v) {
    p[0] = (BYTE)v;
    p[1] = (BYTE)(v >> 8);
}
inline void st_dword(BYTE *p, DWORD v) {
    p[0] = (BYTE)v;
    p[1] = (BYTE)(v >> 8);
    p[2] = (BYTE)(v >> 16);
    p[3] = (BYTE)(v >> 24);
}

// ---- sector window -------------------------------------------------------

FRESULT sync_window(FATFS *fs) {
    // Writes the window back if it is dirty. When the device refuses, wflag stays set, so the
    // changed sector is kept and a later call tries again.
    if (!fs->wflag) return FR_OK;
    LBA_t s = fs->winsect;
    if (fs->ops->write(fs->drv, fs->win, s, 1) != RES_OK) return FR_DISK_ERR;
    if (s >= fs->fatbase && s - fs->fatbase < fs->fsize && fs->n_fats == 2) {
        // A FAT sector: its second copy is brought up to date at the next
        // sync, not now, so that appending to a file does not alternate
        // between the two copies (on flash, a page rewrite each time).
        DWORD i = (DWORD)(s - fs->fatbase);
        // The sectors still to be copied form one half-open range [mirror_lo, mirror_hi), empty
        // when lo >= hi. Writing FAT sectors 3 and then 7 gives lo 3 and hi 8, and sync_mirror()
        // later copies 3 to 7, including those between that did not change.
        if (fs->mirror_lo >= fs->mirror_hi) {
            fs->mirror_lo = i;
            fs->mirror_hi = i + 1;
        } else {
            if (i < fs->mirror_lo) fs->mirror_lo = i;
            if (i + 1 > fs->mirror_hi) fs->mirror_hi = i + 1;
        }
    }
    fs->wflag = 0;
    return FR_OK;
}

// Every sector access through the window comes this way or through claim_window(). A pointer into
// win is stale as soon as another sector is brought in, so callers must finish with one sector or
// copy out of it before they ask for the next.
FRESULT move_window(FATFS *fs, LBA_t sect) {
    if (sect == fs->winsect) return FR_OK;
    FRESULT res = sync_window(fs);
    if (res != FR_OK) return res;
    if (fs->ops->read(fs->drv, fs->win, sect, 1) != RES_OK) {
        // After a failed read the buffer content is unknown, so the window is marked as holding no
        // sector. Otherwise the next request for the old sector would be answered from a damaged
        // buffer.
        fs->winsect = 0xFFFFFFFF;
        return FR_DISK_ERR;
    }
    fs->winsect = sect;
    return FR_OK;
}

// Copies the FAT sectors written since the last sync to the second FAT.
static FRESULT sync_mirror(FATFS *fs) {
    // mirror_lo moves on after each copied sector, so after a device error the next sync resumes
    // at the sector that failed. The second FAT lies exactly fsize sectors behind the first, which
    // gives the target address.
    while (fs->mirror_lo < fs->mirror_hi) {
        FRESULT res = move_window(fs, fs->fatbase + fs->mirror_lo);
        if (res != FR_OK) return res;
        if (fs->ops->write(fs->drv, fs->win, fs->fatbase + fs->fsize + fs->mirror_lo, 1) != RES_OK) return FR_DISK_ERR;
        fs->mirror_lo++;
    }
    fs->mirror_lo = fs->mirror_hi = 0;
    return FR_OK;
}

// Takes over a sector that is about to be overwritten entirely (no read).
FRESULT claim_window(FATFS *fs, LBA_t sect) {
    // The buffer still shows the previous sector's bytes after this call, although winsect already
    // names the new one. The caller must fill all 512 bytes, or zero what it does not fill, before
    // the window is written back.
    if (sect != fs->winsect) {
        FRESULT res = sync_window(fs);
        if (res != FR_OK) return res;
        fs->winsect = sect;
    }
    return FR_OK;
}

// The order matters: the dirty window goes out first because it may be a FAT sector that widens
// the mirror range, then the second FAT is brought level, then the FSInfo sector, and last the
// device is told to finish its own pending writes.
FRESULT sync_fs(FATFS *fs) {
    FRESULT res = sync_window(fs);
    if (res != FR_OK) return res;
    res = sync_mirror(fs);
    if (res != FR_OK) return res;
    // The FSInfo hint is refreshed only where writing is allowed (a free
    // count learnt on a protected device is kept in memory).
    if (fs->fs_type == FS_FAT32 && fs->fsi_flag == 1 && !(fs->ops->status(fs->drv) & STA_PROTECT)) {
        // fsi_flag equals 1 only if mount found a valid FSInfo sector (bit 0x80 clear) and the
        // free count or allocation hint changed since. On a volume without one the flag reads 0x81
        // and fsi_sect, being 0, is not written to.
        res = claim_window(fs, fs->fsi_sect);
        if (res != FR_OK) return res;
        memset(fs->win, 0, FF_SS);
        // The three signatures are the ones mount_volume() tests before it believes the free count
        // at 488 and the last allocated cluster at 492.
        st_dword(fs->win + 0, 0x41615252);
        st_dword(fs->win + 484, 0x61417272);
        st_dword(fs->win + 488, fs->free_clst);
        st_dword(fs->win + 492, fs->last_clst);
        st_dword(fs->win + 508, 0xAA550000);
        fs->wflag = 1;
        res = sync_window(fs);
        if (res != FR_OK) return res;
        // Cleared after the write succeeded, so a failed refresh is tried again at the next sync.
        fs->fsi_flag = 0;
    }
    if (fs->ops->ioctl(fs->drv, CTRL_SYNC, nullptr) != RES_OK) return FR_DISK_ERR;
    return FR_OK;
}

// The device is asked anew each time, so protection that is switched on while a volume is mounted
// takes effect at the next changing call.
FRESULT check_writable(FATFS *fs) {
    if (fs->ops->status(fs->drv) & STA_PROTECT) return FR_WRITE_PROTECTED;
    return FR_OK;
}

// Gate for the calls that take a path. fs_type is 0 before a mount, after an unmount and while a
// mount is in progress, so it doubles as the mounted mark.
FRESULT check_volume(FATFS *fs) {
    if (!fs) return FR_INVALID_DRIVE;
    if (!fs->fs_type || !fs->ops) return FR_NOT_ENABLED;
    if (fs->ops->status(fs->drv) & STA_NOINIT) return FR_NOT_READY;
    return FR_OK;
}

// Gate for calls on an open file or directory. A null fs means closed or never opened, and an id
// that differs from the volume's means the volume was mounted again since, so the cluster numbers
// kept in the object can no longer be used.
FRESULT validate(const FFOBJID *obj) {
    if (!obj || !obj->fs || !obj->fs->fs_type || obj->id != obj->fs->id) return FR_INVALID_OBJECT;
    if (obj->fs->ops->status(obj->fs->drv) & STA_NOINIT) return FR_NOT_READY;
    return FR_OK;
}

LBA_t clst2sect(const FATFS *fs, DWORD clst) {
    // Cluster numbers start at 2 for the first cluster of the data area. The unsigned subtraction
    // turns 0 and 1 into huge values, so the one comparison below rejects them together with
    // numbers past the end; 0 is returned for all of these. With 4 sectors per cluster, cluster 5
    // starts 12 sectors into the data area.
    clst -= 2;
    if (clst >= fs->n_fatent - 2) return 0;
    return fs->database + (LBA_t)fs->csize * clst;
}

// ---- FAT -----------------------------------------------------------------

// The FAT entry of clst: 0xFFFFFFFF on a disk error, 1 for an invalid
// cluster number, else the entry (values >= n_fatent end the chain).
DWORD get_fat(FATFS *fs, DWORD clst) {
    if (clst < 2 || clst >= fs->n_fatent) return 1;
    switch (fs->fs_type) {
        case FS_FAT12: {
            // A 12-bit entry takes one and a half bytes. Cluster 5 starts at byte 7 and, being
            // odd, uses the high half of byte 7 and all of byte 8; an even cluster uses a whole
            // byte and the low half of the next.
            UINT bc = clst + clst / 2;
            if (move_window(fs, fs->fatbase + bc / FF_SS) != FR_OK) return 0xFFFFFFFF;
            UINT wc = fs->win[bc % FF_SS];
            bc++;
            // An entry may straddle two sectors: cluster 341 begins at byte 511, so its second
            // byte is the first of the next FAT sector. The first byte is saved in wc before the
            // window moves.
            if (move_window(fs, fs->fatbase + bc / FF_SS) != FR_OK) return 0xFFFFFFFF;
            wc |= fs->win[bc % FF_SS] << 8;
            DWORD v = (clst & 1) ? (wc >> 4) : (wc & 0xFFF);
            // Bad-cluster and end marks of all three widths are widened to one value above
            // n_fatent, so callers need a single test for the end of a chain, whatever the FAT
            // type.
            return v >= 0xFF7 ? 0x0FFFFFFF : v;
        }
        case FS_FAT16: {
            // 256 entries fit in a sector: cluster 300 is in FAT sector 1 at byte 600 % 512 = 88.
            if (move_window(fs, fs->fatbase + clst / (FF_SS / 2)) != FR_OK) return 0xFFFFFFFF;
            DWORD v = ld_word(fs->win + clst * 2 % FF_SS);
            return v >= 0xFFF7 ? 0x0FFFFFFF : v;
        }
        case FS_FAT32: {
            if (move_window(fs, fs->fatbase + clst / (FF_SS / 4)) != FR_OK) return 0xFFFFFFFF;
            // The top four bits are reserved and masked off. This also keeps a stored entry from
            // ever looking like the disk-error result 0xFFFFFFFF.
            DWORD v = ld_dword(fs->win + clst * 4 % FF_SS) & 0x0FFFFFFF;
            return v >= 0x0FFFFFF7 ? 0x0FFFFFFF : v;
        }
    }
    return 1;
}

FRESULT put_fat(FATFS *fs, DWORD clst, DWORD val) {
    // Entries 0 and 1 hold reserved marks, so a write to them is refused just like one past the
    // end of the FAT.
    if (clst < 2 || clst >= fs->n_fatent) return FR_INT_ERR;
    FRESULT res;
    switch (fs->fs_type) {
        case FS_FAT12: {
            UINT bc = clst + clst / 2;
            // Also narrows the common end mark 0x0FFFFFFF to the 12-bit one, 0xFFF. The neighbour
            // that shares a byte with this entry keeps its four bits in both updates below.
            val &= 0xFFF;
            res = move_window(fs, fs->fatbase + bc / FF_SS);
            if (res != FR_OK) return res;
            BYTE *p = fs->win + bc % FF_SS;
            *p = (clst & 1) ? (BYTE)((*p & 0x0F) | (val << 4)) : (BYTE)val;
            // Must be set before the next move_window(): when the entry straddles two sectors,
            // that call writes the first one back, and without the flag its half of the entry
            // would be lost.
            fs->wflag = 1;
            bc++;
            res = move_window(fs, fs->fatbase + bc / FF_SS);
            if (res != FR_OK) return res;
            // The window may hold another sector now, so the pointer is computed again from the
            // advanced byte offset.
            p = fs->win + bc % FF_SS;
            *p = (clst & 1) ? (BYTE)(val >> 4) : (BYTE)((*p & 0xF0) | ((val >> 8) & 0x0F));
            fs->wflag = 1;
            return FR_OK;
        }
        case FS_FAT16:
            res = move_window(fs, fs->fatbase + clst / (FF_SS / 2));
            if (res != FR_OK) return res;
            st_word(fs->win + clst * 2 % FF_SS, (WORD)val);
            fs->wflag = 1;
            return FR_OK;
        case FS_FAT32: {
            res = move_window(fs, fs->fatbase + clst / (FF_SS / 4));
            if (res != FR_OK) return res;
            BYTE *p = fs->win + clst * 4 % FF_SS;
            // Keeps the four reserved bits as they were on the volume and replaces the 28-bit
            // entry value.
            st_dword(p, (val & 0x0FFFFFFF) | (ld_dword(p) & 0xF0000000));
            fs->wflag = 1;
            return FR_OK;
        }
    }
    return FR_INT_ERR;
}

// One mark serves all FAT types, since put_fat() cuts it to the width of the entry: 0xFFF, 0xFFFF
// or 28 one bits.
DWORD eoc(const FATFS *) { return 0x0FFFFFFF; }

void note_free(FATFS *fs, long delta) {
    // The volume has n_fatent - 2 clusters, so a larger free_clst stands for "unknown" and is left
    // alone until f_getfree() counts. A step that leaves the range also ends in "unknown": a count
    // of 0 with delta -1 wraps to 0xFFFFFFFF.
    if (fs->free_clst <= fs->n_fatent - 2) {
        DWORD n = fs->free_clst + (DWORD)delta;
        fs->free_clst = n <= fs->n_fatent - 2 ? n : 0xFFFFFFFF;
    }
    // Sets the changed bit and leaves bit 0x80 as it is, so a volume without an FSInfo sector
    // stays marked as such.
    fs->fsi_flag |= 1;
}

// Frees the chain from clst; pclst (if not 0) becomes its new end.
FRESULT remove_chain(FATFS *fs, DWORD clst, DWORD pclst) {
    if (clst < 2 || clst >= fs->n_fatent) return FR_INT_ERR;
    FRESULT res;
    // The kept part is ended before its tail is freed, so if a later step fails, the kept part
    // does not run on into clusters that are already free.
    if (pclst != 0) {
        res = put_fat(fs, pclst, eoc(fs));
        if (res != FR_OK) return res;
    }
    for (DWORD steps = 0; steps < fs->n_fatent; steps++) {
        // The link has to be read before the entry is zeroed, or the rest of the chain could not
        // be found. A chain that loops back meets an entry freed a moment ago and stops at the 0
        // there.
        DWORD nxt = get_fat(fs, clst);
        if (nxt == 0) break; // already free: the chain was broken, stop here
        if (nxt == 1) return FR_INT_ERR;
        if (nxt == 0xFFFFFFFF) return FR_DISK_ERR;
        res = put_fat(fs, clst, 0);
        if (res != FR_OK) return res;
        // Counted cluster by cluster, so the free count is right even when a later link turns out
        // to be broken.
        note_free(fs, 1);
        if (nxt >= fs->n_fatent) return FR_OK;
        clst = nxt;
    }
    return FR_OK;
}

// Stretches the chain after clst (0: starts a new chain).  Returns the
// next (possibly existing) cluster, 0 when the volume is full, 1 on an
// internal error, 0xFFFFFFFF on a disk error.
DWORD create_chain(FATFS *fs, DWORD clst) {
    DWORD scl;
    if (clst == 0) {
        // A new chain starts looking behind the cluster handed out last, which avoids searching
        // the used front of the FAT again. An unusable hint becomes 1, so that the scan begins at
        // cluster 2.
        scl = fs->last_clst;
        if (scl < 2 || scl >= fs->n_fatent) scl = 1;
    } else {
        DWORD cs = get_fat(fs, clst);
        // A 0 here means that the cluster to be extended is marked free, which contradicts its
        // being in a chain, so it is reported as the internal error 1. The value 1 and the disk
        // error pass through unchanged.
        if (cs < 2 || cs == 0xFFFFFFFF) return cs == 0 ? 1 : cs;
        // The chain already goes on. This lets write_data() use the same call whether it
        // overwrites existing clusters or appends new ones.
        if (cs < fs->n_fatent) return cs;
        scl = clst;
    }
    // A count known to be zero spares the scan of the whole FAT; an unknown count does not match
    // and the scan decides.
    if (fs->free_clst == 0) return 0;
    DWORD ncl = scl;
    for (;;) {
        // The search goes round once and ends on scl itself. With n_fatent 10 and scl 7 it tries
        // 8, 9, 2, 3, 4, 5, 6 and 7. With scl 1 there is nothing left after the top, since 2 > 1,
        // and the volume is full.
        ncl++;
        if (ncl >= fs->n_fatent) {
            ncl = 2;
            if (ncl > scl) return 0;
        }
        DWORD cs = get_fat(fs, ncl);
        if (cs == 0) break;
        if (cs == 1 || cs == 0xFFFFFFFF) return cs;
        if (ncl == scl) return 0;
    }
    // The new cluster is marked as an end before the old chain is linked to it. If the second
    // write fails, a cluster is left allocated without an owner, but no chain points at a free
    // one.
    if (put_fat(fs, ncl, eoc(fs)) != FR_OK) return 0xFFFFFFFF;
    if (clst != 0 && put_fat(fs, clst, ncl) != FR_OK) return 0xFFFFFFFF;
    fs->last_clst = ncl;
    note_free(fs, -1);
    return ncl;
}

// ---- directory primitives ------------------------------------------------

DWORD ld_clust(const FATFS *fs, const BYTE *dir) {
    // On FAT12 and FAT16 the field at offset 20 is not part of the cluster number, so it is
    // ignored here and left untouched by st_clust().
    DWORD cl = ld_word(dir + DIR_FstClusLO);
    if (fs->fs_type == FS_FAT32) cl |= (DWORD)ld_word(dir + DIR_FstClusHI) << 16;
    return cl;
}

void st_clust(const FATFS *fs, BYTE *dir, DWORD cl) {
    st_word(dir + DIR_FstClusLO, (WORD)cl);
    if (fs->fs_type == FS_FAT32) st_word(dir + DIR_FstClusHI, (WORD)(cl >> 16));
}

// A directory cluster taken from an entry: 0 is the root; anything else
// must be a cluster of the volume.
FRESULT check_dir_clust(const FATFS *fs, DWORD cl) {
    if (cl == 0) return FR_OK;
    if (cl < 2 || cl >= fs->n_fatent) return FR_INT_ERR;
    return FR_OK;
}

// Puts dp on byte offset ofs of its directory by walking the chain from the start. It needs just
// obj.fs and obj.sclust set, which is why callers can build a DIR on the stack with those two
// fields. It does not load the sector.
FRESULT dir_sdi(DIR *dp, DWORD ofs) {
    FATFS *fs = dp->obj.fs;
    if (ofs >= MAX_DIR || ofs % SZDIRE) return FR_INT_ERR;
    dp->dptr = ofs;
    DWORD clst = dp->obj.sclust;
    // dirbase means two things: on FAT32 the first cluster of the root, which is an ordinary
    // chain; on FAT12 and FAT16 the first sector of a root area of fixed size. In the latter case
    // clst stays 0.
    if (clst == 0 && fs->fs_type == FS_FAT32) clst = fs->dirbase;
    if (clst == 0) {
        if (ofs / SZDIRE >= fs->n_rootdir) return FR_INT_ERR;
        dp->sect = fs->dirbase + ofs / FF_SS;
    } else {
        DWORD csz = (DWORD)fs->csize * FF_SS;
        // With 2 sectors per cluster (1024 bytes), offset 2080 follows two links and leaves 32, so
        // the entry is in the first sector of the third cluster. Running into the end of the chain
        // here is an error, since the caller asked for a position that should exist.
        while (ofs >= csz) {
            clst = get_fat(fs, clst);
            if (clst == 0xFFFFFFFF) return FR_DISK_ERR;
            if (clst < 2 || clst >= fs->n_fatent) return FR_INT_ERR;
            ofs -= csz;
        }
        dp->sect = clst2sect(fs, clst);
        if (dp->sect == 0) return FR_INT_ERR;
        dp->sect += ofs / FF_SS;
    }
    // A cluster of 0 tells dir_next() that it is in the fixed root area, which has no chain to
    // follow and cannot grow.
    dp->clust = clst;
    return FR_OK;
}

// Zero-fills a new directory cluster; the window ends on its first sector.
FRESULT dir_clear(FATFS *fs, DWORD clst) {
    // The window buffer is about to serve as the block of zeros, so a changed sector in it must be
    // written back first.
    FRESULT res = sync_window(fs);
    if (res != FR_OK) return res;
    LBA_t sect = clst2sect(fs, clst);
    if (sect == 0) return FR_INT_ERR;
    memset(fs->win, 0, FF_SS);
    // All the sectors written are alike, so the buffer is a true copy of the first one and wflag
    // can stay clear. f_mkdir builds the "." and ".." entries right there.
    fs->winsect = sect;
    for (UINT n = 0; n < fs->csize; n++) {
        if (fs->ops->write(fs->drv, fs->win, sect + n, 1) != RES_OK) {
            fs->winsect = 0xFFFFFFFF;
            return FR_DISK_ERR;
        }
    }
    return FR_OK;
}

// Next entry; FR_NO_FILE at the end (or, with stretch, FR_DENIED when the
// directory cannot grow).
FRESULT dir_next(DIR *dp, bool stretch) {
    FATFS *fs = dp->obj.fs;
    // dptr is stored at the very end, so a failed step leaves it on the entry that dp was on.
    DWORD ofs = dp->dptr + SZDIRE;
    // A sector of 0 is the mark for "end already reached", set below and by dir_read(), so further
    // calls keep answering FR_NO_FILE.
    if (dp->sect == 0) return FR_NO_FILE;
    if (ofs >= MAX_DIR) {
        dp->sect = 0;
        return stretch ? FR_DENIED : FR_NO_FILE;
    }
    if (ofs % FF_SS == 0) {
        dp->sect++;
        if (dp->clust == 0) {
            if (ofs / SZDIRE >= fs->n_rootdir) {
                dp->sect = 0;
                return stretch ? FR_DENIED : FR_NO_FILE;
            }
        } else if ((ofs / FF_SS) % fs->csize == 0) {
            // A cluster is used up when the sector count is a multiple of csize: with 4 sectors
            // per cluster that happens at offsets 2048, 4096 and so on. Inside a cluster the
            // sector number was simply advanced above.
            DWORD clst = get_fat(fs, dp->clust);
            if (clst == 0xFFFFFFFF) return FR_DISK_ERR;
            if (clst < 2) return FR_INT_ERR;
            if (clst >= fs->n_fatent) {
                if (!stretch) {
                    dp->sect = 0;
                    return FR_NO_FILE;
                }
                clst = create_chain(fs, dp->clust);
                if (clst == 0) return FR_DENIED;
                if (clst == 1) return FR_INT_ERR;
                if (clst == 0xFFFFFFFF) return FR_DISK_ERR;
                // A directory ends at the first entry whose name byte is 0, so the new cluster
                // must be zeroed, or old data in it would be read as entries.
                FRESULT res = dir_clear(fs, clst);
                if (res != FR_OK) return res;
            }
            dp->clust = clst;
            dp->sect = clst2sect(fs, clst);
        }
    }
    dp->dptr = ofs;
    return FR_OK;
}

// Points into the shared window, so it is valid only while the window holds dp->sect. Callers load
// that sector first and fetch the pointer again after anything that may have moved the window.
BYTE *dir_entry(DIR *dp) { return dp->obj.fs->win + dp->dptr % FF_SS; }

// Finds n consecutive free entries; dp ends on the last of them.
FRESULT dir_alloc(DIR *dp, UINT n) {
    FATFS *fs = dp->obj.fs;
    FRESULT res = dir_sdi(dp, 0);
    // Length of the current run of free entries; a used entry sets it back to 0. The run may cross
    // sectors and clusters, and the directory grows when it ends before the run is long enough.
    UINT found = 0;
    while (res == FR_OK) {
        res = move_window(fs, dp->sect);
        if (res != FR_OK) break;
        BYTE c = dir_entry(dp)[DIR_Name];
        if (c == DDEM || c == 0) {
            // dir_register() steps back from this last entry to the start of the run.
            if (++found == n) return FR_OK;
        } else {
            found = 0;
        }
        res = dir_next(dp, true);
    }
    return res == FR_NO_FILE ? FR_DENIED : res;
}

BYTE sum_sfn(const BYTE *dir) {
    BYTE sum = 0;
    // Rotates the sum right by one bit and adds the next byte, modulo 256. For "A" followed by a
    // space: 0x41, then 0x80 + 0x20 + 0x20 = 0xC0. The result ties long-name entries to their
    // short entry.
    for (UINT i = 0; i < 11; i++) sum = (BYTE)(((sum & 1) << 7) + (sum >> 1) + dir[i]);
    return sum;
}

// ---- names ---------------------------------------------------------------

WORD wtoupper(WORD c) {
    // This folding serves the comparison in wname_eq() alone; names are stored with the case they
    // were given. Characters without a rule below are compared as they are.
    if (c < 0x80) return (c >= 'a' && c <= 'z') ? (WORD)(c - 0x20) : c;
    // 0xF7 is the division sign, not a letter. 0xFF does not follow the distance of 0x20 and is
    // handled on its own.
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return (WORD)(c - 0x20);
    if (c == 0xFF) return 0x178;
    if (c >= 0x100 && c <= 0x17F && c != 0x130 && c != 0x131 && c != 0x138 && c != 0x149 && c != 0x17F) {
        // Latin Extended-A pairs: upper even/lower odd, except the block 0x139-0x148 and 0x179-0x17E.
        bool odd_upper = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
        // Two pairings occur in this block: 0x101 folds to 0x100 (odd is lower), while 0x13A folds
        // to 0x139 (even is lower).
        if (odd_upper ? !(c & 1) : (c & 1)) return (WORD)(c - 1);
        return c;
    }
    // 0x3C2, the final sigma, is left out because 0x20 below it there is no letter.
    if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) return (WORD)(c - 0x20);
    if (c >= 0x430 && c <= 0x44F) return (WORD)(c - 0x20);
    if (c >= 0x450 && c <= 0x45F) return (WORD)(c - 0x50);
    if (c >= 0xFF41 && c <= 0xFF5A) return (WORD)(c - 0x20);
    return c;
}

bool wname_eq(const WORD *a, const WORD *b) {
    for (;; a++, b++) {
        if (wtoupper(*a) != wtoupper(*b)) return false;
        // Tested after the units compared equal, so a 0 here means that both names end together,
        // and neither is read past its end.
        if (*a == 0) return true;
    }
}

// Decodes one UTF-8 character; returns its code point or 0xFFFFFFFF.
DWORD utf8_next(const char **pp) {
    // *pp is moved forward on success and left alone on failure, so a caller that gets 0xFFFFFFFF
    // must stop and not loop.
    const BYTE *p = (const BYTE *)*pp;
    DWORD c = p[0];
    UINT n;
    if (c < 0x80) {
        *pp += 1;
        return c;
    }
    // Lead bytes 0xC0 and 0xC1 could start nothing but overlong forms, and 0x80 to 0xBF are
    // continuation bytes, so none of these is accepted as a start.
    if (c >= 0xC2 && c <= 0xDF) {
        n = 1;
        c &= 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 2;
        c &= 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 3;
        c &= 0x07;
    } else
        return 0xFFFFFFFF;
    for (UINT i = 1; i <= n; i++) {
        // The string's closing 0 is not a continuation byte either, so a sequence cut short by the
        // end of the text stops here and nothing behind the 0 is read.
        if ((p[i] & 0xC0) != 0x80) return 0xFFFFFFFF;
        // The bytes E2 82 AC give 0x02, then 0x82, then 0x20AC.
        c = (c << 6) | (p[i] & 0x3F);
    }
    // Rejects overlong forms, encoded surrogates and values above 0x10FFFF, so that one name has
    // one spelling in bytes.
    if ((n == 2 && c < 0x800) || (n == 3 && (c < 0x10000 || c > 0x10FFFF)) || (c >= 0xD800 && c <= 0xDFFF))
        return 0xFFFFFFFF;
    *pp += n + 1;
    return c;
}

// UTF-16 to UTF-8 into out[0..cap); false when it does not fit.
bool wname_to_utf8(const WORD *w, char *out, UINT cap) {
    UINT i = 0;
    while (*w) {
        DWORD c = *w++;
        // w already points at the next unit; the closing 0 is not a low surrogate, so a pair is
        // never formed across the end. D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
        if (c >= 0xD800 && c <= 0xDBFF && *w >= 0xDC00 && *w <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (*w++ - 0xDC00);
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD; // a lone surrogate
        }
        BYTE b[4];
        UINT n;
        if (c < 0x80) {
            b[0] = (BYTE)c;
            n = 1;
        } else if (c < 0x800) {
            b[0] = (BYTE)(0xC0 | (c >> 6));
            b[1] = (BYTE)(0x80 | (c & 0x3F));
            n = 2;
        } else if (c < 0x10000) {
            b[0] = (BYTE)(0xE0 | (c >> 12));
            b[1] = (BYTE)(0x80 | ((c >> 6) & 0x3F));
            b[2] = (BYTE)(0x80 | (c & 0x3F));
            n = 3;
        } else {
            b[0] = (BYTE)(0xF0 | (c >> 18));
            b[1] = (BYTE)(0x80 | ((c >> 12) & 0x3F));
            b[2] = (BYTE)(0x80 | ((c >> 6) & 0x3F));
            b[3] = (BYTE)(0x80 | (c & 0x3F));
            n = 4;
        }
        // Using >= keeps one byte free for the terminator. On false the buffer holds an
        // unterminated part of the name and must not be used as a string.
        if (i + n >= cap) return false;
        memcpy(out + i, b, n);
        i += n;
    }
    if (i >= cap) return false;
    out[i] = 0;
    return true;
}

// The short name of an entry as UTF-16, with its lower-case flags applied
// (bytes above 0x7F are taken as Latin-1).
void sfn_to_wname(const BYTE *dir, WORD *out) {
    // At most 8 + 1 + 3 units and the terminator are written, which fits the callers' arrays of
    // 14.
    UINT j = 0;
    BYTE nt = dir[DIR_NTres];
    for (UINT i = 0; i < 11; i++) {
        BYTE c = dir[i];
        if (c == ' ') continue;
        if (i == 0 && c == 0x05) c = DDEM;
        // Reached only when the first extension byte is not a space, since spaces are skipped
        // above, so a name without an extension gets no dot. "README  TXT" with the extension flag
        // set becomes README.txt.
        if (i == 8) out[j++] = '.';
        if (c >= 'A' && c <= 'Z' && (nt & (i < 8 ? NT_BODY : NT_EXT))) c += 0x20;
        out[j++] = c;
    }
    out[j] = 0;
}

// Reads one long-name entry into fs->lfnent; false when it is malformed.
bool pick_lfn(WORD *lfn, const BYTE *dir) {
    // This field is zero in a genuine long-name entry.
    if (ld_word(dir + LDIR_FstClusLO) != 0) return false;
    // Ordinals count from 1 and each covers 13 units: entry 2 fills units 13 to 25. dir_read() has
    // checked that the ordinal is between 1 and 20, so the subtraction cannot wrap.
    UINT i = ((dir[LDIR_Ord] & 0x3F) - 1) * 13;
    WORD wc = 1;
    for (UINT s = 0; s < 13; s++) {
        WORD uc = ld_word(dir + LfnOfs[s]);
        // wc is the unit stored last. Once the terminating 0 has been taken, the rest of the entry
        // must be 0xFFFF padding, or the entry is rejected.
        if (wc != 0) {
            if (i >= FF_MAX_LFN + 1) return false;
            lfn[i++] = wc = uc;
        } else if (uc != 0xFFFF) {
            return false;
        }
    }
    // A name whose length is a multiple of 13 fills its last entry and has no terminator on the
    // volume, so one is added here.
    if (dir[LDIR_Ord] & LLEF && wc != 0) {
        if (i >= FF_MAX_LFN + 1) return false;
        lfn[i] = 0;
    }
    return true;
}

// Reads the next live entry group from dp onward (vol: volume labels
// instead of files).  Leaves dp on the short entry, with blk_ofs at its
// first long-name entry (0xFFFFFFFF without one) and the long name in
// fs->lfnent.  FR_NO_FILE at the end.
FRESULT dir_read(DIR *dp, bool vol) {
    FATFS *fs = dp->obj.fs;
    FRESULT res = FR_NO_FILE;
    // ord is the ordinal expected next: a group is stored last part first, so it counts down and
    // reaches 0 when the group is complete. 0xFF means that no usable group is being collected. A
    // 20-character name arrives as 0x42, 0x01 and then the short entry.
    BYTE ord = 0xFF, sum = 0xFF;
    while (dp->sect) {
        res = move_window(fs, dp->sect);
        if (res != FR_OK) break;
        const BYTE *dir = dir_entry(dp);
        BYTE c = dir[DIR_Name];
        // A first byte of 0 marks the end of the used part of the directory; nothing behind it is
        // looked at.
        if (c == 0) {
            res = FR_NO_FILE;
            break;
        }
        BYTE a = dir[DIR_Attr] & 0x3F;
        if (c == DDEM || c == '.' || (a != AM_LFN && (bool)(a & AM_VOL) != vol) || (vol && a == AM_LFN)) {
            // A deleted entry, a dot entry or one of the other kind breaks the group, so long-name
            // parts seen before it cannot be attached to a later file.
            ord = 0xFF;
        } else if (a == AM_LFN) {
            if (c & LLEF) {
                sum = dir[LDIR_Chksum];
                c &= (BYTE)~LLEF;
                ord = c;
                dp->blk_ofs = dp->dptr;
                if (c == 0 || c > 20) ord = 0xFF;
            }
            // Each part must have the expected ordinal and the same checksum as the first one,
            // which keeps parts of two different names from being joined.
            if (ord != 0xFF && c == ord && sum == dir[LDIR_Chksum] && pick_lfn(fs->lfnent, dir)) {
                ord--;
            } else {
                ord = 0xFF;
            }
        } else {
            // The long name counts only if the group is complete and its checksum fits this short
            // entry. Software that knows short names alone may have replaced the entry and left
            // the old long name behind; then the name is dropped and callers fall back to the
            // short one.
            if (ord != 0 || sum != sum_sfn(dir) || fs->lfnent[0] == 0) {
                dp->blk_ofs = 0xFFFFFFFF;
                fs->lfnent[0] = 0;
            }
            return FR_OK;
        }
        res = dir_next(dp, false);
        if (res != FR_OK) break;
    }
    // Marks the walk as finished, after the end of the directory as well as after an error.
    dp->sect = 0;
    return res;
}

// Finds the entry named fs->lfnbuf in the directory of dp.
FRESULT dir_find(DIR *dp) {
    FATFS *fs = dp->obj.fs;
    FRESULT res = dir_sdi(dp, 0);
    if (res != FR_OK) return res;
    // A file is found under its long name or under its short alias, both without regard to case,
    // so LONGNA~1.TXT reaches the same entry as the full name.
    WORD sfnw[14];
    for (;;) {
        res = dir_read(dp, false);
        if (res != FR_OK) return res;
        const BYTE *dir = dir_entry(dp);
        if (fs->lfnent[0] && wname_eq(fs->lfnent, fs->lfnbuf)) return FR_OK;
        sfn_to_wname(dir, sfnw);
        if (wname_eq(sfnw, fs->lfnbuf)) return FR_OK;
        res = dir_next(dp, false);
        if (res != FR_OK) return res;
    }
}

// Is the 11-byte short name sfn taken in the directory of dp (the entry at
// ignore_ofs excepted)?
FRESULT sfn_taken(DIR *dp, const BYTE *sfn, DWORD ignore_ofs, bool *taken) {
    FATFS *fs = dp->obj.fs;
    *taken = false;
    // This walk is made apart from dir_read() because it compares the raw 11 bytes and has no use
    // for long names. It moves dp, so dir_register() positions dp again afterwards.
    FRESULT res = dir_sdi(dp, 0);
    while (res == FR_OK) {
        res = move_window(fs, dp->sect);
        if (res != FR_OK) return res;
        const BYTE *dir = dir_entry(dp);
        if (dir[0] == 0) return FR_OK;
        // Volume labels are skipped, since a label may have the same 11 bytes as a file. The entry
        // at ignore_ofs is passed over so that a rename can keep its own short name.
        if (dir[0] != DDEM && dir[DIR_Attr] != AM_LFN && !(dir[DIR_Attr] & AM_VOL) && dp->dptr != ignore_ofs &&
            memcmp(dir, sfn, 11) == 0) {
            *taken = true;
            return FR_OK;
        }
        res = dir_next(dp, false);
    }
    return res == FR_NO_FILE ? FR_OK : res;
}

// Parses one path component at *path into fs->lfnbuf and fs->sfnbuf.
FRESULT create_name(FATFS *fs, const char **path) {
    const char *p = *path;
    WORD *lfn = fs->lfnbuf;
    UINT di = 0;
    for (;;) {
        if (*p == 0 || *p == '/') break;
        DWORD c = utf8_next(&p);
        // Refuses broken UTF-8, control characters and the characters that FAT long names do not
        // allow.
        if (c == 0xFFFFFFFF || c < 0x20 || c == 0x7F || (c < 0x80 && strchr("\"*:<>?\\|", (int)c)))
            return FR_INVALID_NAME;
        // Characters beyond 16 bits take two units: 0x1F600 less 0x10000 is 0xF600, which gives
        // D83D and DE00.
        if (c >= 0x10000) {
            if (di + 2 > FF_MAX_LFN) return FR_INVALID_NAME;
            c -= 0x10000;
            lfn[di++] = (WORD)(0xD800 | (c >> 10));
            lfn[di++] = (WORD)(0xDC00 | (c & 0x3FF));
        } else {
            if (di + 1 > FF_MAX_LFN) return FR_INVALID_NAME;
            lfn[di++] = (WORD)c;
        }
    }
    while (*p == '/') p++;
    *path = p;
    BYTE *sfn = fs->sfnbuf;
    memset(sfn, ' ', 11);
    // All slashes behind the component were skipped above, so "lib/" counts as ending in "lib" and
    // the component is the last one.
    BYTE cf = *p == 0 ? NS_LAST : 0;
    // "." and ".." are kept apart before trailing dots are cut, since the cut below would leave
    // nothing of them. follow_path() handles them by the NS_DOT bit without a directory search.
    if ((di == 1 && lfn[0] == '.') || (di == 2 && lfn[0] == '.' && lfn[1] == '.')) {
        lfn[di] = 0;
        for (UINT i = 0; i < di; i++) sfn[i] = '.';
        sfn[11] = cf | NS_DOT;
        return FR_OK;
    }
    while (di > 0 && (lfn[di - 1] == ' ' || lfn[di - 1] == '.')) di--; // trailing dots/spaces
    lfn[di] = 0;
    // A name made of dots and spaces alone, such as "...", has nothing left after the cut.
    if (di == 0) return FR_INVALID_NAME;

    UINT si = 0;
    while (lfn[si] == ' ' || lfn[si] == '.') si++;
    // Leading dots and spaces cannot go into the short name: ".profile" gets the body PROFILE, and
    // the flags ask for a numbered short name plus a long one.
    if (si > 0) cf |= NS_LOSS | NS_LFN;
    // The last dot splits body and extension. In "a.b.txt" the body is "a.b", which loses its
    // inner dot and becomes AB, with TXT as the extension.
    UINT dot = di; // index of the last dot (di: none)
    for (UINT k = di; k > si; k--) {
        if (lfn[k - 1] == '.') {
            dot = k - 1;
            break;
        }
    }
    // Copies lfn[from..to) into sfn[start..start+max), upper-cased; case
    // bits: 1 lower seen, 2 upper seen.
    auto put = [&](UINT from, UINT to, UINT start, UINT max) -> BYTE {
        BYTE cb = 0;
        UINT i = start;
        for (UINT k = from; k < to; k++) {
            WORD w = lfn[k];
            // A character dropped, cut off or replaced means that the short form no longer tells
            // the name exactly. NS_LOSS then makes dir_register() add a numeric tail, and NS_LFN
            // makes it store the long name.
            if (w == ' ' || w == '.') {
                cf |= NS_LOSS | NS_LFN;
                continue;
            }
            if (i >= start + max) {
                cf |= NS_LOSS | NS_LFN;
                break;
            }
            if (w >= 0x80 || strchr("+,;=[]", w)) {
                w = '_';
                cf |= NS_LOSS | NS_LFN;
            } else if (w >= 'A' && w <= 'Z') {
                cb |= 2;
            } else if (w >= 'a' && w <= 'z') {
                cb |= 1;
                w -= 0x20;
            }
            sfn[i++] = (BYTE)w;
        }
        return cb;
    };
    // "readme.TXT" gives 1 for the body and 2 for the extension and needs no long name, just the
    // lower-case flag for the body. "Readme.txt" gives 3 for the body, which the flags cannot
    // express, so it gets a long name.
    BYTE bb = put(si, dot, 0, 8);
    BYTE eb = dot < di ? put(dot + 1, di, 8, 3) : 0;
    if (sfn[0] == ' ') cf |= NS_LOSS | NS_LFN; // nothing usable for the body
    if (sfn[0] == DDEM) sfn[0] = 0x05;
    if (!(cf & NS_LFN)) {
        if (bb == 3 || eb == 3)
            cf |= NS_LFN; // mixed case needs the long name
        else {
            if (bb == 1) cf |= NS_BODY;
            if (eb == 1) cf |= NS_EXT;
        }
    }
    sfn[11] = cf;
    return FR_OK;
}

// Puts the numeric tail "~seq" into the body of sfn.
void gen_numname(BYTE *dst, const BYTE *src, DWORD seq) {
    memcpy(dst, src, 11);
    char ns[8];
    UINT i = 7;
    // Digits are written from the right end of ns. The largest number dir_register() passes is
    // 999999, so the tail has at most 7 characters and at least one character of the body remains.
    do {
        ns[i--] = (char)('0' + seq % 10);
        seq /= 10;
    } while (seq && i > 0);
    ns[i] = '~';
    UINT tl = 8 - i;
    UINT j = 0;
    while (j < 8 && dst[j] != ' ') j++;
    // The tail follows a short body directly and replaces the end of a long one: AB with 1 becomes
    // AB~1, LONGNAME with 12 becomes LONGN~12.
    if (j > 8 - tl) j = 8 - tl;
    memcpy(dst + j, ns + i, tl);
    for (UINT k = j + tl; k < 8; k++) dst[k] = ' ';
}

// Registers fs->lfnbuf/sfnbuf as a new entry in the directory of dp;
// ignore_ofs: an entry of this directory whose short name may be reused
// (the entry being renamed).  dp ends on the new short entry, cleared.
FRESULT dir_register(DIR *dp, DWORD ignore_ofs) {
    FATFS *fs = dp->obj.fs;
    BYTE cf = fs->sfnbuf[11];
    if (cf & (NS_DOT | NS_NONAME)) return FR_INVALID_NAME;
    BYTE sn[11];
    // Works on a copy, because each try has to start from the unnumbered name in sfnbuf.
    memcpy(sn, fs->sfnbuf, 11);
    FRESULT res;
    bool taken = true;
    if (cf & NS_LOSS) {
        // The long name's hash makes the spread values differ between
        // names, so a directory crowded with alike names still finds tails.
        DWORD name_hash = 2166136261u;
        for (UINT k = 0; fs->lfnbuf[k]; k++) {
            name_hash = (name_hash ^ fs->lfnbuf[k]) * 16777619u;
        }
        for (DWORD n = 1; n < 1000 && taken; n++) {
            // Plain sequence first, then spread values so that crowded names still fit.
            DWORD seq = n <= 100 ? n : 100 + ((name_hash ^ (n * 2654435761u)) >> 7) % 899900;
            // Each candidate costs one scan of the directory, so the number of tries is limited;
            // when none is free the call ends in FR_DENIED.
            gen_numname(sn, fs->sfnbuf, seq);
            res = sfn_taken(dp, sn, ignore_ofs, &taken);
            if (res != FR_OK) return res;
        }
        if (taken) return FR_DENIED;
    } else {
        res = sfn_taken(dp, sn, ignore_ofs, &taken);
        if (res != FR_OK) return res;
        // Without loss the short name is the name itself, so a clash is a real duplicate and no
        // tail is tried.
        if (taken) return FR_EXIST;
    }
    UINT len = 0;
    while (fs->lfnbuf[len]) len++;
    // Rounded up to whole entries of 13 units: a length of 13 needs one, 14 needs two.
    UINT nlfn = (cf & NS_LFN) ? (len + 12) / 13 : 0;
    res = dir_alloc(dp, nlfn + 1);
    if (res != FR_OK) return res;
    if (nlfn) {
        // dir_alloc() left dp on the last entry of the run, which is kept for the short entry; the
        // long-name part begins nlfn entries earlier.
        res = dir_sdi(dp, dp->dptr - nlfn * SZDIRE);
        if (res != FR_OK) return res;
        BYTE sum = sum_sfn(sn);
        // Written in the order dir_read() expects: the highest ordinal first, carrying the LLEF
        // flag, down to 1 right before the short entry.
        for (UINT ord = nlfn; ord >= 1; ord--) {
            res = move_window(fs, dp->sect);
            if (res != FR_OK) return res;
            BYTE *dir = dir_entry(dp);
            memset(dir, 0, SZDIRE);
            dir[LDIR_Ord] = (BYTE)(ord | (ord == nlfn ? LLEF : 0));
            dir[LDIR_Attr] = AM_LFN;
            dir[LDIR_Type] = 0;
            dir[LDIR_Chksum] = sum;
            UINT i = (ord - 1) * 13;
            WORD wc = 1;
            for (UINT s = 0; s < 13; s++) {
                // Gives the name's units, then a single 0, then 0xFFFF to the end of the entry.
                // When the length is a multiple of 13 there is no room for the 0, and pick_lfn()
                // allows for that.
                if (wc != 0xFFFF) wc = i < len ? fs->lfnbuf[i] : (i == len ? 0 : 0xFFFF);
                st_word(dir + LfnOfs[s], wc);
                if (wc == 0) wc = 0xFFFF;
                i++;
            }
            // Set before dir_next() and the following move_window(), which may leave this sector
            // and would otherwise drop the change.
            fs->wflag = 1;
            res = dir_next(dp, false);
            if (res != FR_OK) return res;
        }
    }
    res = move_window(fs, dp->sect);
    if (res != FR_OK) return res;
    BYTE *dir = dir_entry(dp);
    memset(dir, 0, SZDIRE);
    memcpy(dir, sn, 11);
    // Records a body or extension that was all lower case, so that the name can be shown as typed
    // without long-name entries.
    dir[DIR_NTres] = (BYTE)(((cf & NS_BODY) ? NT_BODY : 0) | ((cf & NS_EXT) ? NT_EXT : 0));
    fs->wflag = 1;
    // Attribute, times, cluster and size are still zero. The caller fills them in through
    // dir_entry() while the window is on this sector and sets wflag again.
    dp->blk_ofs = nlfn ? dp->dptr - nlfn * SZDIRE : 0xFFFFFFFF;
    return FR_OK;
}

// Marks the entry group of dp (long names and short entry) deleted.
FRESULT dir_remove(DIR *dp) {
    FATFS *fs = dp->obj.fs;
    DWORD last = dp->dptr;
    FRESULT res = FR_OK;
    // Starts at the first long-name entry if the group has one, otherwise at the short entry
    // itself. Leaving long-name entries behind would waste their space in the directory.
    if (dp->blk_ofs != 0xFFFFFFFF && dp->blk_ofs < last) res = dir_sdi(dp, dp->blk_ofs);
    while (res == FR_OK) {
        res = move_window(fs, dp->sect);
        if (res != FR_OK) break;
        dir_entry(dp)[DIR_Name] = DDEM;
        fs->wflag = 1;
        if (dp->dptr >= last) break;
        res = dir_next(dp, false);
    }
    return res == FR_NO_FILE ? FR_INT_ERR : res;
}

// The parent cluster of directory cluster cl (0 is the root).
FRESULT parent_of(FATFS *fs, DWORD cl, DWORD *parent) {
    DIR d;
    d.obj.fs = fs;
    d.obj.sclust = cl;
    // The second entry of a directory, at offset 32, is its "..", so no search is needed. The
    // function must not be called for the root, which has no such entry; callers test for cluster
    // 0 first.
    FRESULT res = dir_sdi(&d, SZDIRE);
    if (res != FR_OK) return res;
    res = move_window(fs, d.sect);
    if (res != FR_OK) return res;
    const BYTE *dir = dir_entry(&d);
    if (memcmp(dir, "..         ", 11) != 0) return FR_INT_ERR;
    DWORD p = ld_clust(fs, dir);
    // The root is represented by 0 throughout. An entry that names it by its real cluster number
    // is changed to 0, so the callers' tests for the root work.
    if (fs->fs_type == FS_FAT32 && p == fs->dirbase) p = 0;
    res = check_dir_clust(fs, p);
    if (res != FR_OK) return res;
    *parent = p;
    return FR_OK;
}

// Walks path from the root or the current directory.  On FR_OK dp is on
// the entry found, or (sfnbuf[11] & NS_NONAME) at the directory the path
// itself names (root, "." or "..").  FR_NO_FILE: the last component is
// missing, and fs->lfnbuf/sfnbuf hold it for creation.
FRESULT follow_path(FATFS *fs, DIR *dp, const char *path) {
    dp->obj.fs = fs;
    dp->obj.id = fs->id;
    dp->blk_ofs = 0xFFFFFFFF;
    if (!path) return FR_INVALID_NAME;
    if (*path == '/') {
        while (*path == '/') path++;
        dp->obj.sclust = 0;
    } else {
        // A path without a leading slash starts at the volume's current directory. From here on
        // obj.sclust is the directory being searched, and it stays the parent of the entry found,
        // which f_mkdir and f_rename rely on.
        dp->obj.sclust = fs->cdir;
    }
    FRESULT res;
    if (*path == 0) {
        fs->sfnbuf[11] = NS_NONAME;
        return dir_sdi(dp, 0);
    }
    for (UINT depth = 0;; depth++) {
        if (depth > MAX_DEPTH) return FR_INVALID_NAME;
        res = create_name(fs, &path);
        if (res != FR_OK) return res;
        BYTE ns = fs->sfnbuf[11];
        if (ns & NS_DOT) {
            // The second byte tells ".." from ".". In the root ".." stays in the root.
            if (fs->sfnbuf[1] == '.' && dp->obj.sclust != 0) {
                DWORD p;
                res = parent_of(fs, dp->obj.sclust, &p);
                if (res != FR_OK) return res;
                dp->obj.sclust = p;
            }
            if (ns & NS_LAST) {
                fs->sfnbuf[11] = NS_NONAME | NS_LAST;
                return dir_sdi(dp, 0);
            }
            continue;
        }
        res = dir_find(dp);
        if (res != FR_OK) {
            // A missing component in the middle becomes FR_NO_PATH. This keeps FR_NO_FILE for the
            // one case where the parent exists and the name can be created.
            if (res == FR_NO_FILE && !(ns & NS_LAST)) res = FR_NO_PATH;
            return res;
        }
        if (ns & NS_LAST) return FR_OK;
        const BYTE *dir = dir_entry(dp);
        if (!(dir[DIR_Attr] & AM_DIR)) return FR_NO_PATH;
        DWORD cl = ld_clust(fs, dir);
        // A subdirectory must have a real start cluster. Accepting 0 would silently lead the walk
        // back to the root.
        if (cl < 2 || cl >= fs->n_fatent) return FR_INT_ERR;
        dp->obj.sclust = cl;
    }
}

void set_times(BYTE *dir, DWORD tm, bool create) {
    if (create) {
        dir[DIR_CrtTime10] = 0;
        // The packed stamp has the date in its upper and the time in its lower half, so a
        // little-endian store puts the time first and the date behind it. The access field holds a
        // date alone.
        st_dword(dir + DIR_CrtTime, tm);
    }
    st_dword(dir + DIR_ModTime, tm);
    st_word(dir + DIR_LstAccDate, (WORD)(tm >> 16));
}

void get_fileinfo(DIR *dp, FILINFO *fno) {
    FATFS *fs = dp->obj.fs;
    // Relies on the state that dir_read() leaves: the window on the short entry and the matching
    // long name, or an empty one, in lfnent.
    const BYTE *dir = dir_entry(dp);
    WORD sw[14];
    sfn_to_wname(dir, sw);
    UINT j = 0;
    // The alternative name is kept to ASCII, at most 8 + 1 + 3 characters.
    for (UINT i = 0; sw[i] && j < 12; i++) fno->altname[j++] = sw[i] < 0x80 ? (char)sw[i] : '?';
    fno->altname[j] = 0;
    bool ok = fs->lfnent[0] && wname_to_utf8(fs->lfnent, fno->fname, sizeof fno->fname);
    // The long name is preferred, then the short name in UTF-8, and the ASCII form is the last
    // resort.
    if (!ok && !wname_to_utf8(sw, fno->fname, sizeof fno->fname)) strcpy(fno->fname, fno->altname);
    fno->fattrib = dir[DIR_Attr] & 0x3F;
    fno->fsize = (fno->fattrib & AM_DIR) ? 0 : ld_dword(dir + DIR_FileSize);
    fno->ftime = ld_word(dir + DIR_ModTime);
    fno->fdate = ld_word(dir + DIR_ModTime + 2);
}

// ---- mounting ------------------------------------------------------------

// 0: a FAT boot sector; 1: a valid signature but no FAT boot sector; 2: not
// a boot record; 3: disk error.
// A FAT boot sector by its signature and jump: 0, 1 another sector with the signature, 2 none.
int boot_sector_kind(const BYTE *b) {
    if (ld_word(b + 510) != 0xAA55) return 2;
    if ((b[0] == 0xEB && b[2] == 0x90) || b[0] == 0xE9 || b[0] == 0xE8) {
        // Requires 512-byte sectors, a cluster size that is a power of two and not 0, a reserved
        // area, and one or two FATs. read_bpb() divides by the cluster size without testing it, so
        // this check has to come first.
        if (ld_word(b + 11) == FF_SS && b[13] && !(b[13] & (b[13] - 1)) && ld_word(b + 14) != 0 &&
            (b[16] == 1 || b[16] == 2))
            return 0;
    }
    return 1;
}

int check_fs(FATFS *fs, LBA_t sect) {
    // Whatever the window held is dropped without being written, because it may stem from an
    // earlier mount or another medium.
    fs->wflag = 0;
    fs->winsect = 0xFFFFFFFF;
    fs->mirror_lo = fs->mirror_hi = 0;
    if (move_window(fs, sect) != FR_OK) return 3;
    return boot_sector_kind(fs->win);
}

// The geometry a boot sector describes, checked for consistency with itself and the device.
struct bpb_geometry {
    DWORD csize, rsv, nfats, nroot, fasize, nfatent;
    // Sectors in front of the data area: reserved area, all FATs and the fixed root directory.
    uint64_t sysect;
    BYTE type;
    DWORD root; // FAT32: root directory cluster
};

FRESULT read_bpb(const BYTE *b, LBA_t bsect, LBA_t dev_count, bpb_geometry *g) {
    DWORD csize = b[13];
    DWORD rsv = ld_word(b + 14);
    DWORD nfats = b[16];
    DWORD nroot = ld_word(b + 17);
    DWORD tsect = ld_word(b + 19);
    // Small volumes have their size in the 16-bit field; 0 there means that the 32-bit field
    // applies. The FAT size works the same way, and its zero 16-bit field also marks the FAT32
    // layout.
    if (tsect == 0) tsect = ld_dword(b + 32);
    DWORD fasize = ld_word(b + 22);
    bool fat32_bpb = fasize == 0;
    if (fat32_bpb) fasize = ld_dword(b + 36);
    // The fixed root must fill whole sectors, 16 entries each.
    if (fasize == 0 || tsect == 0 || nroot % (FF_SS / SZDIRE)) return FR_NO_FILESYSTEM;
    // Calculated in 64 bits, since large values from the boot sector could wrap in 32 bits and
    // then pass the comparison below.
    uint64_t sysect = (uint64_t)rsv + (uint64_t)fasize * nfats + nroot / (FF_SS / SZDIRE);
    if (sysect >= tsect) return FR_NO_FILESYSTEM;
    // A device size of 0 means unknown, and the test is skipped.
    if (dev_count && (uint64_t)bsect + tsect > dev_count) return FR_NO_FILESYSTEM;
    DWORD nclst = (DWORD)((tsect - sysect) / csize);
    if (nclst == 0 || nclst > 0x0FFFFFF5) return FR_NO_FILESYSTEM;
    // The number of clusters alone decides the type, not the text in the boot sector: 4084
    // clusters make FAT12, 4085 make FAT16 and 65525 make FAT32.
    BYTE type = nclst < 4085 ? FS_FAT12 : nclst < 65525 ? FS_FAT16 : FS_FAT32;
    DWORD nfatent = nclst + 2;
    uint64_t need;
    g->root = 0;
    if (type == FS_FAT32) {
        if (!fat32_bpb || nroot != 0 || ld_word(b + 42) != 0) return FR_NO_FILESYSTEM;
        DWORD root = ld_dword(b + 44);
        if (root < 2 || root >= nfatent) return FR_NO_FILESYSTEM;
        g->root = root;
        need = (uint64_t)nfatent * 4;
    } else {
        if (nroot == 0) return FR_NO_FILESYSTEM;
        // FAT12 needs 3 bytes for 2 entries, rounded up.
        need = type == FS_FAT16 ? (uint64_t)nfatent * 2 : ((uint64_t)nfatent * 3 + 1) / 2;
    }
    // The FAT must have room for an entry of each cluster, so that get_fat() and put_fat() stay
    // inside it for any number below n_fatent. FAT16 with 10000 clusters needs 10002 * 2 = 20004
    // bytes, which is 40 sectors.
    if ((need + FF_SS - 1) / FF_SS > fasize) return FR_NO_FILESYSTEM;
    *g = {csize, rsv, nfats, nroot, fasize, nfatent, sysect, type, g->root};
    return FR_OK;
}

FRESULT mount_volume(FATFS *fs, LBA_t bsect, LBA_t dev_count) {
    // The window must hold the boot sector on entry. The values are copied into g, because looking
    // at the FSInfo sector further down replaces the window.
    const BYTE *b = fs->win;
    bpb_geometry g;
    FRESULT res = read_bpb(b, bsect, dev_count, &g);
    if (res != FR_OK) return res;
    DWORD csize = g.csize, rsv = g.rsv, nfats = g.nfats, nroot = g.nroot, fasize = g.fasize;
    DWORD nfatent = g.nfatent, nclst = nfatent - 2;
    uint64_t sysect = g.sysect;
    BYTE type = g.type;
    fs->dirbase = type == FS_FAT32 ? g.root : bsect + rsv + fasize * nfats;
    // Stays 0 until all fields are set, so a volume that is only partly filled in does not count
    // as mounted.
    fs->fs_type = 0;
    fs->csize = (WORD)csize;
    fs->n_fats = (BYTE)nfats;
    fs->n_rootdir = (WORD)nroot;
    fs->n_fatent = nfatent;
    fs->fsize = fasize;
    fs->volbase = bsect;
    fs->fatbase = bsect + rsv;
    fs->database = (LBA_t)(bsect + sysect);
    // Both hints start as unknown; the first f_getfree() counts, and create_chain() begins at
    // cluster 2.
    fs->last_clst = fs->free_clst = 0xFFFFFFFF;
    fs->fsi_flag = 0x80;
    fs->fsi_sect = 0;
    if (type == FS_FAT32) {
        DWORD fsi = ld_word(b + 48);
        // FSInfo must lie in the reserved area behind the boot sector. If it is missing,
        // unreadable or unsigned, the mount still succeeds, merely without its hints.
        if (fsi >= 1 && fsi < rsv && move_window(fs, bsect + fsi) == FR_OK) {
            const BYTE *w = fs->win;
            if (ld_dword(w) == 0x41615252 && ld_dword(w + 484) == 0x61417272 && ld_dword(w + 508) == 0xAA550000) {
                fs->fsi_sect = bsect + fsi;
                fs->fsi_flag = 0;
                DWORD fr = ld_dword(w + 488), nx = ld_dword(w + 492);
                // The stored numbers are only hints, so each is taken over just when it is in
                // range; otherwise it remains unknown.
                if (fr <= nclst) fs->free_clst = fr;
                if (nx >= 2 && nx < nfatent) fs->last_clst = nx;
            }
        }
    }
    fs->fs_type = type;
    fs->cdir = 0;
    // Skips 0 when the counter wraps, so a mounted volume has a nonzero id.
    if (++mount_counter == 0) mount_counter = 1;
    fs->id = mount_counter;
    return FR_OK;
}

// Initialises the device and finds the volume's boot sector.
FRESULT find_volume(FATFS *fs, LBA_t *bsect, LBA_t *dev_count) {
    if (!fs || !fs->ops) return FR_INVALID_DRIVE;
    fs->fs_type = 0;
    if (fs->ops->initialize(fs->drv) & STA_NOINIT) return FR_NOT_READY;
    WORD ss = FF_SS;
    // A device that does not answer this request is assumed to have 512-byte sectors; one that
    // reports another size is refused.
    if (fs->ops->ioctl(fs->drv, GET_SECTOR_SIZE, &ss) == RES_OK && ss != FF_SS) return FR_NO_FILESYSTEM;
    LBA_t cnt = 0;
    if (fs->ops->ioctl(fs->drv, GET_SECTOR_COUNT, &cnt) != RES_OK) cnt = 0;
    *dev_count = cnt;
    if (fs->part > 4) return FR_INVALID_DRIVE;
    int fmt = check_fs(fs, 0);
    if (fmt == 3) return FR_DISK_ERR;
    // Partition 0 means "find it": a volume that begins at sector 0 is taken first, and otherwise
    // the partition table is searched.
    if (fs->part == 0 && fmt == 0) {
        *bsect = 0;
        return FR_OK;
    }
    if (fmt == 2 && fs->part == 0) return FR_NO_FILESYSTEM;
    if (fmt == 2) return FR_NO_FILESYSTEM;
    // A partition table: the named entry, or the first that holds a volume.
    for (UINT i = fs->part ? fs->part - 1 : 0; i < 4; i++) {
        // check_fs() on the previous entry has replaced the window, so the table is loaded again
        // for each round.
        if (move_window(fs, 0) != FR_OK) return FR_DISK_ERR;
        // The table starts at byte 446 with 16 bytes per entry; partition 2 is at 462. Byte 4 is
        // the type, 0 for an unused entry, and the start sector is at byte 8.
        const BYTE *pe = fs->win + 446 + i * 16;
        LBA_t lba = ld_dword(pe + 8);
        if (pe[4] != 0 && lba != 0 && check_fs(fs, lba) == 0) {
            *bsect = lba;
            return FR_OK;
        }
        // A partition that was asked for by number is not replaced by another one.
        if (fs->part) break;
    }
    return FR_NO_FILESYSTEM;
}

} // namespace

// ---- volume API ----------------------------------------------------------

static FRESULT f_mount_unlocked(FATFS *fs) {
    VolumeHold hold(fs);
    LBA_t bsect = 0, cnt = 0;
    FRESULT res = find_volume(fs, &bsect, &cnt);
    if (res != FR_OK) return res;
    fs->wflag = 0;
    // mount_volume() reads the geometry out of the window, so the boot sector must be in it.
    if (move_window(fs, bsect) != FR_OK) return FR_DISK_ERR;
    return mount_volume(fs, bsect, cnt);
}

// Applies the tests of a mount to a sector in memory, without a device. The order matters, since
// read_bpb() needs the cluster size checked by boot_sector_kind(). A volume_sectors of 0 leaves
// out the size test.
bool f_boot_sector_valid(const BYTE *sector, LBA_t volume_sectors) {
    bpb_geometry g;
    return boot_sector_kind(sector) == 0 && read_bpb(sector, 0, volume_sectors, &g) == FR_OK;
}

// The first FAT begins right behind the reserved area, so the reserved sector count is also its
// offset from the boot sector.
LBA_t f_boot_sector_fat_start(const BYTE *sector) { return ld_word(sector + 14); }

static FRESULT f_umount_unlocked(FATFS *fs) {
    VolumeHold hold(fs);
    if (!fs) return FR_INVALID_DRIVE;
    FRESULT res = FR_OK;
    // The volume is unmounted even if this fails; the result tells the caller that some changes
    // may not have reached the device.
    if (fs->fs_type && fs->ops) res = sync_fs(fs);
    fs->fs_type = 0;
    fs->wflag = 0;
    // Forgetting the window makes the next mount read from the device again, which may hold
    // another medium by then.
    fs->winsect = 0xFFFFFFFF;
    fs->mirror_lo = fs->mirror_hi = 0;
    return res;
}

// ---- files ---------------------------------------------------------------

static FRESULT f_open_unlocked(FATFS *fs, FIL *fp, const char *path, BYTE mode) {
    VolumeHold hold(fs);
    if (!fp) return FR_INVALID_OBJECT;
    // Cleared first, so that after a failed open the object is refused by validate() instead of
    // being used with leftover fields.
    fp->obj.fs = nullptr;
    FRESULT res = check_volume(fs);
    if (res != FR_OK) return res;
    mode &= FA_READ | FA_WRITE | FA_CREATE_ALWAYS | FA_CREATE_NEW | FA_OPEN_ALWAYS | FA_OPEN_APPEND;
    if (mode & (FA_WRITE | FA_CREATE_ALWAYS | FA_CREATE_NEW | FA_OPEN_ALWAYS)) {
        res = check_writable(fs);
        if (res != FR_OK) return res;
    }
    DIR dj;
    res = follow_path(fs, &dj, path);
    // The root, "." and ".." name a directory without an entry of its own, so they cannot be
    // opened as a file.
    if (res == FR_OK && (fs->sfnbuf[11] & NS_NONAME)) res = FR_INVALID_NAME;
    DWORD tm = get_fattime();
    if (mode & (FA_CREATE_ALWAYS | FA_OPEN_ALWAYS | FA_CREATE_NEW)) {
        if (res == FR_NO_FILE) {
            // On success the window is on the new, zeroed entry, so the attribute and times can be
            // set directly.
            res = dir_register(&dj, 0xFFFFFFFF);
            if (res != FR_OK) return res;
            BYTE *dir = dir_entry(&dj);
            dir[DIR_Attr] = AM_ARC;
            set_times(dir, tm, true);
            fs->wflag = 1;
            // From here on a file just created is treated like one emptied on opening: FA_MODIFIED
            // gets set below and the close stores the entry even if nothing was written.
            mode |= FA_CREATE_ALWAYS;
        } else if (res == FR_OK) {
            BYTE *dir = dir_entry(&dj);
            if (dir[DIR_Attr] & (AM_RDO | AM_DIR)) return FR_DENIED;
            if (mode & FA_CREATE_NEW) return FR_EXIST;
            if (mode & FA_CREATE_ALWAYS) {
                DWORD cl = ld_clust(fs, dir);
                set_times(dir, tm, true);
                dir[DIR_Attr] = AM_ARC;
                // The entry lets go of its chain before the clusters are freed, so it does not
                // refer to clusters that may be given to another file.
                st_clust(fs, dir, 0);
                st_dword(dir + DIR_FileSize, 0);
                fs->wflag = 1;
                if (cl != 0) {
                    LBA_t ds = dj.sect;
                    res = remove_chain(fs, cl, 0);
                    // A broken old chain does not stop the file from being replaced: the entry no
                    // longer uses it, so FR_INT_ERR is let through.
                    if (res != FR_OK && res != FR_INT_ERR) return res;
                    // create_chain() starts one behind this hint, so the new content begins at the
                    // cluster where the old content began, if that is free.
                    fs->last_clst = cl - 1;
                    // Freeing the chain moved the window through the FAT; the code below reads the
                    // entry again and needs its sector back.
                    res = move_window(fs, ds);
                    if (res != FR_OK) return res;
                }
            }
        } else {
            return res;
        }
    } else {
        if (res != FR_OK) return res;
        const BYTE *dir = dir_entry(&dj);
        if (dir[DIR_Attr] & AM_DIR) return FR_NO_FILE;
        if ((mode & FA_WRITE) && (dir[DIR_Attr] & AM_RDO)) return FR_DENIED;
    }
    const BYTE *dir = dir_entry(&dj);
    fp->obj.fs = fs;
    fp->obj.id = fs->id;
    fp->obj.attr = dir[DIR_Attr];
    fp->obj.stat = 0;
    fp->obj.sclust = ld_clust(fs, dir);
    fp->obj.objsize = ld_dword(dir + DIR_FileSize);
    // f_sync() finds the entry again by this sector and offset, without another path walk. Start
    // cluster and size are kept in memory until then.
    fp->dir_sect = dj.sect;
    fp->dir_ofs = dj.dptr % FF_SS;
    fp->flag = (BYTE)((mode & (FA_READ | FA_WRITE)) | ((mode & FA_CREATE_ALWAYS) ? FA_MODIFIED : 0));
    fp->err = 0;
    fp->fptr = 0;
    fp->clust = 0;
    fp->sect = 0;
    fp->cltbl = nullptr;
    fp->cltbl_built = nullptr;
    // Start cluster 0 is right for an empty file only; with a size above 0 there would be no data
    // to read.
    if (fp->obj.sclust == 1 || fp->obj.sclust >= fs->n_fatent || (fp->obj.sclust == 0 && fp->obj.objsize)) {
        // The entry's chain start is impossible: the file is unusable, not the volume.
        fp->obj.fs = nullptr;
        return FR_INT_ERR;
    }
    if ((mode & FA_OPEN_APPEND) == FA_OPEN_APPEND && fp->obj.objsize) {
        res = f_lseek(fp, fp->obj.objsize);
        if (res != FR_OK) {
            fp->obj.fs = nullptr;
            return res;
        }
    }
    return FR_OK;
}

namespace {

// The map is trusted only after f_lseek(CREATE_LINKMAP) filled this very
// table: a measuring table or one swapped in later is never read as a map.
bool has_map(const FIL *fp) { return fp->cltbl && fp->cltbl == fp->cltbl_built; }

// Keeps the caller's table attached but stops its use, so that clusters are looked up in the FAT
// again.
void drop_map(FIL *fp) { fp->cltbl_built = nullptr; }

FRESULT abort_file(FIL *fp, FRESULT res) {
    // The error sticks to the file: later reads, writes, seeks and syncs return it at once,
    // because position and cluster may no longer fit together. Opening the file again clears it.
    fp->err = (BYTE)res;
    return res;
}

// Cluster holding byte offset ofs through the fast-seek map (0: not mapped).
DWORD clmt_clust(const FIL *fp, FSIZE_t ofs) {
    // Behind the size word the table holds pairs of run length and first cluster, ended by a 0. In
    // {6, 3, 10, 2, 20, 0}, cluster index 4 lies beyond the first run of 3, leaving 1, and so is
    // cluster 21.
    const DWORD *tbl = fp->cltbl + 1;
    DWORD cl = ofs / FF_SS / fp->obj.fs->csize;
    // Limits the walk to the words that the table claims to have, so a missing end mark does not
    // lead past it.
    DWORD left = fp->cltbl[0] > 1 ? fp->cltbl[0] - 1 : 0;
    while (left >= 2) {
        DWORD ncl = tbl[0];
        if (ncl == 0) return 0;
        if (cl < ncl) return tbl[1] + cl;
        cl -= ncl;
        tbl += 2;
        left -= 2;
    }
    return 0;
}

// Cluster index idx of the file's chain (following from a known point).
FRESULT file_cluster(FIL *fp, DWORD idx, DWORD *out) {
    FATFS *fs = fp->obj.fs;
    if (has_map(fp)) {
        DWORD c = clmt_clust(fp, (FSIZE_t)idx * fs->csize * FF_SS);
        if (c < 2 || c >= fs->n_fatent) return FR_INT_ERR;
        *out = c;
        return FR_OK;
    }
    DWORD cl = fp->obj.sclust, from = 0;
    DWORD bcs = (DWORD)fs->csize * FF_SS;
    // fp->clust is the cluster of the byte before fptr, hence the -1: with 2048-byte clusters and
    // fptr 2048 it is still cluster index 0. A target at or behind this point continues from here;
    // a target before it starts over, since chains run forward only.
    if (fp->fptr > 0 && fp->clust >= 2) {
        DWORD cur = (fp->fptr - 1) / bcs;
        if (cur <= idx) {
            cl = fp->clust;
            from = cur;
        }
    }
    if (cl < 2 || cl >= fs->n_fatent) return FR_INT_ERR;
    for (DWORD i = from; i < idx; i++) {
        cl = get_fat(fs, cl);
        if (cl == 0xFFFFFFFF) return FR_DISK_ERR;
        if (cl < 2 || cl >= fs->n_fatent) return FR_INT_ERR;
    }
    *out = cl;
    return FR_OK;
}

// Writes btw bytes from buff (null: zeros) at the file position.
FRESULT write_data(FIL *fp, const BYTE *buff, UINT btw, UINT *bw) {
    FATFS *fs = fp->obj.fs;
    *bw = 0;
    // If position plus length would wrap, the length is cut so that the file ends at 0xFFFFFFFF at
    // most. The caller sees this as a short count.
    if ((FSIZE_t)(fp->fptr + btw) < fp->fptr) btw = (UINT)(0xFFFFFFFF - fp->fptr);
    DWORD bcs = (DWORD)fs->csize * FF_SS;
    while (btw > 0) {
        if (fp->fptr % bcs == 0) {
            DWORD clst;
            if (fp->fptr == 0) {
                clst = fp->obj.sclust;
                if (clst == 0) clst = create_chain(fs, 0);
            } else {
                // Returns the next cluster when the file is being overwritten and allocates one at
                // its end.
                clst = create_chain(fs, fp->clust);
            }
            // A full volume is not an error at this level: the result is FR_OK with *bw below the
            // request, and callers have to compare.
            if (clst == 0) break; // the volume is full
            if (clst == 1) return abort_file(fp, FR_INT_ERR);
            if (clst == 0xFFFFFFFF) return abort_file(fp, FR_DISK_ERR);
            // The first cluster is noted in memory; the directory entry learns of it at the next
            // f_sync().
            if (fp->obj.sclust == 0) fp->obj.sclust = clst;
            fp->clust = clst;
            drop_map(fp); // a map may not cover what is added now
        } else if (fp->clust < 2) {
            return abort_file(fp, FR_INT_ERR);
        }
        LBA_t sect = clst2sect(fs, fp->clust);
        if (sect == 0) return abort_file(fp, FR_INT_ERR);
        sect += (fp->fptr / FF_SS) % fs->csize;
        UINT ofs = fp->fptr % FF_SS;
        // Each round stays within one sector: 700 bytes at position 300 are written as 212 and
        // then 488.
        UINT n = FF_SS - ofs;
        if (n > btw) n = btw;
        FRESULT res;
        if (ofs == 0 && (n == FF_SS || fp->fptr + n >= fp->obj.objsize))
            res = claim_window(fs, sect); // nothing of the old sector survives
        else
            res = move_window(fs, sect);
        if (res != FR_OK) return abort_file(fp, res);
        // The part of the sector behind the new end is zeroed, since claim_window() left another
        // sector's bytes in the buffer.
        if (ofs == 0 && n < FF_SS && fp->fptr + n >= fp->obj.objsize) memset(fs->win + n, 0, FF_SS - n);
        if (buff) {
            memcpy(fs->win + ofs, buff, n);
            buff += n;
        } else {
            memset(fs->win + ofs, 0, n);
        }
        fs->wflag = 1;
        fp->fptr += n;
        *bw += n;
        btw -= n;
        if (fp->fptr > fp->obj.objsize) fp->obj.objsize = fp->fptr;
        fp->flag |= FA_MODIFIED;
    }
    return FR_OK;
}

} // namespace

static FRESULT f_read_unlocked(FIL *fp, void *buff, UINT btr, UINT *br) {
    VolumeHold hold(fp ? fp->obj.fs : nullptr);
    UINT dummy;
    if (!br) br = &dummy;
    *br = 0;
    FRESULT res = validate(fp ? &fp->obj : nullptr);
    if (res != FR_OK) return res;
    if (fp->err) return (FRESULT)fp->err;
    if (!(fp->flag & FA_READ)) return FR_DENIED;
    FATFS *fs = fp->obj.fs;
    BYTE *rbuff = (BYTE *)buff;
    // The request is cut to what is left of the file, so reading at the end gives FR_OK with a
    // count of 0.
    FSIZE_t remain = fp->obj.objsize - fp->fptr;
    if (fp->fptr > fp->obj.objsize) remain = 0;
    if (btr > remain) btr = (UINT)remain;
    DWORD bcs = (DWORD)fs->csize * FF_SS;
    while (btr > 0) {
        if (fp->fptr % bcs == 0) {
            DWORD clst;
            if (fp->fptr == 0) {
                clst = fp->obj.sclust;
            } else if (has_map(fp)) {
                clst = clmt_clust(fp, fp->fptr);
            } else {
                // At a cluster boundary fp->clust is still the cluster just finished, and its FAT
                // entry names the next one.
                clst = get_fat(fs, fp->clust);
            }
            if (clst == 0xFFFFFFFF) return abort_file(fp, FR_DISK_ERR);
            // The end of the chain shows up here too: the size promised more data than the chain
            // holds, which is reported as damage.
            if (clst < 2 || clst >= fs->n_fatent) return abort_file(fp, FR_INT_ERR);
            fp->clust = clst;
        }
        LBA_t sect = clst2sect(fs, fp->clust);
        if (sect == 0) return abort_file(fp, FR_INT_ERR);
        UINT csect = (fp->fptr / FF_SS) % fs->csize;
        sect += csect;
        UINT ofs = fp->fptr % FF_SS;
        UINT n;
        // Whole sectors go straight into the caller's buffer, with one device call up to the end
        // of the cluster at most. With 8 sectors per cluster, starting at sector 6, a request for
        // 8 sectors is cut to 2.
        if (ofs == 0 && btr >= FF_SS) {
            UINT cc = btr / FF_SS;
            if (csect + cc > fs->csize) cc = fs->csize - csect;
            if (fs->ops->read(fs->drv, rbuff, sect, cc) != RES_OK) return abort_file(fp, FR_DISK_ERR);
            // The device copy of a dirty window sector is out of date, so the newer one is laid
            // over it. The unsigned difference is huge when the window lies before the range, so
            // the single comparison checks both ends.
            if (fs->wflag && fs->winsect - sect < cc) memcpy(rbuff + (fs->winsect - sect) * FF_SS, fs->win, FF_SS);
            n = cc * FF_SS;
            // Keep fp->clust on the cluster of the last byte read.
        } else {
            res = move_window(fs, sect);
            if (res != FR_OK) return abort_file(fp, res);
            n = FF_SS - ofs;
            if (n > btr) n = btr;
            memcpy(rbuff, fs->win + ofs, n);
        }
        rbuff += n;
        fp->fptr += n;
        *br += n;
        btr -= n;
    }
    return FR_OK;
}

static FRESULT f_write_unlocked(FIL *fp, const void *buff, UINT btw, UINT *bw) {
    VolumeHold hold(fp ? fp->obj.fs : nullptr);
    UINT dummy;
    if (!bw) bw = &dummy;
    *bw = 0;
    FRESULT res = validate(fp ? &fp->obj : nullptr);
    if (res != FR_OK) return res;
    if (fp->err) return (FRESULT)fp->err;
    if (!(fp->flag & FA_WRITE)) return FR_DENIED;
    res = check_writable(fp->obj.fs);
    if (res != FR_OK) return res;
    // Must be refused here, because write_data() takes a null buffer as an order to write zeros.
    if (!buff && btw) return FR_INVALID_PARAMETER;
    return write_data(fp, (const BYTE *)buff, btw, bw);
}

static FRESULT f_sync_unlocked(FIL *fp) {
    VolumeHold hold(fp ? fp->obj.fs : nullptr);
    FRESULT res = validate(fp ? &fp->obj : nullptr);
    if (res != FR_OK) return res;
    if (fp->err) return (FRESULT)fp->err;
    if (!(fp->flag & FA_MODIFIED)) return FR_OK;
    FATFS *fs = fp->obj.fs;
    // This also writes back the last data sector if it is still in the window, so the data goes
    // out before the entry that describes it.
    res = move_window(fs, fp->dir_sect);
    if (res != FR_OK) return res;
    BYTE *dir = fs->win + fp->dir_ofs;
    dir[DIR_Attr] |= AM_ARC;
    st_clust(fs, dir, fp->obj.sclust);
    st_dword(dir + DIR_FileSize, fp->obj.objsize);
    set_times(dir, get_fattime(), false);
    fs->wflag = 1;
    res = sync_fs(fs);
    // The mark is removed only after everything succeeded, so a failed sync can be repeated.
    if (res == FR_OK) fp->flag &= (BYTE)~FA_MODIFIED;
    return res;
}

static FRESULT f_close_unlocked(FIL *fp) {
    VolumeHold hold(fp ? fp->obj.fs : nullptr);
    FRESULT res = validate(fp ? &fp->obj : nullptr);
    if (res != FR_OK) return res;
    res = (fp->flag & FA_MODIFIED) ? f_sync(fp) : FR_OK;
    // If the sync failed without a lasting file error, the file stays open and closing can be
    // tried again. With a lasting error a retry would not help, so the file is released and the
    // error returned.
    if (res == FR_OK || fp->err) {
        fp->obj.fs = nullptr;
        if (fp->err && res == FR_OK) res = (FRESULT)fp->err;
    }
    return res;
}

static FRESULT f_lseek_unlocked(FIL *fp, FSIZE_t ofs) {
    VolumeHold hold(fp ? fp->obj.fs : nullptr);
    FRESULT res = validate(fp ? &fp->obj : nullptr);
    if (res != FR_OK) return res;
    if (fp->err) return (FRESULT)fp->err;
    FATFS *fs = fp->obj.fs;
    if (ofs == CREATE_LINKMAP) {
        if (!fp->cltbl) return FR_INVALID_PARAMETER;
        // The old map is invalid from here on, because the same table is overwritten below.
        drop_map(fp);
        DWORD *tbl = fp->cltbl + 1;
        DWORD maxsize = fp->cltbl[0];
        // Two words are needed in any case: the size in front and the closing 0. An empty file
        // thus gets a valid map of 2 words.
        DWORD ulen = 2;
        DWORD cl = fp->obj.sclust;
        if (cl != 0) {
            DWORD steps = 0;
            do {
                DWORD pcl = cl, ncl = 0;
                // Gathers clusters that follow one another into one run. The chain 5, 6, 7, 12
                // becomes {6, 3, 5, 1, 12, 0}: three clusters from 5 and one from 12.
                do {
                    pcl = cl;
                    ncl++;
                    if (++steps > fs->n_fatent) return abort_file(fp, FR_INT_ERR);
                    cl = get_fat(fs, cl);
                    if (cl == 0xFFFFFFFF) return abort_file(fp, FR_DISK_ERR);
                    if (cl < 2) return abort_file(fp, FR_INT_ERR);
                } while (cl == pcl + 1);
                ulen += 2;
                // When the table is too small the walk goes on without storing, so that ulen ends
                // as the full size needed.
                if (ulen <= maxsize) {
                    *tbl++ = ncl;
                    *tbl++ = pcl - ncl + 1;
                }
            } while (cl < fs->n_fatent);
        }
        if (ulen > maxsize) {
            // Reports the size needed, so a caller can measure with a table of 2 words, allocate
            // the right size and ask again, as add_fast_seek() does.
            fp->cltbl[0] = ulen;
            return FR_NOT_ENOUGH_CORE;
        }
        *tbl = 0;
        // has_map() compares against this pointer, so the map is used from now on, and only while
        // the same table stays attached.
        fp->cltbl_built = fp->cltbl;
        return FR_OK;
    }
    FSIZE_t target = ofs;
    // A file open for reading stops at its end. One open for writing is moved to its end and then
    // lengthened with zeros up to target.
    if (ofs > fp->obj.objsize) {
        if (!(fp->flag & FA_WRITE))
            target = ofs = fp->obj.objsize;
        else
            ofs = fp->obj.objsize; // move to the end, then zero-fill up to target
    }
    if (ofs == 0) {
        fp->fptr = 0;
        fp->clust = 0;
    } else {
        DWORD bcs = (DWORD)fs->csize * FF_SS;
        DWORD cl;
        // Uses the byte before the position, so at an exact cluster boundary fp->clust is the
        // cluster before it, as reading and writing expect.
        res = file_cluster(fp, (ofs - 1) / bcs, &cl);
        if (res != FR_OK) return abort_file(fp, res);
        fp->clust = cl;
        fp->fptr = ofs;
    }
    if (target > ofs) {
        res = check_writable(fs);
        if (res != FR_OK) return res;
        // Refuse up front an extension the free space cannot hold, rather
        // than filling the volume and failing half-way.
        DWORD bcs = (DWORD)fs->csize * FF_SS;
        // Clusters held now and needed later, both rounded up. With 2048-byte clusters, going from
        // 3000 to 10000 bytes means 2 and 5, so 3 free clusters are required.
        DWORD have = (DWORD)(((uint64_t)ofs + bcs - 1) / bcs), need = (DWORD)(((uint64_t)target + bcs - 1) / bcs);
        DWORD nfree;
        res = f_getfree(fs, &nfree);
        // A refusal here does not mark the file as failed; it stays usable, positioned at its old
        // end.
        if (res != FR_OK) return res;
        if (need - have > nfree) return FR_DENIED;
        UINT bw;
        res = write_data(fp, nullptr, target - ofs, &bw);
        if (res != FR_OK) return res;
        if (bw < target - ofs) return FR_DENIED; // the volume filled up
    }
    return FR_OK;
}

static FRESULT f_truncate_unlocked(FIL *fp) {
    VolumeHold hold(fp ? fp->obj.fs : nullptr);
    FRESULT res = validate(fp ? &fp->obj : nullptr);
    if (res != FR_OK) return res;
    if (fp->err) return (FRESULT)fp->err;
    if (!(fp->flag & FA_WRITE)) return FR_DENIED;
    FATFS *fs = fp->obj.fs;
    res = check_writable(fs);
    if (res != FR_OK) return res;
    // Truncation can only shorten a file; at or past the end there is nothing to cut.
    if (fp->fptr >= fp->obj.objsize) return FR_OK;
    if (fp->fptr == 0) {
        if (fp->obj.sclust) res = remove_chain(fs, fp->obj.sclust, 0);
        fp->obj.sclust = 0;
    } else {
        // fp->clust holds the last byte that is kept, so the tail begins at its successor and
        // fp->clust becomes the new end of the chain. If it already is the end, nothing has to be
        // freed.
        DWORD ncl = get_fat(fs, fp->clust);
        if (ncl == 0xFFFFFFFF)
            res = FR_DISK_ERR;
        else if (ncl < 2)
            res = FR_INT_ERR;
        else if (ncl < fs->n_fatent)
            res = remove_chain(fs, ncl, fp->clust);
    }
    if (res != FR_OK) return abort_file(fp, res);
    // The new size is in memory so far; FA_MODIFIED makes the next sync or close write it to the
    // entry.
    fp->obj.objsize = fp->fptr;
    fp->flag |= FA_MODIFIED;
    drop_map(fp);
    return FR_OK;
}

// ---- directories ---------------------------------------------------------

static FRESULT f_opendir_unlocked(FATFS *fs, DIR *dp, const char *path) {
    VolumeHold hold(fs);
    if (!dp) return FR_INVALID_OBJECT;
    FRESULT res = check_volume(fs);
    if (res != FR_OK) {
        dp->obj.fs = nullptr;
        return res;
    }
    res = follow_path(fs, dp, path);
    // With NS_NONAME the walk already stands on the directory meant; otherwise dp is on an entry
    // in its parent and has to be redirected to the directory's own cluster.
    if (res == FR_OK && !(fs->sfnbuf[11] & NS_NONAME)) {
        const BYTE *dir = dir_entry(dp);
        if (!(dir[DIR_Attr] & AM_DIR)) {
            res = FR_NO_PATH;
        } else {
            DWORD cl = ld_clust(fs, dir);
            if (cl < 2 || cl >= fs->n_fatent)
                res = FR_INT_ERR;
            else
                dp->obj.sclust = cl;
        }
    }
    if (res == FR_OK) {
        dp->obj.attr = AM_DIR;
        dp->obj.objsize = 0;
        res = dir_sdi(dp, 0);
    }
    // A missing directory is reported as a missing path, even if it was the last component.
    if (res == FR_NO_FILE) res = FR_NO_PATH;
    if (res != FR_OK) dp->obj.fs = nullptr;
    return res;
}

static FRESULT f_readdir_unlocked(DIR *dp, FILINFO *fno) {
    VolumeHold hold(dp ? dp->obj.fs : nullptr);
    FRESULT res = validate(dp ? &dp->obj : nullptr);
    if (res != FR_OK) return res;
    // A null fno rewinds the directory to its first entry.
    if (!fno) return dir_sdi(dp, 0);
    res = dir_read(dp, false);
    // The end is reported as FR_OK with an empty name, so a listing loop has to test fname and not
    // just the result.
    if (res == FR_NO_FILE) {
        fno->fname[0] = 0;
        fno->altname[0] = 0;
        return FR_OK;
    }
    if (res != FR_OK) return res;
    get_fileinfo(dp, fno);
    // Steps past the entry just reported, after its details were copied out of the window, so the
    // next call goes on behind it.
    res = dir_next(dp, false);
    if (res == FR_NO_FILE) res = FR_OK;
    return res;
}

static FRESULT f_closedir_unlocked(DIR *dp) {
    VolumeHold hold(dp ? dp->obj.fs : nullptr);
    FRESULT res = validate(dp ? &dp->obj : nullptr);
    if (res != FR_OK) return res;
    // Nothing needs writing for a directory; clearing fs makes later calls on it fail in
    // validate().
    dp->obj.fs = nullptr;
    return FR_OK;
}

static FRESULT f_stat_unlocked(FATFS *fs, const char *path, FILINFO *fno) {
    VolumeHold hold(fs);
    FRESULT res = check_volume(fs);
    if (res != FR_OK) return res;
    DIR dj;
    res = follow_path(fs, &dj, path);
    if (res != FR_OK) return res;
    // The root has no directory entry, so there are no times or attributes to report for it; the
    // same goes for a path that ends in a dot name.
    if (fs->sfnbuf[11] & NS_NONAME) return FR_INVALID_NAME;
    if (fno) get_fileinfo(&dj, fno);
    return FR_OK;
}

namespace {

// Finds an existing entry for a changing operation.
FRESULT find_entry(FATFS *fs, DIR *dj, const char *path) {
    FRESULT res = check_volume(fs);
    if (res != FR_OK) return res;
    res = check_writable(fs);
    if (res != FR_OK) return res;
    res = follow_path(fs, dj, path);
    if (res == FR_OK && (fs->sfnbuf[11] & NS_NONAME)) res = FR_INVALID_NAME;
    return res;
}

// Is cl on the path from dir cluster start up to the root?
FRESULT is_ancestor(FATFS *fs, DWORD cl, DWORD start, bool *yes) {
    *yes = false;
    // The walk starts with start itself, so a directory counts as its own ancestor. The depth
    // limit ends it when ".." entries form a loop.
    for (UINT depth = 0; depth < MAX_DEPTH; depth++) {
        if (start == cl) {
            *yes = true;
            return FR_OK;
        }
        if (start == 0) return FR_OK;
        FRESULT res = parent_of(fs, start, &start);
        if (res != FR_OK) return res;
    }
    return FR_INT_ERR;
}

} // namespace

static FRESULT f_unlink_unlocked(FATFS *fs, const char *path) {
    VolumeHold hold(fs);
    DIR dj;
    FRESULT res = find_entry(fs, &dj, path);
    if (res != FR_OK) return res;
    const BYTE *dir = dir_entry(&dj);
    if (dir[DIR_Attr] & AM_RDO) return FR_DENIED;
    DWORD cl = ld_clust(fs, dir);
    // 0 is accepted, as an empty file has no cluster. The directory case below insists on a real
    // one.
    if (cl == 1 || cl >= fs->n_fatent) return FR_INT_ERR;
    if (dir[DIR_Attr] & AM_DIR) {
        if (cl < 2) return FR_INT_ERR;
        bool holds_cwd;
        res = is_ancestor(fs, cl, fs->cdir, &holds_cwd);
        if (res != FR_OK) return res;
        if (holds_cwd) return FR_DENIED; // the current directory or one of its parents
        DIR sd;
        sd.obj.fs = fs;
        sd.obj.sclust = cl;
        res = dir_sdi(&sd, 0);
        if (res != FR_OK) return res;
        // dir_read() passes over "." and "..", so any entry that it returns is real content.
        res = dir_read(&sd, false);
        if (res == FR_OK) return FR_DENIED; // not empty
        if (res != FR_NO_FILE) return res;
        // A label-like entry inside a directory counts as content too.
        res = dir_sdi(&sd, 0);
        if (res != FR_OK) return res;
        res = dir_read(&sd, true);
        if (res == FR_OK) return FR_DENIED;
        if (res != FR_NO_FILE) return res;
        res = dir_sdi(&dj, dj.dptr); // the window moved; come back to the entry
        if (res != FR_OK) return res;
    }
    // The entry goes before the clusters are freed. If the second step fails, space stays marked
    // as used, but no entry points into free clusters.
    res = dir_remove(&dj);
    if (res == FR_OK && cl != 0) res = remove_chain(fs, cl, 0);
    if (res == FR_OK) res = sync_fs(fs);
    return res;
}

static FRESULT f_mkdir_unlocked(FATFS *fs, const char *path) {
    VolumeHold hold(fs);
    FRESULT res = check_volume(fs);
    if (res != FR_OK) return res;
    res = check_writable(fs);
    if (res != FR_OK) return res;
    DIR dj;
    res = follow_path(fs, &dj, path);
    if (res == FR_OK) return FR_EXIST;
    if (res != FR_NO_FILE) return res;
    if (fs->sfnbuf[11] & NS_DOT) return FR_INVALID_NAME;
    // The cluster is taken and filled before the directory gets a name, so no entry leads to a
    // directory without its dot entries.
    DWORD dcl = create_chain(fs, 0);
    if (dcl == 0) return FR_DENIED;
    if (dcl == 1) return FR_INT_ERR;
    if (dcl == 0xFFFFFFFF) return FR_DISK_ERR;
    DWORD tm = get_fattime();
    res = dir_clear(fs, dcl);
    if (res == FR_OK) {
        BYTE *d = fs->win; // the first sector of the new cluster, zeroed
        memset(d, ' ', 11);
        d[0] = '.';
        d[DIR_Attr] = AM_DIR;
        set_times(d, tm, true);
        st_clust(fs, d, dcl);
        // The second entry starts as a copy of "." and then gets its second dot and the parent's
        // cluster. That is 0 when the parent is the root, also on FAT32.
        memcpy(d + SZDIRE, d, SZDIRE);
        d[SZDIRE + 1] = '.';
        st_clust(fs, d + SZDIRE, dj.obj.sclust);
        fs->wflag = 1;
        res = dir_register(&dj, 0xFFFFFFFF);
    }
    if (res == FR_OK) {
        BYTE *dir = dir_entry(&dj);
        dir[DIR_Attr] = AM_DIR;
        set_times(dir, tm, true);
        st_clust(fs, dir, dcl);
        fs->wflag = 1;
        res = sync_fs(fs);
    } else {
        // Without an entry nothing refers to the new cluster, so it is given back.
        remove_chain(fs, dcl, 0);
    }
    return res;
}

static FRESULT f_rename_unlocked(FATFS *fs, const char *path_old, const char *path_new) {
    VolumeHold hold(fs);
    DIR djo, djn;
    FRESULT res = find_entry(fs, &djo, path_old);
    if (res != FR_OK) return res;
    BYTE ent[SZDIRE];
    // A copy is needed, as the window moves on while the new path is looked up and registered.
    memcpy(ent, dir_entry(&djo), SZDIRE);
    DWORD old_dir = djo.obj.sclust, old_ofs = djo.dptr, old_blk = djo.blk_ofs;
    DWORD obj_cl = ld_clust(fs, ent);
    res = follow_path(fs, &djn, path_new);
    if (res == FR_OK && (fs->sfnbuf[11] & NS_NONAME)) return FR_INVALID_NAME;
    bool same = false;
    if (res == FR_OK) {
        // Same directory and same offset means that the new path leads back to the very entry
        // being renamed, for instance with a change of case. Any other hit is a different file,
        // which is not overwritten.
        if (djn.obj.sclust != old_dir || djn.dptr != old_ofs) return FR_EXIST;
        same = true; // the same entry under another spelling: a plain rename
        // Put the new spelling back into the name buffers (follow_path parsed it).
        res = FR_NO_FILE;
    }
    if (res != FR_NO_FILE) return res;
    if (fs->sfnbuf[11] & NS_DOT) return FR_INVALID_NAME;
    DWORD new_dir = djn.obj.sclust;
    if ((ent[DIR_Attr] & AM_DIR) && new_dir != old_dir) {
        if (obj_cl < 2 || obj_cl >= fs->n_fatent) return FR_INT_ERR;
        bool inside;
        res = is_ancestor(fs, obj_cl, new_dir, &inside);
        if (res != FR_OK) return res;
        if (inside) return FR_INVALID_NAME; // a directory cannot move into itself
    }
    // For such a respelling the old entry still exists at this point, so its short name must not
    // count as taken.
    res = dir_register(&djn, same ? old_ofs : 0xFFFFFFFF);
    if (res != FR_OK) return res;
    BYTE *dir = dir_entry(&djn);
    BYTE nt = dir[DIR_NTres];
    // Takes over everything behind the 11 name bytes: attributes, times, start cluster and size.
    // The case-flag byte is put back afterwards, since it belongs to the new name.
    memcpy(dir + DIR_Attr, ent + DIR_Attr, SZDIRE - DIR_Attr);
    dir[DIR_NTres] = nt;
    if (!(dir[DIR_Attr] & AM_DIR)) dir[DIR_Attr] |= AM_ARC;
    fs->wflag = 1;
    if ((ent[DIR_Attr] & AM_DIR) && new_dir != old_dir) {
        // The moved directory's ".." now names its new parent.
        LBA_t s = clst2sect(fs, obj_cl);
        if (s == 0) return FR_INT_ERR;
        res = move_window(fs, s);
        if (res != FR_OK) return res;
        BYTE *dd = fs->win + SZDIRE;
        if (dd[0] == '.' && dd[1] == '.') {
            st_clust(fs, dd, new_dir);
            fs->wflag = 1;
        }
    }
    // Remove the old entry group.
    djo.obj.fs = fs;
    djo.obj.sclust = old_dir;
    // The old entry is removed after the new one is complete. A failure in between leaves the file
    // under two names instead of none.
    res = dir_sdi(&djo, old_ofs);
    if (res != FR_OK) return res;
    djo.blk_ofs = old_blk;
    res = dir_remove(&djo);
    if (res != FR_OK) return res;
    return sync_fs(fs);
}

static FRESULT f_chdir_unlocked(FATFS *fs, const char *path) {
    VolumeHold hold(fs);
    FRESULT res = check_volume(fs);
    if (res != FR_OK) return res;
    DIR dj;
    res = follow_path(fs, &dj, path);
    if (res != FR_OK) return res == FR_NO_FILE ? FR_NO_PATH : res;
    if (fs->sfnbuf[11] & NS_NONAME) {
        // The current directory is kept as a cluster number, 0 for the root, and not as text;
        // f_getcwd has to work out the path from it.
        fs->cdir = dj.obj.sclust;
        return FR_OK;
    }
    const BYTE *dir = dir_entry(&dj);
    if (!(dir[DIR_Attr] & AM_DIR)) return FR_NO_PATH;
    DWORD cl = ld_clust(fs, dir);
    if (cl < 2 || cl >= fs->n_fatent) return FR_INT_ERR;
    fs->cdir = cl;
    return FR_OK;
}

static FRESULT f_getcwd_unlocked(FATFS *fs, char *buff, UINT len) {
    VolumeHold hold(fs);
    FRESULT res = check_volume(fs);
    if (res != FR_OK) return res;
    if (!buff || len < 2) return FR_NOT_ENOUGH_CORE;
    UINT i = len - 1; // the path is built backwards from the end of buff
    buff[i] = 0;
    DWORD cl = fs->cdir;
    char name[FF_MAX_LFN * 3 + 1];
    for (UINT depth = 0; cl != 0; depth++) {
        if (depth >= MAX_DEPTH) return FR_INT_ERR;
        DWORD pcl;
        // One level per round: the ".." entry gives the parent, and the parent is then searched
        // for the entry whose start cluster is this directory, which yields its name.
        res = parent_of(fs, cl, &pcl);
        if (res != FR_OK) return res;
        DIR dj;
        dj.obj.fs = fs;
        dj.obj.sclust = pcl;
        res = dir_sdi(&dj, 0);
        bool found = false;
        while (res == FR_OK) {
            res = dir_read(&dj, false);
            if (res != FR_OK) break;
            const BYTE *dir = dir_entry(&dj);
            if ((dir[DIR_Attr] & AM_DIR) && ld_clust(fs, dir) == cl) {
                found = true;
                break;
            }
            res = dir_next(&dj, false);
        }
        if (!found) return res == FR_NO_FILE || res == FR_OK ? FR_NO_PATH : res;
        const BYTE *dir = dir_entry(&dj);
        WORD sw[14];
        if (!fs->lfnent[0] || !wname_to_utf8(fs->lfnent, name, sizeof name)) {
            sfn_to_wname(dir, sw);
            wname_to_utf8(sw, name, sizeof name);
        }
        UINT n = strlen(name);
        // Room is needed for the name and the slash in front of it.
        if (n + 1 > i) return FR_NOT_ENOUGH_CORE;
        i -= n;
        memcpy(buff + i, name, n);
        buff[--i] = '/';
        cl = pcl;
    }
    // Nothing was added, so this is the root, shown as "/".
    if (i == len - 1) buff[--i] = '/';
    // Moves the text and its terminator to the front; the areas may overlap. With len 16 and the
    // path /lib/net the text begins at index 7, and 9 bytes are moved.
    memmove(buff, buff + i, len - i);
    return FR_OK;
}

static FRESULT f_getfree_unlocked(FATFS *fs, DWORD *nclst) {
    VolumeHold hold(fs);
    FRESULT res = check_volume(fs);
    if (res != FR_OK) return res;
    // An unknown count is found by reading the whole FAT once, which is slow on a large volume.
    // Afterwards note_free() keeps it up to date.
    if (fs->free_clst > fs->n_fatent - 2) {
        DWORD n = 0;
        for (DWORD c = 2; c < fs->n_fatent; c++) {
            DWORD v = get_fat(fs, c);
            if (v == 0xFFFFFFFF) return FR_DISK_ERR;
            if (v == 0) n++; // anything else (even a reserved value) is in use
        }
        fs->free_clst = n;
        fs->fsi_flag |= 1;
    }
    if (nclst) *nclst = fs->free_clst;
    return FR_OK;
}

namespace {

// Finds the label entry of the root directory (FR_NO_FILE: none).
FRESULT find_label(FATFS *fs, DIR *dj) {
    dj->obj.fs = fs;
    dj->obj.id = fs->id;
    // The label is an entry of the root directory, wherever the current directory is.
    dj->obj.sclust = 0;
    FRESULT res = dir_sdi(dj, 0);
    if (res != FR_OK) return res;
    return dir_read(dj, true);
}

} // namespace

static FRESULT f_getlabel_unlocked(FATFS *fs, char *label, DWORD *vsn) {
    VolumeHold hold(fs);
    FRESULT res = check_volume(fs);
    if (res != FR_OK) return res;
    if (label) {
        DIR dj;
        label[0] = 0;
        res = find_label(fs, &dj);
        if (res == FR_OK) {
            const BYTE *dir = dir_entry(&dj);
            // Labels are padded with spaces on the volume. The caller's buffer must hold 12 bytes,
            // 11 characters and the terminator.
            UINT n = 11;
            while (n > 0 && dir[n - 1] == ' ') n--;
            for (UINT i = 0; i < n; i++) label[i] = (dir[i] >= 0x20 && dir[i] < 0x7F) ? (char)dir[i] : '?';
            label[n] = 0;
        } else if (res != FR_NO_FILE) {
            return res;
        }
    }
    if (vsn) {
        // The serial number is stored in the boot sector, at byte 67 on FAT32 and at 39 on the
        // other types, whose header is shorter.
        res = move_window(fs, fs->volbase);
        if (res != FR_OK) return res;
        *vsn = ld_dword(fs->win + (fs->fs_type == FS_FAT32 ? 67 : 39));
    }
    return FR_OK;
}

static FRESULT f_setlabel_unlocked(FATFS *fs, const char *label) {
    VolumeHold hold(fs);
    FRESULT res = check_volume(fs);
    if (res != FR_OK) return res;
    res = check_writable(fs);
    if (res != FR_OK) return res;
    if (!label) return FR_INVALID_NAME;
    BYTE name[11];
    memset(name, ' ', 11);
    UINT n = 0;
    for (const char *p = label; *p; p++) {
        BYTE c = (BYTE)*p;
        if (c >= 'a' && c <= 'z') c -= 0x20;
        // Labels are plain ASCII in upper case. Unlike in file names the dot is refused as well,
        // since there is no split into body and extension.
        if (c < 0x20 || c >= 0x7F || strchr("\"*+,./:;<=>?[\\]|", c)) return FR_INVALID_NAME;
        if (n >= 11) return FR_INVALID_NAME;
        name[n++] = c;
    }
    while (n > 0 && name[n - 1] == ' ') n--;
    if (n > 0 && name[0] == ' ') return FR_INVALID_NAME;
    DIR dj;
    res = find_label(fs, &dj);
    if (res == FR_OK) {
        BYTE *dir = dir_entry(&dj);
        // An empty label, or one of spaces alone, removes the existing entry.
        if (n == 0) {
            dir[DIR_Name] = DDEM;
        } else {
            memcpy(dir, name, 11);
            set_times(dir, get_fattime(), false);
        }
        fs->wflag = 1;
    } else if (res == FR_NO_FILE) {
        if (n > 0) {
            // The search changed dj, so it is aimed at the root again before a free entry is
            // looked for.
            dj.obj.sclust = 0;
            res = dir_alloc(&dj, 1);
            if (res != FR_OK) return res;
            res = move_window(fs, dj.sect);
            if (res != FR_OK) return res;
            BYTE *dir = dir_entry(&dj);
            memset(dir, 0, SZDIRE);
            memcpy(dir, name, 11);
            dir[DIR_Attr] = AM_VOL;
            set_times(dir, get_fattime(), false);
            fs->wflag = 1;
        }
    } else {
        return res;
    }
    // The boot sector (and a FAT32 backup) carries the label too.
    const BYTE *bl = n ? name : (const BYTE *)"NO NAME    ";
    // Five bytes before the label sits the mark 0x29 (at 38 or 66), which says that serial number
    // and label fields are present. Without it those bytes are left alone.
    UINT lofs = fs->fs_type == FS_FAT32 ? 71 : 43;
    res = move_window(fs, fs->volbase);
    if (res != FR_OK) return res;
    if (fs->win[lofs - 5] == 0x29) {
        memcpy(fs->win + lofs, bl, 11);
        fs->wflag = 1;
    }
    if (fs->fs_type == FS_FAT32) {
        DWORD bk = ld_word(fs->win + 50);
        // The backup's sector number comes from the volume, so it is used only if it lies in front
        // of the FAT. The sector must also look like a boot sector before it is changed.
        if (bk != 0 && bk != 0xFFFF && fs->volbase + bk < fs->fatbase) {
            res = move_window(fs, fs->volbase + bk);
            if (res != FR_OK) return res;
            if (ld_word(fs->win + 510) == 0xAA55 && fs->win[66] == 0x29) {
                memcpy(fs->win + lofs, bl, 11);
                fs->wflag = 1;
            }
        }
    }
    return sync_fs(fs);
}

static FRESULT f_utime_unlocked(FATFS *fs, const char *path, const FILINFO *fno) {
    VolumeHold hold(fs);
    if (!fno) return FR_INVALID_PARAMETER;
    DIR dj;
    FRESULT res = find_entry(fs, &dj, path);
    if (res != FR_OK) return res;
    BYTE *dir = dir_entry(&dj);
    st_word(dir + DIR_ModTime, fno->ftime);
    st_word(dir + DIR_ModTime + 2, fno->fdate);
    fs->wflag = 1;
    return sync_fs(fs);
}

static FRESULT f_chmod_unlocked(FATFS *fs, const char *path, BYTE attr, BYTE mask) {
    VolumeHold hold(fs);
    DIR dj;
    FRESULT res = find_entry(fs, &dj, path);
    if (res != FR_OK) return res;
    BYTE *dir = dir_entry(&dj);
    // The directory and label bits cannot be changed, since they decide what an entry is. With
    // attr AM_RDO and mask AM_RDO | AM_ARC, read-only is set, archive is cleared and the rest
    // stays.
    mask &= AM_RDO | AM_HID | AM_SYS | AM_ARC;
    dir[DIR_Attr] = (BYTE)((attr & mask) | (dir[DIR_Attr] & ~mask));
    fs->wflag = 1;
    return sync_fs(fs);
}

// ---- formatting ----------------------------------------------------------

namespace {

// Writes n zero sectors from sect, through the caller's work buffer.
FRESULT zero_sectors(FATFS *fs, BYTE *buf, UINT bufsect, LBA_t sect, DWORD n) {
    // Destroys what the work buffer held, so f_mkfs saves the boot sector before it calls this.
    memset(buf, 0, (size_t)bufsect * FF_SS);
    while (n > 0) {
        UINT k = n < bufsect ? n : bufsect;
        if (fs->ops->write(fs->drv, buf, sect, k) != RES_OK) return FR_DISK_ERR;
        sect += k;
        n -= k;
    }
    return FR_OK;
}

struct Layout {
    // Type FS_FAT12, FS_FAT16 or FS_FAT32 by cluster count; csize, rsv and fatsz are in sectors,
    // nroot in entries.
    BYTE type;
    DWORD csize, rsv, fatsz, nroot, nclst;
};

// Lays out a volume of sz sectors with clusters of csize sectors; false
// when the cluster count does not suit the type family asked for.
bool layout(Layout *l, LBA_t b_vol, DWORD sz, DWORD csize, bool fat32, DWORD nfat, DWORD nroot, DWORD align) {
    l->csize = csize;
    l->nroot = fat32 ? 0 : nroot;
    DWORD dirsect = l->nroot * SZDIRE / FF_SS;
    l->rsv = fat32 ? 32 : 1;
    for (int bits = fat32 ? 32 : 16;; bits = 12) {
        // Ignores the space taken by the FATs themselves, so the estimate is slightly high and the
        // FAT is large enough for the clusters that remain.
        DWORD est = sz / csize + 2;
        DWORD fatsz = (DWORD)(((uint64_t)est * bits / 8 + FF_SS - 1) / FF_SS);
        DWORD rsv = l->rsv;
        // Align the data area (relative to the device) by padding the reserved area.
        if (align > 1) {
            uint64_t data = (uint64_t)b_vol + rsv + (uint64_t)fatsz * nfat + dirsect;
            // With b_vol 63, 1 reserved sector, two FATs of 20 and 32 directory sectors the data
            // would begin at 136. For an alignment of 64 this adds 56 reserved sectors, and the
            // data starts at 192.
            rsv += (DWORD)((align - data % align) % align);
        }
        uint64_t sys = (uint64_t)rsv + (uint64_t)fatsz * nfat + dirsect;
        if (sys + csize > sz) return false;
        DWORD n = (DWORD)((sz - sys) / csize);
        // Uses the same limits as read_bpb(), so the volume is recognised as the type it was made
        // for.
        BYTE type = n < 4085 ? FS_FAT12 : n < 65525 ? FS_FAT16 : FS_FAT32;
        if (bits == 16 && type == FS_FAT12) {
            // A 12-bit FAT is smaller; keep the 16-bit sizing if the count would then cross over.
            DWORD est12 = sz / csize + 2;
            DWORD f12 = (DWORD)(((uint64_t)est12 * 12 / 8 + FF_SS - 1) / FF_SS);
            DWORD r12 = l->rsv;
            if (align > 1) {
                uint64_t data = (uint64_t)b_vol + r12 + (uint64_t)f12 * nfat + dirsect;
                r12 += (DWORD)((align - data % align) % align);
            }
            uint64_t s12 = (uint64_t)r12 + (uint64_t)f12 * nfat + dirsect;
            if (s12 + csize <= sz && (sz - s12) / csize < 4085) {
                n = (DWORD)((sz - s12) / csize);
                fatsz = f12;
                rsv = r12;
            }
        }
        l->type = type;
        l->fatsz = fatsz;
        l->rsv = rsv;
        l->nclst = n;
        break;
    }
    // The caller tries another cluster size when the count falls into the wrong family.
    if (fat32) return l->type == FS_FAT32 && l->nclst <= 0x0FFFFFF5;
    return l->type != FS_FAT32;
}

} // namespace

static FRESULT f_mkfs_unlocked(FATFS *fs, const MKFS_PARM *opt, void *work, UINT worklen) {
    VolumeHold hold(fs);
    if (!fs || !fs->ops) return FR_INVALID_DRIVE;
    // The old content is given up from here on, so the volume counts as unmounted until the
    // f_mount() at the end succeeds.
    fs->fs_type = 0;
    if (fs->part > 4) return FR_INVALID_DRIVE;
    if (!work || worklen < FF_SS) return FR_NOT_ENOUGH_CORE;
    BYTE *buf = (BYTE *)work;
    UINT bufsect = worklen / FF_SS;
    MKFS_PARM defaults = {FM_ANY, 0, 0, 0, 0};
    if (!opt) opt = &defaults;
    BYTE fmt = opt->fmt & (FM_ANY | FM_SFD);
    if ((fmt & FM_ANY) == 0) fmt |= FM_ANY;
    if ((fmt & (FM_FAT | FM_FAT32)) == 0) return FR_INVALID_PARAMETER; // only the unsupported type asked
    DWORD nfat = opt->n_fat ? opt->n_fat : 2;
    if (nfat > 2) return FR_INVALID_PARAMETER;
    DWORD nroot = opt->n_root ? opt->n_root : 512;
    if (nroot > 32768) return FR_INVALID_PARAMETER;
    // Rounded up to whole sectors of 16 entries: 100 becomes 112.
    nroot = (nroot + 15) / 16 * 16;
    DWORD au = opt->au_size;
    if (au && (au % FF_SS || au > 128 * FF_SS || (au & (au - 1)))) return FR_INVALID_PARAMETER;
    DWORD au_sect = au / FF_SS;

    DSTATUS st = fs->ops->initialize(fs->drv);
    if (st & STA_NOINIT) return FR_NOT_READY;
    if (st & STA_PROTECT) return FR_WRITE_PROTECTED;
    WORD ss = FF_SS;
    if (fs->ops->ioctl(fs->drv, GET_SECTOR_SIZE, &ss) == RES_OK && ss != FF_SS) return FR_MKFS_ABORTED;
    DWORD align = opt->align;
    if (align == 0) {
        DWORD blk = 1;
        if (fs->ops->ioctl(fs->drv, GET_BLOCK_SIZE, &blk) != RES_OK || blk == 0 || blk > 32768 || (blk & (blk - 1)))
            blk = 1;
        // Without a wish from the caller the data area is aligned to the device's erase block; a
        // missing or odd answer counts as 1, no alignment.
        align = blk;
    }
    LBA_t sz_drv = 0;
    if (fs->ops->ioctl(fs->drv, GET_SECTOR_COUNT, &sz_drv) != RES_OK) return FR_DISK_ERR;

    LBA_t b_vol, sz_vol;
    bool write_mbr = false;
    if (fs->part > 0) {
        // Format inside an existing partition, leaving the table alone.
        if (fs->ops->read(fs->drv, buf, 0, 1) != RES_OK) return FR_DISK_ERR;
        if (ld_word(buf + 510) != 0xAA55) return FR_MKFS_ABORTED;
        const BYTE *pe = buf + 446 + (fs->part - 1) * 16;
        b_vol = ld_dword(pe + 8);
        sz_vol = ld_dword(pe + 12);
        if (pe[4] == 0 || b_vol == 0 || sz_vol == 0) return FR_MKFS_ABORTED;
        if (sz_drv && ((uint64_t)b_vol + sz_vol > sz_drv)) return FR_MKFS_ABORTED;
    } else if (fmt & FM_SFD) {
        b_vol = 0;
        sz_vol = sz_drv;
    } else {
        // The first partition leaves room for the table and starts at sector 63, or later if the
        // alignment is larger.
        b_vol = align > 63 ? align : 63;
        if (sz_drv <= b_vol) return FR_MKFS_ABORTED;
        sz_vol = sz_drv - b_vol;
        write_mbr = true;
    }
    if (sz_vol < 128) return FR_MKFS_ABORTED;

    // Choose the type and the cluster size.
    bool want32 = (fmt & FM_FAT32) && (!(fmt & FM_FAT) || sz_vol >= 0x100000);
    Layout l;
    bool ok = false;
    if (want32) {
        DWORD cs = au_sect;
        if (!cs)
            cs = sz_vol <= 532480 ? 1 : sz_vol <= 16777216 ? 8 : sz_vol <= 33554432 ? 16 : sz_vol <= 67108864 ? 32 : 64;
        for (;;) {
            ok = layout(&l, b_vol, sz_vol, cs, true, nfat, nroot, align);
            if (ok || au_sect || cs == 1) break;
            cs /= 2; // too few clusters: smaller clusters make more
        }
        // If FAT32 does not fit and the caller left the choice open, the smaller types are tried.
        if (!ok && (fmt & FM_FAT) && !au_sect) want32 = false;
    }
    if (!want32) {
        if (!(fmt & FM_FAT)) return FR_MKFS_ABORTED;
        // Starts with the smallest cluster and doubles it until the count is low enough for FAT12
        // or FAT16. A size given by the caller is tried once and not replaced.
        for (DWORD cs = au_sect ? au_sect : 1; cs <= 128; cs *= 2) {
            ok = layout(&l, b_vol, sz_vol, cs, false, nfat, nroot, align);
            if (ok || au_sect) break;
        }
    }
    if (!ok) return FR_MKFS_ABORTED;

    // The partition table, when one is made.
    if (write_mbr) {
        memset(buf, 0, FF_SS);
        BYTE *pe = buf + 446;
        pe[0] = 0x00;
        pe[1] = 0xFE;
        pe[2] = 0xFF;
        pe[3] = 0xFF; // CHS unused: LBA only
        // Partition type codes: 0x0C FAT32 with LBA, 0x01 FAT12, 0x04 FAT16 below 65536 sectors
        // and 0x06 for larger FAT16.
        pe[4] = l.type == FS_FAT32 ? 0x0C : l.type == FS_FAT12 ? 0x01 : sz_vol < 0x10000 ? 0x04 : 0x06;
        pe[5] = 0xFE;
        pe[6] = 0xFF;
        pe[7] = 0xFF;
        st_dword(pe + 8, b_vol);
        st_dword(pe + 12, sz_vol);
        st_word(buf + 510, 0xAA55);
        if (fs->ops->write(fs->drv, buf, 0, 1) != RES_OK) return FR_DISK_ERR;
    }

    // Boot sector.
    DWORD vsn = make_volid();
    memset(buf, 0, FF_SS);
    buf[0] = 0xEB;
    // Distance of the short jump over the header. It counts from byte 2, so 0x58 leads to byte 90
    // and 0x3C to byte 62, the values of bs_boot below.
    buf[1] = l.type == FS_FAT32 ? 0x58 : 0x3C;
    buf[2] = 0x90;
    memcpy(buf + 3, "TARNWICK", 8);
    st_word(buf + 11, FF_SS);
    buf[13] = (BYTE)l.csize;
    st_word(buf + 14, (WORD)l.rsv);
    buf[16] = (BYTE)nfat;
    st_word(buf + 17, (WORD)l.nroot);
    if (sz_vol < 0x10000 && l.type != FS_FAT32)
        st_word(buf + 19, (WORD)sz_vol);
    else
        st_dword(buf + 32, sz_vol);
    buf[21] = 0xF8;
    st_word(buf + 24, 63);
    st_word(buf + 26, 255);
    st_dword(buf + 28, b_vol);
    UINT bs_boot; // where the boot code (a halt loop) starts
    if (l.type == FS_FAT32) {
        st_dword(buf + 36, l.fatsz);
        // Root directory in cluster 2, FSInfo in sector 1 and the backup boot sector in sector 6;
        // the writes below put them there.
        st_dword(buf + 44, 2);
        st_word(buf + 48, 1);
        st_word(buf + 50, 6);
        buf[64] = 0x80;
        buf[66] = 0x29;
        st_dword(buf + 67, vsn);
        memcpy(buf + 71, "NO NAME    ", 11);
        memcpy(buf + 82, "FAT32   ", 8);
        bs_boot = 90;
    } else {
        st_word(buf + 22, (WORD)l.fatsz);
        buf[36] = 0x80;
        buf[38] = 0x29;
        st_dword(buf + 39, vsn);
        memcpy(buf + 43, "NO NAME    ", 11);
        memcpy(buf + 54, l.type == FS_FAT12 ? "FAT12   " : "FAT16   ", 8);
        bs_boot = 62;
    }
    buf[bs_boot] = 0xEB;
    buf[bs_boot + 1] = 0xFE; // jmp $: this volume does not boot
    st_word(buf + 510, 0xAA55);

    FRESULT res;
    // Reserved area first (zeros), then the boot records over it.
    static_assert(FF_SS == 512, "sector size");
    {
        BYTE boot[FF_SS];
        // zero_sectors() clears the shared work buffer, so the finished boot sector is kept in a
        // copy.
        memcpy(boot, buf, FF_SS);
        res = zero_sectors(fs, buf, bufsect, b_vol, l.rsv);
        if (res != FR_OK) return res;
        if (fs->ops->write(fs->drv, boot, b_vol, 1) != RES_OK) return FR_DISK_ERR;
        if (l.type == FS_FAT32) {
            if (fs->ops->write(fs->drv, boot, b_vol + 6, 1) != RES_OK) return FR_DISK_ERR;
            memset(boot, 0, FF_SS);
            st_dword(boot + 0, 0x41615252);
            st_dword(boot + 484, 0x61417272);
            // One cluster is already taken by the root directory, which is cluster 2, and so 2 is
            // also the last one allocated.
            st_dword(boot + 488, l.nclst - 1);
            st_dword(boot + 492, 2);
            st_dword(boot + 508, 0xAA550000);
            if (fs->ops->write(fs->drv, boot, b_vol + 1, 1) != RES_OK) return FR_DISK_ERR;
            if (fs->ops->write(fs->drv, boot, b_vol + 7, 1) != RES_OK) return FR_DISK_ERR;
        }
    }
    // FATs and the root directory.
    LBA_t sect = b_vol + l.rsv;
    for (DWORD i = 0; i < nfat; i++) {
        res = zero_sectors(fs, buf, bufsect, sect, l.fatsz);
        if (res != FR_OK) return res;
        // zero_sectors() cleared just the part of the FAT behind this sector for good; its first
        // sector is written again with the reserved entries 0 and 1, which carry the media byte
        // 0xF8 and an end mark.
        memset(buf, 0, FF_SS);
        if (l.type == FS_FAT32) {
            st_dword(buf + 0, 0x0FFFFFF8);
            st_dword(buf + 4, 0x0FFFFFFF);
            st_dword(buf + 8, 0x0FFFFFFF); // the root directory's cluster
        } else if (l.type == FS_FAT16) {
            st_dword(buf + 0, 0xFFFFFFF8);
        } else {
            buf[0] = 0xF8;
            buf[1] = 0xFF;
            buf[2] = 0xFF;
        }
        if (fs->ops->write(fs->drv, buf, sect, 1) != RES_OK) return FR_DISK_ERR;
        sect += l.fatsz;
    }
    // sect is now behind the last FAT. On FAT32 that is the data area, whose first cluster is the
    // root; on the other types it is the fixed root area.
    res = zero_sectors(fs, buf, bufsect, sect, l.type == FS_FAT32 ? l.csize : l.nroot * SZDIRE / FF_SS);
    if (res != FR_OK) return res;
    if (fs->ops->ioctl(fs->drv, CTRL_SYNC, nullptr) != RES_OK) return FR_DISK_ERR;
    // Mounting runs the new boot sector through the same checks as any other volume. It takes the
    // volume lock once more from inside f_mkfs().
    return f_mount(fs);
}

// ---- the volume lock and the public calls, each holding it for its whole run ----

static void (*volume_lock)(void);
static void (*volume_unlock)(void);

// The lock must be one that its holder can take again: f_open may call f_lseek, f_lseek calls
// f_getfree, f_close calls f_sync and f_mkfs calls f_mount, each with the lock held. The pair must
// not be exchanged while a call is running, or the unlock would go to a different lock.
void ff_set_lock(void (*lock)(void), void (*unlock)(void)) {
    volume_lock = lock;
    volume_unlock = unlock;
}

// Without registered functions this does nothing, so the layer runs unlocked until ff_set_lock()
// is called.
void ff_lock(void) {
    if (volume_lock != nullptr) {
        volume_lock();
    }
}

void ff_unlock(void) {
    if (volume_unlock != nullptr) {
        volume_unlock();
    }
}

// The wrappers share one pattern: the body with its many returns sits in the _unlocked function,
// and the lock is released in one place. The volume hold taken in the body has ended by the time
// the lock is let go.
FRESULT f_mount(FATFS *fs) {
    ff_lock();
    FRESULT r = f_mount_unlocked(fs);
    ff_unlock();
    return r;
}

FRESULT f_umount(FATFS *fs) {
    ff_lock();
    FRESULT r = f_umount_unlocked(fs);
    ff_unlock();
    return r;
}

FRESULT f_open(FATFS *fs, FIL *fp, const char *path, BYTE mode) {
    ff_lock();
    FRESULT r = f_open_unlocked(fs, fp, path, mode);
    ff_unlock();
    return r;
}

FRESULT f_read(FIL *fp, void *buff, UINT btr, UINT *br) {
    ff_lock();
    FRESULT r = f_read_unlocked(fp, buff, btr, br);
    ff_unlock();
    return r;
}

FRESULT f_write(FIL *fp, const void *buff, UINT btw, UINT *bw) {
    ff_lock();
    FRESULT r = f_write_unlocked(fp, buff, btw, bw);
    ff_unlock();
    return r;
}

FRESULT f_sync(FIL *fp) {
    ff_lock();
    FRESULT r = f_sync_unlocked(fp);
    ff_unlock();
    return r;
}

// Takes the lock twice when the file has changes, as the body calls the public f_sync().
FRESULT f_close(FIL *fp) {
    ff_lock();
    FRESULT r = f_close_unlocked(fp);
    ff_unlock();
    return r;
}

FRESULT f_lseek(FIL *fp, FSIZE_t ofs) {
    ff_lock();
    FRESULT r = f_lseek_unlocked(fp, ofs);
    ff_unlock();
    return r;
}

FRESULT f_truncate(FIL *fp) {
    ff_lock();
    FRESULT r = f_truncate_unlocked(fp);
    ff_unlock();
    return r;
}

FRESULT f_opendir(FATFS *fs, DIR *dp, const char *path) {
    ff_lock();
    FRESULT r = f_opendir_unlocked(fs, dp, path);
    ff_unlock();
    return r;
}

FRESULT f_readdir(DIR *dp, FILINFO *fno) {
    ff_lock();
    FRESULT r = f_readdir_unlocked(dp, fno);
    ff_unlock();
    return r;
}

FRESULT f_closedir(DIR *dp) {
    ff_lock();
    FRESULT r = f_closedir_unlocked(dp);
    ff_unlock();
    return r;
}

FRESULT f_stat(FATFS *fs, const char *path, FILINFO *fno) {
    ff_lock();
    FRESULT r = f_stat_unlocked(fs, path, fno);
    ff_unlock();
    return r;
}

FRESULT f_unlink(FATFS *fs, const char *path) {
    ff_lock();
    FRESULT r = f_unlink_unlocked(fs, path);
    ff_unlock();
    return r;
}

FRESULT f_mkdir(FATFS *fs, const char *path) {
    ff_lock();
    FRESULT r = f_mkdir_unlocked(fs, path);
    ff_unlock();
    return r;
}

FRESULT f_rename(FATFS *fs, const char *path_old, const char *path_new) {
    ff_lock();
    FRESULT r = f_rename_unlocked(fs, path_old, path_new);
    ff_unlock();
    return r;
}

FRESULT f_chdir(FATFS *fs, const char *path) {
    ff_lock();
    FRESULT r = f_chdir_unlocked(fs, path);
    ff_unlock();
    return r;
}

FRESULT f_getcwd(FATFS *fs, char *buff, UINT len) {
    ff_lock();
    FRESULT r = f_getcwd_unlocked(fs, buff, len);
    ff_unlock();
    return r;
}

FRESULT f_getfree(FATFS *fs, DWORD *nclst) {
    ff_lock();
    FRESULT r = f_getfree_unlocked(fs, nclst);
    ff_unlock();
    return r;
}

FRESULT f_getlabel(FATFS *fs, char *label, DWORD *vsn) {
    ff_lock();
    FRESULT r = f_getlabel_unlocked(fs, label, vsn);
    ff_unlock();
    return r;
}

FRESULT f_setlabel(FATFS *fs, const char *label) {
    ff_lock();
    FRESULT r = f_setlabel_unlocked(fs, label);
    ff_unlock();
    return r;
}

FRESULT f_utime(FATFS *fs, const char *path, const FILINFO *fno) {
    ff_lock();
    FRESULT r = f_utime_unlocked(fs, path, fno);
    ff_unlock();
    return r;
}

FRESULT f_chmod(FATFS *fs, const char *path, BYTE attr, BYTE mask) {
    ff_lock();
    FRESULT r = f_chmod_unlocked(fs, path, attr, mask);
    ff_unlock();
    return r;
}

// Keeps the lock through all the writing and the final mount, so other calls into this layer wait
// until the volume is complete.
FRESULT f_mkfs(FATFS *fs, const MKFS_PARM *opt, void *work, UINT worklen) {
    ff_lock();
    FRESULT r = f_mkfs_unlocked(fs, opt, work, worklen);
    ff_unlock();
    return r;
}
