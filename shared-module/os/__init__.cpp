// Module os, the portable part: absolute paths against cwd_path, routing
// of each operation to the mount that covers the path, the settings file
// lookup behind getenv, and the random source.
//
// Invariant: a path is made absolute and checked against the length limit
// before any lookup; a path that would grow past it is refused
// (ENAMETOOLONG), never cut.
#include "shared-module/os/__init__.h"

#include <cerrno>
#include <cstring>

#include "extmod/vfs.h"
#include "extmod/vfs_fat.h"
#include "py/gc.h"
#include "py/misc.h"
#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/objlist.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "py/state.h"
#include "supervisor/shared/background_callback.h"
#include "supervisor/shared/settings.h"

// True when a component of the absolute path p is exactly "..".
static bool has_dotdot(const char *p) {
    for (const char *s = p; *s;) {
        while (*s == '/') ++s;
        const char *e = s;
        while (*e && *e != '/') ++e;
        // The length test keeps names such as "..." and "..x" from counting as a parent step.
        if (e - s == 2 && s[0] == '.' && s[1] == '.') {
            return true;
        }
        s = e;
    }
    return false;
}

// Normalises the absolute path buf in place: "." dropped, ".." removes the
// previous component but never goes above "/"; a path ending in "." or ".."
// keeps the slash before it.
static void normalise(char *buf) {
    size_t o = 1; // buf[0..o) is "/" or "/a/b", no trailing slash
    const char *p = buf + 1;
    bool ends_dot = false;
    while (*p) {
        const char *s = p;
        while (*p && *p != '/') ++p;
        size_t n = (size_t)(p - s);
        if (n == 0) {
            // empty component: a doubled slash
        } else if (n == 1 && s[0] == '.') {
            ends_dot = true;
        } else if (n == 2 && s[0] == '.' && s[1] == '.') {
            while (o > 1 && buf[o - 1] != '/') --o;
            if (o > 1) --o;
            ends_dot = true;
        } else {
            if (o > 1) buf[o++] = '/';
            memmove(buf + o, s, n);
            o += n;
            ends_dot = false;
        }
        if (*p == '/') ++p;
    }
    if (ends_dot && o > 1) {
        buf[o++] = '/';
    }
    buf[o] = '\0';
}

const char *common_hal_os_path_abspath(const char *path) {
    size_t plen = strlen(path);
    const char *cwd = ov_state_ctx.roots.cwd_path != nullptr ? ov_state_ctx.roots.cwd_path : "/";
    size_t clen = path[0] == '/' ? 0 : strlen(cwd);
    bool sep = clen > 0 && cwd[clen - 1] != '/';
    size_t total = clen + (sep ? 1 : 0) + plen;
    if (total > OV_VFS_PATH_MAX) {
        ov_raise_OSError(ENAMETOOLONG);
    }
    char *buf = (char *)m_malloc_without_collect(total + 1);
    memcpy(buf, cwd, clen);
    if (sep) buf[clen] = '/';
    memcpy(buf + clen + (sep ? 1 : 0), path, plen + 1);
    if (has_dotdot(buf)) {
        normalise(buf);
    }
    return buf;
}

// A copy of p without trailing slashes ("/" stays "/").
static const char *strip_trailing_slashes(const char *p) {
    size_t n = strlen(p);
    size_t k = n;
    while (k > 1 && p[k - 1] == '/') --k;
    // With nothing to strip the argument itself is returned, so the result may share storage with
    // p.
    if (k == n) {
        return p;
    }
    char *buf = (char *)m_malloc_without_collect(k + 1);
    memcpy(buf, p, k);
    buf[k] = '\0';
    return buf;
}

static ov_vfs_mount_t *root_mount() {
    for (ov_vfs_mount_t *vfs = ov_state_ctx.roots.vfs.mount_table; vfs != nullptr; vfs = vfs->next) {
        if (vfs->len == 1) {
            return vfs;
        }
    }
    return nullptr;
}

static ov_obj_t str_of(const char *p) { return ov_obj_new_str(p, strlen(p)); }

// The part of `abs` below its mount as a str. `rest` points inside `abs`,
// a heap block the collector sees only through its start, so `abs` is held
// until the copy is made.
static ov_obj_t rest_str(const char *abs, const char *rest) {
    ov_obj_t s = str_of(rest);
    gc_keep_alive(abs);
    return s;
}

static ov_obj_t call1(ov_vfs_mount_t *vfs, qstr meth, const char *abs, const char *rest) {
    ov_obj_t a = rest_str(abs, rest);
    return ov_vfs_proxy_call(vfs, meth, 1, &a);
}

void common_hal_os_chdir(const char *path) {
    const char *abs = common_hal_os_path_abspath(path);
    ov_state_ctx.roots.cwd_path = (char *)abs;
    const char *rest;
    ov_vfs_mount_t *vfs = ov_vfs_lookup_path(strip_trailing_slashes(abs), &rest);
    ov_state_ctx.roots.vfs.cur = vfs;
    if (vfs == OV_VFS_ROOT) {
        ov_vfs_mount_t *root = root_mount();
        if (root != nullptr) {
            call1(root, OV_QSTR_chdir, "/", "/");
        }
        return;
    }
    call1(vfs, OV_QSTR_chdir, abs, rest);
}

ov_obj_t common_hal_os_getcwd() {
    const char *cwd = ov_state_ctx.roots.cwd_path;
    return str_of(cwd != nullptr ? cwd : "/");
}

ov_obj_t common_hal_os_listdir(const char *path) {
    const char *abs = common_hal_os_path_abspath(path);
    const char *rest;
    ov_vfs_mount_t *vfs = ov_vfs_lookup_path(abs, &rest);
    if (vfs == OV_VFS_ROOT) {
        vfs = root_mount();
        rest = "/";
        if (vfs == nullptr) {
            return ov_obj_new_list(0, nullptr);
        }
    }
    ov_obj_t iter = call1(vfs, OV_QSTR_ilistdir, abs, rest);
    ov_obj_t list = ov_obj_new_list(0, nullptr);
    for (ov_obj_t entry; (entry = ov_iternext(iter)) != OV_ITER_DONE;) {
        ov_obj_list_append(list, ov_obj_subscr(entry, ov_obj_new_small_int(0), OV_MARKER_OBJECT));
        background_callback_run_all();
    }
    return list;
}

void common_hal_os_mkdir(const char *path) {
    const char *abs = common_hal_os_path_abspath(path);
    const char *rest;
    ov_vfs_mount_t *vfs = ov_vfs_lookup_path(abs, &rest);
    if (vfs == OV_VFS_ROOT || (vfs != OV_VFS_NONE && strcmp(rest, "/") == 0)) {
        ov_raise_OSError(EEXIST);
    }
    call1(vfs, OV_QSTR_mkdir, abs, rest);
}

void common_hal_os_remove(const char *path) {
    const char *abs = common_hal_os_path_abspath(path);
    const char *rest;
    ov_vfs_mount_t *vfs = ov_vfs_lookup_path(abs, &rest);
    call1(vfs, OV_QSTR_remove, abs, rest);
}

void common_hal_os_rmdir(const char *path) {
    const char *abs = strip_trailing_slashes(common_hal_os_path_abspath(path));
    const char *rest;
    ov_vfs_mount_t *vfs = ov_vfs_lookup_path(abs, &rest);
    call1(vfs, OV_QSTR_rmdir, abs, rest);
}

void common_hal_os_rename(const char *old_path, const char *new_path) {
    const char *old_rest, *new_rest;
    ov_vfs_mount_t *old_vfs = ov_vfs_lookup_path(old_path, &old_rest);
    ov_vfs_mount_t *new_vfs = ov_vfs_lookup_path(new_path, &new_rest);
    if (old_vfs != new_vfs) {
        ov_raise_OSError(EPERM);
    }
    ov_obj_t args[2] = {rest_str(old_path, old_rest), rest_str(new_path, new_rest)};
    ov_vfs_proxy_call(old_vfs, OV_QSTR_rename, 2, args);
}

// Builds a ten-item tuple of zeros with first at index 0 and last at last_index. An index of 10 or
// more means there is no second value to set.
static ov_obj_t zero_tuple(ov_int_t first, size_t last_index, ov_int_t last) {
    ov_obj_t t[10];
    for (size_t i = 0; i < 10; ++i) {
        t[i] = ov_obj_new_small_int(0);
    }
    t[0] = ov_obj_new_small_int(first);
    if (last_index < 10) {
        t[last_index] = ov_obj_new_small_int(last);
    }
    return ov_obj_new_tuple(10, t);
}

ov_obj_t common_hal_os_stat(const char *path) {
    const char *abs = common_hal_os_path_abspath(path);
    const char *rest;
    ov_vfs_mount_t *vfs = ov_vfs_lookup_path(abs, &rest);
    if (vfs == OV_VFS_ROOT) {
        return zero_tuple(0x4000, 10, 0);
    }
    return call1(vfs, OV_QSTR_stat, abs, rest);
}

ov_obj_t common_hal_os_statvfs(const char *path) {
    const char *abs = common_hal_os_path_abspath(path);
    const char *rest;
    ov_vfs_mount_t *vfs = ov_vfs_lookup_path(abs, &rest);
    if (vfs == OV_VFS_ROOT) {
        vfs = root_mount();
        if (vfs == nullptr) {
            return zero_tuple(0, 9, 96);
        }
        rest = "/";
    }
    return call1(vfs, OV_QSTR_statvfs, abs, rest);
}

void common_hal_os_utime(const char *path, ov_obj_t times) {
    const char *abs = common_hal_os_path_abspath(path);
    const char *rest;
    ov_vfs_mount_t *vfs = ov_vfs_lookup_path(abs, &rest);
    ov_obj_t args[2] = {rest_str(abs, rest), times};
    ov_vfs_proxy_call(vfs, OV_QSTR_utime, 2, args);
}

void common_hal_os_sync() {
    for (ov_vfs_mount_t *vfs = ov_state_ctx.roots.vfs.mount_table; vfs != nullptr; vfs = vfs->next) {
        if (ov_obj_is_type(vfs->obj, &ov_type_vfs_fat)) {
            disk_ioctl(ov_obj_to_ptr<fs_user_mount_t>(vfs->obj), CTRL_SYNC, nullptr);
        }
    }
}

bool common_hal_os_urandom(uint8_t *buf, size_t n) { return port_random_bytes(buf, n) == 0; }

ov_obj_t common_hal_os_getenv(const char *key, ov_obj_t default_val) {
    // Any error, text that is not UTF-8 included, gives the default.
    ov_obj_t value;
    return settings_get_raw_obj(key, &value) == SETTINGS_OK ? value : default_val;
}
