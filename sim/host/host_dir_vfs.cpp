// The host folder as a filesystem object (type VfsHost) and its file
// objects (io.FileIO, io.TextIOWrapper over a host descriptor).  It answers
// the method calls of a FAT volume (open, ilistdir, stat, mkdir, rmdir,
// remove, rename, chdir, getcwd, statvfs, utime, mount, umount) with the
// same OSError numbers where the host's differ (a file used as a folder is
// ENOENT, a full folder given to rmdir EACCES, ...).
//
// Invariant: every path reaches the host through host_walk (host_path.h),
// so nothing outside the folder is ever opened, listed, changed or
// followed; the walk raises nothing and its descriptors are given back
// before any method raises.
#include "sim/host/host_dir_vfs.h"

#include "sim/host/host_path.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "extmod/vfs.h"
#include "py/gc.h"
#include "py/map.h"
#include "py/misc.h"
#include "py/nlr.h"
#include "py/objint.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/objtype.h"
#include "py/print.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "py/stream.h"

namespace {

struct host_dir_vfs_t {
    ov_obj_base_t base;
};

const ov_obj_type_t *vfs_type();
host_dir_vfs_t the_vfs = {{nullptr}};

host_folder_t folder = {-1, "", 0};  // the folder served
char cwd[OV_VFS_PATH_MAX + 1] = "/"; // the current folder, as chdir was given it

typedef host_walk_t walk_t;

void walk_done(walk_t *w) { host_walk_done(&folder, w); }

int walk(const char *path, bool follow_last, walk_t *out) { return host_walk(&folder, cwd, path, follow_last, out); }

// The host's errno as a FAT volume would report the same case.
int as_volume_errno(int e) {
    switch (e) {
        case ENOTDIR: return ENOENT;   // a file where a folder should be: no such path
        case ENOTEMPTY: return EACCES; // the volume denies removing a full folder
        case ELOOP: return EACCES;     // a link where none was checked: refused
        case EPERM: return EACCES;
        default: return e;
    }
}

[[noreturn]] void raise_errno(int e) { ov_raise_OSError(as_volume_errno(e)); }

// The path text of an argument (str or bytes), refused as the VFS refuses it.
const char *path_of(ov_obj_t path) { return ov_vfs_path_text(path, nullptr); }

// Walks or raises.
void walk_or_raise(const char *path, bool follow_last, walk_t *w) {
    int e = walk(path, follow_last, w);
    if (e != 0) {
        raise_errno(e);
    }
}

// stat of the walk's result without following a link in the last place.
int stat_at(const walk_t *w, struct stat *st) {
    return fstatat(w->dir_fd, w->name, st, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : errno;
}

ov_obj_t stat_tuple(const struct stat *st) {
    ov_obj_t t[10];
    t[0] = ov_obj_new_small_int(S_ISDIR(st->st_mode) ? 0x4000 : 0x8000);
    for (int i = 1; i < 6; ++i) {
        t[i] = ov_obj_new_small_int(0);
    }
    t[6] = ov_obj_new_int_from_ull((unsigned long long)st->st_size);
    t[7] = ov_obj_new_int_from_ll((long long)st->st_atime);
    t[8] = ov_obj_new_int_from_ll((long long)st->st_mtime);
    t[9] = ov_obj_new_int_from_ll((long long)st->st_ctime);
    return ov_obj_new_tuple(10, t);
}

// --- files -----------------------------------------------------------------------------------

struct host_file_t {
    ov_obj_base_t base;
    int fd; // -1 once closed
};

const ov_obj_type_t *fileio_type();
const ov_obj_type_t *textio_type();

host_file_t *as_file(ov_obj_t o) { return ov_obj_to_ptr<host_file_t>(o); }

ov_uint_t file_read(ov_obj_t self_in, void *buf, ov_uint_t size, int *errcode) {
    host_file_t *self = as_file(self_in);
    if (self->fd < 0) {
        *errcode = EINVAL;
        return OV_STREAM_FAILED;
    }
    ssize_t n;
    do {
        n = read(self->fd, buf, size);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        *errcode = as_volume_errno(errno);
        return OV_STREAM_FAILED;
    }
    return (ov_uint_t)n;
}

ov_uint_t file_write(ov_obj_t self_in, const void *buf, ov_uint_t size, int *errcode) {
    host_file_t *self = as_file(self_in);
    if (self->fd < 0) {
        *errcode = EINVAL;
        return OV_STREAM_FAILED;
    }
    const char *p = (const char *)buf;
    size_t done = 0;
    while (done < size) {
        ssize_t n = write(self->fd, p + done, size - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            // A short write is a full disk; success would lose data silently.
            *errcode = n < 0 ? as_volume_errno(errno) : ENOSPC;
            return OV_STREAM_FAILED;
        }
        done += (size_t)n;
    }
    return size;
}

ov_uint_t file_ioctl(ov_obj_t self_in, ov_uint_t request, uintptr_t arg, int *errcode) {
    host_file_t *self = as_file(self_in);
    if (request == OV_IOCTL_CLOSE) {
        if (self->fd >= 0) {
            int fd = self->fd;
            self->fd = -1;
            if (close(fd) != 0 && errno != EINTR) {
                *errcode = as_volume_errno(errno);
                return OV_STREAM_FAILED;
            }
        }
        return 0;
    }
    if (self->fd < 0) {
        *errcode = EINVAL;
        return OV_STREAM_FAILED;
    }
    if (request == OV_IOCTL_FLUSH) {
        return 0; // writes go straight to the host
    }
    if (request == OV_IOCTL_SEEK) {
        ov_stream_seek_t *s = (ov_stream_seek_t *)arg;
        off_t base;
        switch (s->whence) {
            case 0: base = 0; break;
            case 1: base = lseek(self->fd, 0, SEEK_CUR); break;
            case 2: base = lseek(self->fd, 0, SEEK_END); break;
            default: *errcode = EINVAL; return OV_STREAM_FAILED;
        }
        long long pos = (long long)base + s->offset;
        // The same range as a file on the drive.
        if (base < 0 || pos < 0 || pos > 0x7FFFFFFF) {
            *errcode = EINVAL;
            return OV_STREAM_FAILED;
        }
        if (lseek(self->fd, (off_t)pos, SEEK_SET) < 0) {
            *errcode = as_volume_errno(errno);
            return OV_STREAM_FAILED;
        }
        s->offset = (ov_int_t)pos;
        return 0;
    }
    *errcode = EINVAL;
    return OV_STREAM_FAILED;
}

void file_print(const ov_print_t *print, ov_obj_t self, ov_print_kind_t kind) {
    (void)kind;
    ov_printf(print, "<io.%q %p>", (qstr)ov_obj_get_type(self)->name, (void *)self);
}

// Collected or left open at the end of the run: the descriptor goes back.
ov_obj_t file_del(ov_obj_t self_in) {
    host_file_t *self = as_file(self_in);
    if (self->fd >= 0) {
        close(self->fd);
        self->fd = -1;
    }
    return ov_const_none;
}
OV_DEFINE_CONST_FUN_OBJ_1(file_del_obj, file_del);

const ov_rom_map_elem_t file_locals_table[] = {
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
OV_DEFINE_CONST_DICT(file_locals_dict, file_locals_table);

const ov_stream_p_t fileio_stream_p = {0, file_read, file_write, file_ioctl, 0, 0, 0, 0};
const ov_stream_p_t textio_stream_p = {0, file_read, file_write, file_ioctl, 1, 0, 0, 0};

OV_DEFINE_CONST_OBJ_TYPE(host_fileio_type, OV_QSTR_FileIO, OV_TYPEBIT_ITER_LINES, print, file_print, protocol,
                         &fileio_stream_p, locals_dict, (ov_obj_dict_t *)&file_locals_dict);
OV_DEFINE_CONST_OBJ_TYPE(host_textio_type, OV_QSTR_TextIOWrapper, OV_TYPEBIT_ITER_LINES, print, file_print, protocol,
                         &textio_stream_p, locals_dict, (ov_obj_dict_t *)&file_locals_dict);

const ov_obj_type_t *fileio_type() { return &host_fileio_type; }
const ov_obj_type_t *textio_type() { return &host_textio_type; }

// Opens the walk's result with the host flags; an errno on failure.  Only
// regular files are served (a folder answers as it does on the drive, a
// pipe or device is refused before it could block).
int open_at(const walk_t *w, int flags, bool writing, int *fd_out) {
    int fd = openat(w->dir_fd, w->name, flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) {
        int e = errno;
        if (e == EISDIR) {
            return writing ? EACCES : ENOENT;
        }
        return e;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        bool dir = S_ISDIR(st.st_mode);
        close(fd);
        return dir ? (writing ? EACCES : ENOENT) : EACCES;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    *fd_out = fd;
    return 0;
}

// --- the filesystem's methods -----------------------------------------------------------------

ov_obj_t vfs_open(ov_obj_t self, ov_obj_t path_in, ov_obj_t mode_in) {
    (void)self;
    const char *path = path_of(path_in);
    ov_vfs_open_mode_t m = ov_vfs_parse_open_mode(mode_in);
    int flags = m.read && m.write ? O_RDWR : m.write ? O_WRONLY : O_RDONLY;
    if (m.create) {
        flags |= O_CREAT;
    }
    if (m.truncate) {
        flags |= O_TRUNC;
    }
    if (m.exclusive) {
        flags |= O_EXCL;
    }
    host_file_t *file =
        (host_file_t *)m_malloc_helper(sizeof(host_file_t), M_ALLOC_RAISE | M_ALLOC_SCANNED | M_ALLOC_FINALISED);
    file->base.type = m.binary ? fileio_type() : textio_type();
    file->fd = -1;
    walk_t w;
    int e = walk(path, true, &w);
    if (e == 0) {
        e = open_at(&w, flags, m.write, &file->fd);
        walk_done(&w);
    }
    if (e != 0) {
        ov_raise_OSError_errno_str(as_volume_errno(e), path_in);
    }
    if (m.append && lseek(file->fd, 0, SEEK_END) < 0) {
        e = errno;
        file_del(ov_obj_from_ptr(file));
        raise_errno(e);
    }
    return ov_obj_from_ptr(file);
}
OV_DEFINE_CONST_FUN_OBJ_3(vfs_open_obj, vfs_open);

// The iterator of ilistdir: the open folder, closed at the end or when collected.
struct listdir_iter_t {
    ov_obj_base_t base;
    ov_iternext_fun_t iternext;
    ov_obj_t (*finaliser)(ov_obj_t self);
    DIR *dir;       // host memory, not the heap's; NULL once closed
    bool is_str;    // names as str (else bytes)
    ov_obj_t where; // the folder's path as given, for checking links inside it
};

void listdir_close(listdir_iter_t *it) {
    if (it->dir != nullptr) {
        closedir(it->dir);
        it->dir = nullptr;
    }
}

ov_obj_t listdir_del(ov_obj_t self) {
    listdir_close(ov_obj_to_ptr<listdir_iter_t>(self));
    return ov_const_none;
}

// What an entry is, a link judged by where it leads (if it stays inside).
bool entry_stat(listdir_iter_t *it, const char *name, struct stat *st) {
    if (fstatat(dirfd(it->dir), name, st, AT_SYMLINK_NOFOLLOW) != 0) {
        return false;
    }
    if (!S_ISLNK(st->st_mode)) {
        return true;
    }
    size_t wl;
    const char *where = (const char *)ov_obj_str_get_data(it->where, &wl);
    static char full[OV_VFS_PATH_MAX + NAME_MAX + 3];
    size_t nl = strlen(name);
    if (wl + 1 + nl >= sizeof full) {
        return false;
    }
    memcpy(full, where, wl);
    full[wl] = '/';
    memcpy(full + wl + 1, name, nl + 1);
    walk_t w;
    if (walk(full, true, &w) != 0) {
        return false;
    }
    bool ok = stat_at(&w, st) == 0;
    walk_done(&w);
    return ok;
}

ov_obj_t listdir_next(ov_obj_t self) {
    listdir_iter_t *it = ov_obj_to_ptr<listdir_iter_t>(self);
    for (;;) {
        if (it->dir == nullptr) {
            return OV_ITER_DONE;
        }
        errno = 0;
        struct dirent *d = readdir(it->dir);
        if (d == nullptr) {
            int e = errno;
            listdir_close(it);
            if (e != 0) {
                raise_errno(e);
            }
            return OV_ITER_DONE;
        }
        const char *n = d->d_name;
        if (n[0] == '.' && (n[1] == '\0' || (n[1] == '.' && n[2] == '\0'))) {
            continue;
        }
        struct stat st;
        if (!entry_stat(it, n, &st)) {
            memset(&st, 0, sizeof st); // a link that leads outside or nowhere: an empty file
            st.st_mode = S_IFREG;
        }
        size_t len = strlen(n);
        ov_obj_t t[4];
        t[0] = it->is_str ? ov_obj_new_str(n, len) : ov_obj_new_bytes((const uint8_t *)n, len);
        t[1] = ov_obj_new_small_int(S_ISDIR(st.st_mode) ? 0x4000 : 0x8000);
        t[2] = ov_obj_new_small_int(0);
        t[3] = ov_obj_new_int_from_ull(S_ISDIR(st.st_mode) ? 0 : (unsigned long long)st.st_size);
        return ov_obj_new_tuple(4, t);
    }
}

ov_obj_t vfs_ilistdir(size_t n_args, const ov_obj_t *args) {
    ov_obj_t path_obj = n_args > 1 ? args[1] : ov_obj_new_qstr(OV_QSTR_);
    const char *path = path_of(path_obj);
    listdir_iter_t *it =
        (listdir_iter_t *)m_malloc_helper(sizeof(listdir_iter_t), M_ALLOC_RAISE | M_ALLOC_SCANNED | M_ALLOC_FINALISED);
    it->base.type = &ov_type_polymorph_iter_with_finaliser;
    it->iternext = listdir_next;
    it->finaliser = listdir_del;
    it->dir = nullptr;
    it->is_str = !ov_obj_is_bytes(path_obj);
    it->where = ov_obj_new_str_from_cstr(path);
    walk_t w;
    walk_or_raise(path, true, &w);
    int fd = openat(w.dir_fd, w.name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    int e = errno;
    walk_done(&w);
    if (fd < 0) {
        raise_errno(e);
    }
    it->dir = fdopendir(fd);
    if (it->dir == nullptr) {
        e = errno;
        close(fd);
        raise_errno(e);
    }
    return ov_obj_from_ptr(it);
}
OV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(vfs_ilistdir_obj, 1, 2, vfs_ilistdir);

ov_obj_t vfs_stat(ov_obj_t self, ov_obj_t path_in) {
    (void)self;
    walk_t w;
    walk_or_raise(path_of(path_in), true, &w);
    struct stat st;
    int e = stat_at(&w, &st);
    walk_done(&w);
    if (e != 0) {
        raise_errno(e);
    }
    return stat_tuple(&st);
}
OV_DEFINE_CONST_FUN_OBJ_2(vfs_stat_obj, vfs_stat);

ov_obj_t vfs_mkdir(ov_obj_t self, ov_obj_t path_in) {
    (void)self;
    walk_t w;
    walk_or_raise(path_of(path_in), false, &w);
    int e = mkdirat(w.dir_fd, w.name, 0777) == 0 ? 0 : errno;
    walk_done(&w);
    if (e != 0) {
        raise_errno(e);
    }
    return ov_const_none;
}
OV_DEFINE_CONST_FUN_OBJ_2(vfs_mkdir_obj, vfs_mkdir);

// Removes a file (want_dir false) or an empty folder: the kind is checked
// first, as the drive does.
void remove_entry(const char *path, bool want_dir) {
    walk_t w;
    walk_or_raise(path, false, &w);
    struct stat st;
    int e = stat_at(&w, &st);
    int kind_error = 0;
    if (e == 0) {
        bool is_dir = S_ISDIR(st.st_mode);
        if (is_dir != want_dir) {
            kind_error = is_dir ? EISDIR : ENOTDIR;
        } else if (unlinkat(w.dir_fd, w.name, want_dir ? AT_REMOVEDIR : 0) != 0) {
            e = errno;
        }
    }
    walk_done(&w);
    if (kind_error != 0) {
        ov_raise_OSError(kind_error);
    }
    if (e != 0) {
        raise_errno(e);
    }
}

ov_obj_t vfs_remove(ov_obj_t self, ov_obj_t path_in) {
    (void)self;
    remove_entry(path_of(path_in), false);
    return ov_const_none;
}
OV_DEFINE_CONST_FUN_OBJ_2(vfs_remove_obj, vfs_remove);

ov_obj_t vfs_rmdir(ov_obj_t self, ov_obj_t path_in) {
    (void)self;
    remove_entry(path_of(path_in), true);
    return ov_const_none;
}
OV_DEFINE_CONST_FUN_OBJ_2(vfs_rmdir_obj, vfs_rmdir);

// Replace semantics as on the drive: an existing file at the target goes,
// a folder there is EISDIR, renaming an entry onto itself does nothing.
ov_obj_t vfs_rename(ov_obj_t self, ov_obj_t old_in, ov_obj_t new_in) {
    (void)self;
    const char *old_path = path_of(old_in);
    const char *new_path = path_of(new_in);
    walk_t from, to;
    walk_or_raise(old_path, false, &from);
    int e = walk(new_path, false, &to);
    if (e == 0) {
        struct stat so, sn;
        e = stat_at(&from, &so);
        if (e == 0 && stat_at(&to, &sn) == 0) {
            if (so.st_dev == sn.st_dev && so.st_ino == sn.st_ino) {
                e = -1; // the same entry
            } else if (S_ISDIR(sn.st_mode)) {
                e = EISDIR;
            } else if (S_ISDIR(so.st_mode) && unlinkat(to.dir_fd, to.name, 0) != 0) {
                e = errno; // the host will not put a folder over a file itself
            }
        }
        if (e == 0 && renameat(from.dir_fd, from.name, to.dir_fd, to.name) != 0) {
            e = errno;
        }
        walk_done(&to);
    }
    walk_done(&from);
    if (e > 0) {
        raise_errno(e);
    }
    return ov_const_none;
}
OV_DEFINE_CONST_FUN_OBJ_3(vfs_rename_obj, vfs_rename);

ov_obj_t vfs_chdir(ov_obj_t self, ov_obj_t path_in) {
    (void)self;
    size_t len;
    const char *path = ov_vfs_path_text(path_in, &len);
    walk_t w;
    walk_or_raise(path, true, &w);
    struct stat st;
    int e = stat_at(&w, &st);
    walk_done(&w);
    if (e == 0 && !S_ISDIR(st.st_mode)) {
        e = ENOENT;
    }
    if (e != 0) {
        raise_errno(e);
    }
    // Kept as given, made absolute: later relative paths walk from it again.
    char next[OV_VFS_PATH_MAX + 1];
    size_t clen = path[0] == '/' ? 0 : strlen(cwd);
    if (clen + 1 + len > OV_VFS_PATH_MAX) {
        ov_raise_OSError(ENAMETOOLONG);
    }
    memcpy(next, cwd, clen);
    size_t o = clen;
    if (clen > 0 && cwd[clen - 1] != '/') {
        next[o++] = '/';
    }
    memcpy(next + o, path, len + 1);
    strcpy(cwd, next);
    return ov_const_none;
}
OV_DEFINE_CONST_FUN_OBJ_2(vfs_chdir_obj, vfs_chdir);

ov_obj_t vfs_getcwd(ov_obj_t self) {
    (void)self;
    return ov_obj_new_str_from_cstr(cwd);
}
OV_DEFINE_CONST_FUN_OBJ_1(vfs_getcwd_obj, vfs_getcwd);

ov_obj_t vfs_statvfs(ov_obj_t self, ov_obj_t path_in) {
    (void)self;
    path_of(path_in);
    struct statvfs sv;
    if (fstatvfs(folder.root_fd, &sv) != 0) {
        raise_errno(errno);
    }
    ov_obj_t t[10];
    t[0] = t[1] = ov_obj_new_int_from_ull(sv.f_bsize);
    t[2] = ov_obj_new_int_from_ull(sv.f_blocks);
    t[3] = t[4] = ov_obj_new_int_from_ull(sv.f_bavail);
    t[5] = t[6] = t[7] = t[8] = ov_obj_new_small_int(0);
    t[9] = ov_obj_new_small_int(255);
    return ov_obj_new_tuple(10, t);
}
OV_DEFINE_CONST_FUN_OBJ_2(vfs_statvfs_obj, vfs_statvfs);

// The first value of (atime, mtime) becomes the entry's time, as on the drive.
ov_obj_t vfs_utime(ov_obj_t self, ov_obj_t path_in, ov_obj_t times) {
    (void)self;
    const char *path = path_of(path_in);
    if (!ov_obj_is_type(times, &ov_type_tuple)) {
        ov_raise_TypeError("times must be a tuple of two ints");
    }
    size_t n;
    ov_obj_t *items;
    ov_obj_get_array(times, &n, &items);
    ov_int_t secs = 0, second = 0;
    if (n != 2 || !ov_obj_get_int_maybe(items[0], &secs) || !ov_obj_get_int_maybe(items[1], &second)) {
        ov_raise_TypeError("times must be a tuple of two ints");
    }
    walk_t w;
    walk_or_raise(path, true, &w);
    struct timespec ts[2];
    ts[0].tv_sec = ts[1].tv_sec = (time_t)secs;
    ts[0].tv_nsec = ts[1].tv_nsec = 0;
    int e = utimensat(w.dir_fd, w.name, ts, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : errno;
    walk_done(&w);
    if (e != 0) {
        raise_errno(e);
    }
    return ov_const_none;
}
OV_DEFINE_CONST_FUN_OBJ_3(vfs_utime_obj, vfs_utime);

ov_obj_t vfs_mount(size_t n_args, const ov_obj_t *args) {
    (void)n_args;
    (void)args;
    return ov_const_none;
}
OV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(vfs_mount_obj, 3, 3, vfs_mount);

ov_obj_t vfs_umount(ov_obj_t self) {
    (void)self;
    return ov_const_none;
}
OV_DEFINE_CONST_FUN_OBJ_1(vfs_umount_obj, vfs_umount);

ov_obj_t vfs_get_readonly(ov_obj_t self) {
    (void)self;
    return ov_const_false;
}
OV_DEFINE_CONST_FUN_OBJ_1(vfs_get_readonly_obj, vfs_get_readonly);
const ov_obj_property_t vfs_readonly_obj = {{&ov_type_property},
                                            {ov_obj_from_ptr(&vfs_get_readonly_obj), ov_const_none, ov_const_none}};

const ov_rom_map_elem_t vfs_locals_table[] = {
    {OV_ROM_QSTR(OV_QSTR_open), OV_ROM_PTR(&vfs_open_obj)},
    {OV_ROM_QSTR(OV_QSTR_ilistdir), OV_ROM_PTR(&vfs_ilistdir_obj)},
    {OV_ROM_QSTR(OV_QSTR_mkdir), OV_ROM_PTR(&vfs_mkdir_obj)},
    {OV_ROM_QSTR(OV_QSTR_rmdir), OV_ROM_PTR(&vfs_rmdir_obj)},
    {OV_ROM_QSTR(OV_QSTR_chdir), OV_ROM_PTR(&vfs_chdir_obj)},
    {OV_ROM_QSTR(OV_QSTR_getcwd), OV_ROM_PTR(&vfs_getcwd_obj)},
    {OV_ROM_QSTR(OV_QSTR_remove), OV_ROM_PTR(&vfs_remove_obj)},
    {OV_ROM_QSTR(OV_QSTR_rename), OV_ROM_PTR(&vfs_rename_obj)},
    {OV_ROM_QSTR(OV_QSTR_stat), OV_ROM_PTR(&vfs_stat_obj)},
    {OV_ROM_QSTR(OV_QSTR_statvfs), OV_ROM_PTR(&vfs_statvfs_obj)},
    {OV_ROM_QSTR(OV_QSTR_mount), OV_ROM_PTR(&vfs_mount_obj)},
    {OV_ROM_QSTR(OV_QSTR_umount), OV_ROM_PTR(&vfs_umount_obj)},
    {OV_ROM_QSTR(OV_QSTR_utime), OV_ROM_PTR(&vfs_utime_obj)},
    {OV_ROM_QSTR(OV_QSTR_readonly), OV_ROM_PTR(&vfs_readonly_obj)},
};
OV_DEFINE_CONST_DICT(vfs_locals_dict, vfs_locals_table);

OV_DEFINE_CONST_OBJ_TYPE(host_dir_vfs_type, OV_QSTR_VfsHost, OV_TYPEBIT_HAS_DESCRIPTORS, locals_dict,
                         (ov_obj_dict_t *)&vfs_locals_dict);

const ov_obj_type_t *vfs_type() { return &host_dir_vfs_type; }

} // namespace

bool host_dir_vfs_open(const char *dir) {
    if (!host_folder_open(&folder, dir)) {
        return false;
    }
    the_vfs.base.type = vfs_type();
    return true;
}

ov_obj_t host_dir_vfs_obj() { return ov_obj_from_ptr(&the_vfs); }
