// The mount table and path routing: which filesystem object serves a path,
// and the calls (open, import questions, unmount) that go through it.
//
// Invariant: a path is never shortened on its way to a filesystem; texts
// longer than OV_VFS_PATH_MAX or holding a NUL byte are refused with OSError
// before any filesystem sees them.  ov_vfs_import_stat never raises.
#include "extmod/vfs.h"

#include <cerrno>
#include <cstring>

#include "extmod/vfs_fat.h"
#include "py/argcheck.h"
#include "py/map.h"
#include "py/misc.h"
#include "py/nlr.h"
#include "py/objstr.h"
#include "py/qstr.h"
#include "shared-bindings/sdcardio/__init__.h"
#include "supervisor/features.h"
#include "py/runtime.h"
#include "py/state.h"

#include "py/builtinimport.h"

// Resolves a path to a mount plus the remaining path inside it, then calls a named method on that
// mount's filesystem object. Opening a file checks the text, looks up the mount and goes through
// the proxy call; the import query uses the same lookup but reads a FAT volume directly. The
// functions share the mount list and the current mount in ov_state_ctx.roots.vfs. A lookup can
// answer with a sentinel instead of a record, so its result must be compared with both sentinels
// before it is dereferenced.
const char *ov_vfs_path_text(ov_obj_t path, size_t *len_out) {
    if (!ov_obj_is_str(path) && !ov_obj_is_bytes(path)) {
        ov_raise_TypeError("path must be str or bytes");
    }
    size_t len;
    ov_obj_str_get_data(path, &len);
    const char *text = ov_obj_str_get_str(path);
    // The text is used as a C string from here on, so a path with an inner NUL would otherwise be
    // cut there and name a different file.
    if (memchr(text, 0, len) != nullptr) {
        ov_raise_OSError(EINVAL);
    }
    if (len > OV_VFS_PATH_MAX) {
        ov_raise_OSError(ENAMETOOLONG);
    }
    if (len_out != nullptr) {
        *len_out = len;
    }
    return text;
}

ov_vfs_open_mode_t ov_vfs_parse_open_mode(ov_obj_t mode_in) {
    size_t mode_len;
    const char *mode = (const char *)ov_obj_str_get_data(mode_in, &mode_len);
    ov_vfs_open_mode_t m = {};
    // Letters may come in any order, so they are counted and judged after the loop. "r+b" gives
    // one primary, one plus and one binary: read, write, no create, no truncate. "rw" has two
    // primaries and "" has none, so both are refused.
    int primary = 0, plus = 0, binary = 0, text = 0;
    bool bad = false;
    for (size_t i = 0; i < mode_len; ++i) {
        switch (mode[i]) {
            case 'r':
                m.read = true;
                ++primary;
                break;
            case 'w':
                m.write = m.create = m.truncate = true;
                ++primary;
                break;
            case 'x':
                m.write = m.create = m.exclusive = true;
                ++primary;
                break;
            case 'a':
                m.write = m.create = m.append = true;
                ++primary;
                break;
            case '+':
                // Only adds the missing direction; create and truncate stay as the primary letter
                // set them, so "w+" still empties the file and "r+" does not create one.
                m.read = m.write = true;
                ++plus;
                break;
            case 'b': ++binary; break;
            case 't': ++text; break;
            default: bad = true; break;
        }
    }
    if (bad || primary != 1 || plus > 1 || binary > 1 || text > 1 || (binary && text)) {
        ov_raise_ValueError_varg("invalid %q", (qstr)OV_QSTR_mode);
    }
    m.binary = binary != 0;
    return m;
}

ov_vfs_mount_t *ov_vfs_lookup_path(const char *path, const char **path_out) {
    // Defined for every answer, so callers may build arguments before the
    // proxy call refuses the root or an uncovered path.
    *path_out = path;
    // p becomes the path without its leading slash, the form compared with vfs->str + 1 below.
    const char *p = path;
    if (*p == '/') {
        ++p;
    } else {
        // A relative path with a real current mount skips the table entirely. Both sentinels must
        // be excluded, since neither points to a record.
        ov_vfs_mount_t *cur = ov_state_ctx.roots.vfs.cur;
        if (cur != OV_VFS_ROOT && cur != OV_VFS_NONE) {
            // The current filesystem resolves it against its own directory.
            *path_out = path;
            return cur;
        }
    }
    // "/" gives OV_VFS_ROOT even when a filesystem is mounted there, and so does "" when there is
    // no current mount.
    if (*p == '\0') {
        return OV_VFS_ROOT;
    }
    if constexpr (TW_HAS_SDCARDIO) {
        // Runs before the walk, so that a mount added by it can be found by this same lookup.
        automount_sd_card();
    }
    for (ov_vfs_mount_t *vfs = ov_state_ctx.roots.vfs.mount_table; vfs != nullptr; vfs = vfs->next) {
        // Length 1 is the mount "/". It matches everything, so entries behind it in the list are
        // not reached.
        if (vfs->len == 1) {
            // The root mount takes every path; hand it on with its slash
            // (a relative path without a current filesystem goes as it is).
            *path_out = p == path ? path : p - 1;
            return vfs;
        }
        // For the mount "/sd" name_len is 2: "/sd/a.txt" leaves "/a.txt", and "/sd" itself leaves
        // "/". "/sdx" passes the prefix test but has neither a slash nor the end at p[2], so the
        // walk goes on.
        size_t name_len = vfs->len - 1;
        if (strncmp(p, vfs->str + 1, name_len) == 0) {
            if (p[name_len] == '/') {
                *path_out = p + name_len;
                return vfs;
            }
            if (p[name_len] == '\0') {
                *path_out = "/";
                return vfs;
            }
        }
    }
    return OV_VFS_NONE;
}

ov_obj_t ov_vfs_proxy_call(ov_vfs_mount_t *vfs, qstr meth_name, size_t n_args, const ov_obj_t *args) {
    // Both sentinels are turned into errors before vfs->obj is read.
    if (vfs == OV_VFS_NONE) {
        ov_raise_OSError(ENODEV);
    }
    if (vfs == OV_VFS_ROOT) {
        ov_raise_OSError(EPERM);
    }
    constexpr size_t MAX_ARGS = 4;
    if (n_args > MAX_ARGS) {
        ov_raise_TypeError("too many arguments");
    }
    // The first two slots receive the method and its self from ov_load_method; the arguments
    // follow them.
    ov_obj_t call[2 + MAX_ARGS];
    ov_load_method(vfs->obj, meth_name, call);
    for (size_t i = 0; i < n_args; ++i) {
        call[2 + i] = args[i];
    }
    return ov_call_method_n_kw(n_args, 0, call);
}

// Matches the mount path exactly, not by prefix, so "/sd/a" does not find "/sd". Comparing lengths
// first keeps memcmp within both texts.
ov_vfs_mount_t *ov_vfs_find_mount(const char *path, size_t len) {
    for (ov_vfs_mount_t *vfs = ov_state_ctx.roots.vfs.mount_table; vfs != nullptr; vfs = vfs->next) {
        if (vfs->len == len && memcmp(vfs->str, path, len) == 0) {
            return vfs;
        }
    }
    return nullptr;
}

// Does not look for a record with the same path; the newer one would simply be matched first. A
// caller that needs unique paths asks ov_vfs_find_mount beforehand.
void ov_vfs_mount_push(ov_vfs_mount_t *vfs) {
    vfs->next = ov_state_ctx.roots.vfs.mount_table;
    ov_state_ctx.roots.vfs.mount_table = vfs;
}

ov_obj_t ov_vfs_umount(ov_obj_t mnt_in) {
    // link points at the pointer that leads to the current record, so removing the head needs no
    // special case.
    ov_vfs_mount_t **link = &ov_state_ctx.roots.vfs.mount_table;
    bool by_path = ov_obj_is_str(mnt_in);
    size_t len = 0;
    const char *text = by_path ? ov_vfs_path_text(mnt_in, &len) : nullptr;
    for (; *link != nullptr; link = &(*link)->next) {
        ov_vfs_mount_t *vfs = *link;
        // Only a str is taken as a path; any other object is compared by identity with the mounted
        // objects.
        bool hit = by_path ? (vfs->len == len && memcmp(vfs->str, text, len) == 0) : vfs->obj == mnt_in;
        if (hit) {
            *link = vfs->next;
            vfs->next = nullptr;
            // The current mount must not keep pointing at a record that has left the table.
            if (ov_state_ctx.roots.vfs.cur == vfs) {
                ov_state_ctx.roots.vfs.cur = OV_VFS_ROOT;
            }
            ov_obj_t meth[2];
            // The method is optional. It is called after the record is unlinked, so if it raises,
            // the path is already unmounted.
            ov_load_method_maybe(vfs->obj, OV_QSTR_umount, meth);
            if (meth[0] != OV_NO_OBJECT) {
                ov_call_method_n_kw(0, 0, meth);
            }
            return ov_const_none;
        }
    }
    ov_raise_OSError(EINVAL);
}

int ov_vfs_import_stat(const char *path) {
    // The length is tested here instead of through ov_vfs_path_text, which would raise.
    if (strlen(path) > OV_VFS_PATH_MAX) {
        return OV_VFS_IMPORT_STAT_NO_EXIST;
    }
    const char *rest;
    ov_vfs_mount_t *vfs = ov_vfs_lookup_path(path, &rest);
    if (vfs == OV_VFS_NONE) {
        return OV_VFS_IMPORT_STAT_NO_EXIST;
    }
    if (vfs == OV_VFS_ROOT) {
        return OV_VFS_IMPORT_STAT_DIR;
    }
    if (ov_obj_is_type(vfs->obj, &ov_type_vfs_fat)) {
        // Straight to the volume: no allocation, no raise.
        fs_user_mount_t *fs = ov_obj_to_ptr<fs_user_mount_t>(vfs->obj);
        // The volume's own root has no directory entry for f_stat to report, so it is answered
        // here. An empty rest comes from an empty path resolved against the current mount.
        if (rest[0] == '\0' || (rest[0] == '/' && rest[1] == '\0')) {
            return OV_VFS_IMPORT_STAT_DIR;
        }
        FILINFO fno;
        if (f_stat(&fs->fatfs, rest, &fno) != FR_OK) {
            return OV_VFS_IMPORT_STAT_NO_EXIST;
        }
        return (fno.fattrib & AM_DIR) ? OV_VFS_IMPORT_STAT_DIR : OV_VFS_IMPORT_STAT_FILE;
    }
    // Any other filesystem object: ask its stat, and treat a raise as absent.
    int result = OV_VFS_IMPORT_STAT_NO_EXIST;
    nlr_buf_t nlr;
    // A raise inside the block comes back here with a nonzero value and skips the body. result is
    // assigned only after the last call that can raise, so it still says absent then.
    if (nlr_push(&nlr) == 0) {
        ov_obj_t arg = ov_obj_new_str_from_cstr(rest);
        ov_obj_t st = ov_vfs_proxy_call(vfs, OV_QSTR_stat, 1, &arg);
        ov_obj_t mode = ov_obj_subscr(st, ov_obj_new_small_int(0), OV_MARKER_OBJECT);
        // Item 0 of a stat result is the mode, and 0x4000 is its directory bit; any mode without
        // it counts as a file.
        result = (ov_obj_get_int(mode) & 0x4000) ? OV_VFS_IMPORT_STAT_DIR : OV_VFS_IMPORT_STAT_FILE;
        nlr_pop();
    }
    return result;
}

// The importer's question, answered by the mount table.
ov_import_stat_t ov_import_stat(const char *path) { return (ov_import_stat_t)ov_vfs_import_stat(path); }

ov_obj_t ov_vfs_open(size_t n_args, const ov_obj_t *args, ov_map_t *kw_args) {
    static const ov_arg_t allowed[] = {
        {OV_QSTR_file, OV_ARG_OBJ | OV_ARG_REQUIRED, {.u_rom_obj = OV_ROM_NONE}},
        {OV_QSTR_mode, OV_ARG_OBJ, {.u_rom_obj = OV_ROM_QSTR(OV_QSTR_r)}},
        {OV_QSTR_buffering, OV_ARG_INT, {.u_int = -1}},
        {OV_QSTR_encoding, OV_ARG_OBJ, {.u_rom_obj = OV_ROM_NONE}},
    };
    ov_arg_val_t vals[OV_ARRAY_SIZE(allowed)];
    ov_arg_parse_all(n_args, args, kw_args, OV_ARRAY_SIZE(allowed), allowed, vals);
    const char *text = ov_vfs_path_text(vals[0].u_obj, nullptr);
    // Only the type is checked here; the letters are left to the filesystem's open.
    if (!ov_obj_is_str(vals[1].u_obj)) {
        ov_raise_TypeError("mode must be str");
    }
    const char *rest;
    ov_vfs_mount_t *vfs = ov_vfs_lookup_path(text, &rest);
    // The filesystem sees only the rest: "/sd/a.txt" under the mount "/sd" is opened as "/a.txt".
    ov_obj_t call_args[2] = {ov_obj_new_str_from_cstr(rest), vals[1].u_obj};
    return ov_vfs_proxy_call(vfs, OV_QSTR_open, 2, call_args);
}

// ov_import_stat casts one enum to the other without a mapping, so the values must stay equal.
static_assert((int)OV_IMPORT_STAT_NO_EXIST == OV_VFS_IMPORT_STAT_NO_EXIST);
static_assert((int)OV_IMPORT_STAT_DIR == OV_VFS_IMPORT_STAT_DIR);
static_assert((int)OV_IMPORT_STAT_FILE == OV_VFS_IMPORT_STAT_FILE);
