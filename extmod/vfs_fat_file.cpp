// File objects of a FAT volume: io.FileIO (binary) and io.TextIOWrapper
// (text), both byte streams over the FAT layer's open file.
//
// Invariant: an object is open exactly while `open` is set; every stream
// operation on a closed file fails with EINVAL before the FAT layer is
// asked, and closing twice does nothing.  The object holds its volume, so
// the FAT file state's pointer into that volume stays valid.
#include <cerrno>
#include <cstring>

#include "extmod/vfs.h"
#include "extmod/vfs_fat.h"
#include "py/gc.h"
#include "py/map.h"
#include "py/misc.h"
#include "py/objstr.h"
#include "py/print.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "py/stream.h"

struct vfs_fat_file_t {
    ov_obj_base_t base;
    ov_obj_t vfs; // the fs_user_mount_t the file lives on
    bool open;
    uint32_t opened; // order of opening: later files are finalised first at the end of a run
    FIL fp;
};

static uint32_t files_opened = 0;

// A file opened later may live on a volume stored in one opened earlier: close it first.
uint32_t gc_deferred_finaliser_rank(ov_obj_t obj) {
    const ov_obj_type_t *type = ov_obj_get_type(obj);
    if (type != &ov_type_vfs_fat_fileio && type != &ov_type_vfs_fat_textio) {
        return 0;
    }
    return ov_obj_to_ptr<vfs_fat_file_t>(obj)->opened;
}

static vfs_fat_file_t *as_file(ov_obj_t o) { return ov_obj_to_ptr<vfs_fat_file_t>(o); }

bool ov_vfs_fat_file_on_python_device(ov_obj_t obj) {
    const ov_obj_type_t *type = ov_obj_get_type(obj);
    if (type != &ov_type_vfs_fat_fileio && type != &ov_type_vfs_fat_textio) {
        return false;
    }
    auto *vfs = ov_obj_to_ptr<fs_user_mount_t>(as_file(obj)->vfs);
    return (vfs->blockdev.flags & OV_BLOCKDEV_FLAG_NATIVE) == 0;
}

// Returns the byte count, or OV_STREAM_FAILED with *errcode set. At end of file the FAT layer
// reports success with a short count, so fewer bytes than asked, or 0, is a normal result here.
static ov_uint_t file_read(ov_obj_t self_in, void *buf, ov_uint_t size, int *errcode) {
    vfs_fat_file_t *self = as_file(self_in);
    if (!self->open) {
        *errcode = EINVAL;
        return OV_STREAM_FAILED;
    }
    UINT got = 0;
    FRESULT res = f_read(&self->fp, buf, size, &got);
    if (res != FR_OK) {
        *errcode = ov_fresult_to_errno(res);
        return OV_STREAM_FAILED;
    }
    return got;
}

static ov_uint_t file_write(ov_obj_t self_in, const void *buf, ov_uint_t size, int *errcode) {
    vfs_fat_file_t *self = as_file(self_in);
    if (!self->open) {
        *errcode = EINVAL;
        return OV_STREAM_FAILED;
    }
    // f_write can return FR_OK after storing only part of the data, so the result code and this
    // count are both checked. Bytes already stored before an ENOSPC stay in the file.
    UINT put = 0;
    FRESULT res = f_write(&self->fp, buf, size, &put);
    if (res != FR_OK) {
        *errcode = ov_fresult_to_errno(res);
        return OV_STREAM_FAILED;
    }
    if (put != size) {
        // A short write means the volume is full; reporting success would lose data silently.
        *errcode = ENOSPC;
        return OV_STREAM_FAILED;
    }
    return put;
}

// Closes the file (once); the FAT layer's result, so a close that could not store the file's last
// writes is not taken for success.
static FRESULT file_close(vfs_fat_file_t *self) {
    if (!self->open) {
        return FR_OK;
    }
    self->open = false;
    return f_close(&self->fp);
}

static ov_uint_t file_ioctl(ov_obj_t self_in, ov_uint_t request, uintptr_t arg, int *errcode) {
    vfs_fat_file_t *self = as_file(self_in);
    if (request == OV_IOCTL_CLOSE) {
        FRESULT res = file_close(self);
        if (res != FR_OK) {
            *errcode = ov_fresult_to_errno(res);
            return OV_STREAM_FAILED;
        }
        return 0;
    }
    if (!self->open) {
        *errcode = EINVAL;
        return OV_STREAM_FAILED;
    }
    if (request == OV_IOCTL_FLUSH) {
        FRESULT res = f_sync(&self->fp);
        if (res != FR_OK) {
            *errcode = ov_fresult_to_errno(res);
            return OV_STREAM_FAILED;
        }
        return 0;
    }
    if (request == OV_IOCTL_SEEK) {
        ov_stream_seek_t *s = (ov_stream_seek_t *)arg;
        int64_t base;
        switch (s->whence) {
            case 0: base = 0; break;
            case 1: base = f_tell(&self->fp); break;
            case 2: base = f_size(&self->fp); break;
            default: *errcode = EINVAL; return OV_STREAM_FAILED;
        }
        int64_t pos = base + s->offset;
        if (pos < 0 || pos > 0x7FFFFFFF) {
            *errcode = EINVAL;
            return OV_STREAM_FAILED;
        }
        FRESULT res = f_lseek(&self->fp, (FSIZE_t)pos);
        if (res != FR_OK) {
            *errcode = ov_fresult_to_errno(res);
            return OV_STREAM_FAILED;
        }
        s->offset = (ov_int_t)f_tell(&self->fp);
        return 0;
    }
    *errcode = EINVAL;
    return OV_STREAM_FAILED;
}

static void file_print(const ov_print_t *print, ov_obj_t self, ov_print_kind_t kind) {
    (void)kind;
    // The name comes from the object's type, so one function prints both FileIO and TextIOWrapper.
    ov_printf(print, "<io.%q %p>", (qstr)ov_obj_get_type(self)->name, (void *)self);
}

// Collected while open: close, but only while the volume it points into is
// still a live, mounted volume. The collector runs this after the collection
// (the type's finaliser is deferred), so a block device written in Python
// can store the file's last writes. A volume in the middle of a device call
// cannot take the close now: the file keeps its finaliser for later. A close
// that fails is reported, since the data is lost.
static ov_obj_t file_del(ov_obj_t self_in) {
    vfs_fat_file_t *self = as_file(self_in);
    if (self->open) {
        fs_user_mount_t *vfs = ov_obj_to_ptr<fs_user_mount_t>(self->vfs);
        if (vfs != nullptr && vfs->base.type == &ov_type_vfs_fat && vfs->fatfs.ops == &ov_vfs_fat_diskio_ops &&
            vfs->fatfs.fs_type != 0) {
            if (vfs->blockdev.flags & OV_BLOCKDEV_FLAG_IN_DEVICE_CALL) {
                gc_keep_finaliser(self_in);
                return ov_const_none;
            }
            FRESULT res = file_close(self);
            if (res != FR_OK) {
                ov_printf(&ov_plat_print, "Warning: a file that was not closed lost its last writes (error %d)\n",
                          ov_fresult_to_errno(res));
            }
        } else {
            self->open = false;
        }
    }
    return ov_const_none;
}
static OV_DEFINE_CONST_FUN_OBJ_1(file_del_obj, file_del);

// Apart from __del__, the entries are shared stream methods; what is specific to FAT files comes
// from the stream tables below.
static const ov_rom_map_elem_t file_locals_table[] = {
    {OV_ROM_QSTR(OV_QSTR_read), OV_ROM_PTR(&ov_stream_read_obj)},
    {OV_ROM_QSTR(OV_QSTR_readinto), OV_ROM_PTR(&ov_stream_readinto_obj)},
    {OV_ROM_QSTR(OV_QSTR_readline), OV_ROM_PTR(&ov_stream_unbuffered_readline_obj)},
    {OV_ROM_QSTR(OV_QSTR_readlines), OV_ROM_PTR(&ov_stream_unbuffered_readlines_obj)},
    {OV_ROM_QSTR(OV_QSTR_write), OV_ROM_PTR(&ov_stream_write_obj)},
    {OV_ROM_QSTR(OV_QSTR_flush), OV_ROM_PTR(&ov_stream_flush_obj)},
    {OV_ROM_QSTR(OV_QSTR_close), OV_ROM_PTR(&ov_stream_close_obj)},
    {OV_ROM_QSTR(OV_QSTR_seek), OV_ROM_PTR(&ov_stream_seek_obj)},
    {OV_ROM_QSTR(OV_QSTR_tell), OV_ROM_PTR(&ov_stream_tell_obj)},
    {OV_ROM_QSTR(OV_QSTR___del__), OV_ROM_PTR(&file_del_obj)},
    {OV_ROM_QSTR(OV_QSTR___enter__), OV_ROM_PTR(&ov_stream___enter___obj)},
    {OV_ROM_QSTR(OV_QSTR___exit__), OV_ROM_PTR(&ov_stream___exit___obj)},
};
static OV_DEFINE_CONST_DICT(file_locals_dict, file_locals_table);

static const ov_stream_p_t fileio_stream_p = {0, file_read, file_write, file_ioctl, 0, 0, 0, 0};
// Differs from the binary table only in the field set to 1. The read and write functions pass
// bytes through unchanged in both cases.
static const ov_stream_p_t textio_stream_p = {0, file_read, file_write, file_ioctl, 1, 0, 0, 0};

OV_DEFINE_CONST_OBJ_TYPE(ov_type_vfs_fat_fileio, OV_QSTR_FileIO, OV_TYPEBIT_ITER_LINES | OV_TYPEBIT_DEFERRED_FINALISER,
                         print, file_print, protocol, &fileio_stream_p, locals_dict,
                         (ov_obj_dict_t *)&file_locals_dict);
OV_DEFINE_CONST_OBJ_TYPE(ov_type_vfs_fat_textio, OV_QSTR_TextIOWrapper,
                         OV_TYPEBIT_ITER_LINES | OV_TYPEBIT_DEFERRED_FINALISER, print, file_print, protocol,
                         &textio_stream_p, locals_dict, (ov_obj_dict_t *)&file_locals_dict);

// Gives a file opened for reading the FAT layer's cluster map, so seeks do
// not walk the chain; any failure leaves the file working without it.
static void add_fast_seek(vfs_fat_file_t *self) {
    // The first element tells FatFs how many entries the table holds. Two are enough only for an
    // empty file, so this first pass mainly measures: FatFs puts the needed length in probe[0]
    // even when it answers FR_NOT_ENOUGH_CORE. A file in three fragments needs 2 + 3 * 2 = 8.
    DWORD probe[2] = {2, 0};
    self->fp.cltbl = probe;
    FRESULT res = f_lseek(&self->fp, CREATE_LINKMAP);
    // The probe lives on this stack frame, so the file must let go of it before any return.
    self->fp.cltbl = nullptr;
    if (res != FR_OK && res != FR_NOT_ENOUGH_CORE) {
        return;
    }
    DWORD need = probe[0];
    // Caps the map at 65536 entries; a more fragmented file does without one.
    if (need < 2 || need > 0x10000) {
        return;
    }
    DWORD *tbl = (DWORD *)m_malloc_maybe_without_collect(need * sizeof(DWORD));
    if (tbl == nullptr) {
        return;
    }
    // The second pass reads the capacity from here, so it must be set before f_lseek fills the
    // table.
    tbl[0] = need;
    // From here the file object holds the table, and it was allocated as scanned memory, so the
    // collector can find the table through it.
    self->fp.cltbl = tbl;
    if (f_lseek(&self->fp, CREATE_LINKMAP) != FR_OK) {
        self->fp.cltbl = nullptr;
        m_free(tbl);
    }
}

ov_obj_t ov_vfs_fat_file_open(ov_obj_t vfs_in, ov_obj_t path_in, ov_obj_t mode_in) {
    fs_user_mount_t *vfs = ov_obj_to_ptr<fs_user_mount_t>(vfs_in);
    const char *path = ov_vfs_path_text(path_in, nullptr);
    ov_vfs_open_mode_t m = ov_vfs_parse_open_mode(mode_in);
    BYTE flags = (m.read ? FA_READ : 0) | (m.write ? FA_WRITE : 0);
    if (m.truncate) {
        flags |= FA_CREATE_ALWAYS;
    } else if (m.exclusive) {
        flags |= FA_CREATE_NEW;
    } else if (m.append) {
        flags |= FA_OPEN_ALWAYS;
    }
    bool binary = m.binary, append = m.append;
    if ((flags & FA_WRITE) && !ov_vfs_fat_python_may_write(vfs)) {
        ov_raise_OSError(EROFS);
    }
    vfs_fat_file_t *self =
        (vfs_fat_file_t *)m_malloc_helper(sizeof(vfs_fat_file_t), M_ALLOC_RAISE | M_ALLOC_SCANNED | M_ALLOC_FINALISED);
    self->base.type = binary ? &ov_type_vfs_fat_fileio : &ov_type_vfs_fat_textio;
    self->vfs = vfs_in;
    self->open = false;
    self->opened = ++files_opened;
    FRESULT res = f_open(&vfs->fatfs, &self->fp, path, flags);
    if (res != FR_OK) {
        ov_raise_OSError_errno_str(ov_fresult_to_errno(res), path_in);
    }
    self->open = true;
    if (append) {
        res = f_lseek(&self->fp, f_size(&self->fp));
        if (res != FR_OK) {
            file_close(self);
            ov_raise_fresult(res);
        }
    }
    if (!(flags & FA_WRITE)) {
        add_fast_seek(self);
    }
    return ov_obj_from_ptr(self);
}
