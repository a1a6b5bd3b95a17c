// Module os, the Python-facing layer: argument checks and conversions, the
// module table.  The work is in shared-module/os.
//
// Invariant: every path argument passes ov_vfs_path_text (str or bytes, no
// NUL, within the length limit) before it reaches the portable layer.
#include "shared-module/os/__init__.h"

#include <cstdio>
#include <cstring>

#include "extmod/vfs.h"
#include "py/argcheck.h"
#include "py/map.h"
#include "py/misc.h"
#include "py/objfun.h"
#include "py/objmodule.h"
#include "py/objstr.h"
#include "py/objtype.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "py/version.h"

// Carries Python calls on os over to the portable layer. Path arguments pass through this helper,
// which yields C text or raises before any work starts. Queries return the object the portable
// layer builds, while actions return None. Only uname, getenv, listdir and urandom do more here:
// they assemble a tuple, screen the key, supply a default directory and manage a buffer.
static const char *path_arg(ov_obj_t o) { return ov_vfs_path_text(o, nullptr); }

static ov_obj_t os_uname() {
    // Names and values pair up by position, so this array and items must keep the same order and
    // length. The release field shows ov_tarnwick_version_text and the version field shows
    // ov_tarnwick_release().
    static const qstr fields[] = {OV_QSTR_sysname, OV_QSTR_nodename, OV_QSTR_release, OV_QSTR_version, OV_QSTR_machine};
    ov_obj_t items[5] = {
        ov_obj_new_str_from_cstr(TARNWICK_MCU),
        ov_obj_new_str_from_cstr(TARNWICK_MCU),
        ov_obj_new_str_from_cstr(ov_tarnwick_version_text),
        ov_obj_new_str_from_cstr(ov_tarnwick_release()),
        ov_obj_new_str_from_cstr(TARNWICK_MACHINE),
    };
    return ov_obj_new_attrtuple(fields, 5, items);
}
static OV_DEFINE_CONST_FUN_OBJ_0(os_uname_obj, os_uname);

static ov_obj_t os_chdir(ov_obj_t path) {
    common_hal_os_chdir(path_arg(path));
    return ov_const_none;
}
static OV_DEFINE_CONST_FUN_OBJ_1(os_chdir_obj, os_chdir);

static ov_obj_t os_getcwd() { return common_hal_os_getcwd(); }
static OV_DEFINE_CONST_FUN_OBJ_0(os_getcwd_obj, os_getcwd);

static ov_obj_t os_getenv(size_t n_args, const ov_obj_t *args, ov_map_t *kw_args) {
    static const ov_arg_t allowed[] = {
        {OV_QSTR_key, OV_ARG_OBJ | OV_ARG_REQUIRED, {.u_rom_obj = OV_ROM_NONE}},
        {OV_QSTR_default, OV_ARG_OBJ, {.u_rom_obj = OV_ROM_NONE}},
    };
    ov_arg_val_t vals[OV_ARRAY_SIZE(allowed)];
    ov_arg_parse_all(n_args, args, kw_args, OV_ARRAY_SIZE(allowed), allowed, vals);
    // The argument parser accepts any object for key, so the type is checked by hand; a bytes key
    // is refused here.
    if (!ov_obj_is_str(vals[0].u_obj)) {
        ov_raise_TypeError("key must be str");
    }
    size_t len;
    const char *key = (const char *)ov_obj_str_get_data(vals[0].u_obj, &len);
    // Such a key cannot name a setting, so the caller gets the default (None unless given) and no
    // error. Without the NUL test, a key of "a", NUL, "b" would be looked up as plain "a", because
    // the portable layer takes a C string.
    if (len == 0 || memchr(key, 0, len) != nullptr) {
        return vals[1].u_obj;
    }
    return common_hal_os_getenv(ov_obj_str_get_str(vals[0].u_obj), vals[1].u_obj);
}
static OV_DEFINE_CONST_FUN_OBJ_KW(os_getenv_obj, 1, os_getenv);

static ov_obj_t os_listdir(size_t n_args, const ov_obj_t *args) {
    // With no argument the current directory is listed. Its text comes from the portable layer
    // itself, so it does not go through path_arg.
    if (n_args == 0) {
        ov_obj_t cwd = common_hal_os_getcwd();
        return common_hal_os_listdir(ov_obj_str_get_str(cwd));
    }
    return common_hal_os_listdir(path_arg(args[0]));
}
static OV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(os_listdir_obj, 0, 1, os_listdir);

static ov_obj_t os_mkdir(ov_obj_t path) {
    common_hal_os_mkdir(path_arg(path));
    return ov_const_none;
}
static OV_DEFINE_CONST_FUN_OBJ_1(os_mkdir_obj, os_mkdir);

static ov_obj_t os_remove(ov_obj_t path) {
    // The same function object also serves os.unlink, so a change here alters both names.
    common_hal_os_remove(path_arg(path));
    return ov_const_none;
}
static OV_DEFINE_CONST_FUN_OBJ_1(os_remove_obj, os_remove);

static ov_obj_t os_rmdir(ov_obj_t path) {
    common_hal_os_rmdir(path_arg(path));
    return ov_const_none;
}
static OV_DEFINE_CONST_FUN_OBJ_1(os_rmdir_obj, os_rmdir);

static ov_obj_t os_rename(ov_obj_t old_path, ov_obj_t new_path) {
    // Both paths are converted before the call is made, so a malformed new path raises with
    // nothing renamed. C++ does not fix which of the two is converted first, so with two bad paths
    // either error may appear.
    common_hal_os_rename(path_arg(old_path), path_arg(new_path));
    return ov_const_none;
}
static OV_DEFINE_CONST_FUN_OBJ_2(os_rename_obj, os_rename);

static ov_obj_t os_stat(ov_obj_t path) { return common_hal_os_stat(path_arg(path)); }
static OV_DEFINE_CONST_FUN_OBJ_1(os_stat_obj, os_stat);

static ov_obj_t os_statvfs(ov_obj_t path) { return common_hal_os_statvfs(path_arg(path)); }
static OV_DEFINE_CONST_FUN_OBJ_1(os_statvfs_obj, os_statvfs);

static ov_obj_t os_utime(ov_obj_t path, ov_obj_t times) {
    // Only the path is checked here; times is passed on as the Python object it came in as.
    common_hal_os_utime(path_arg(path), times);
    return ov_const_none;
}
static OV_DEFINE_CONST_FUN_OBJ_2(os_utime_obj, os_utime);

static ov_obj_t os_sync() {
    common_hal_os_sync();
    return ov_const_none;
}
static OV_DEFINE_CONST_FUN_OBJ_0(os_sync_obj, os_sync);

static ov_obj_t os_urandom(ov_obj_t size_in) {
    ov_int_t n = ov_obj_get_int(size_in);
    // Must precede the casts to size_t, where -1 would become the largest possible size.
    if (n < 0) {
        ov_raise_ValueError("negative count");
    }
    // At least one byte is requested so that a count of 0 does not depend on what a zero-size
    // allocation returns. The generator is still called with length 0, so urandom(0) gives empty
    // bytes when it succeeds and raises when it reports failure.
    uint8_t *buf = (uint8_t *)m_malloc_without_collect(n > 0 ? (size_t)n : 1);
    if (!common_hal_os_urandom(buf, (size_t)n)) {
        // The raise leaves this function for good, so the buffer has to be released before it.
        m_free(buf);
        ov_raise_NotImplementedError("No hardware random available");
    }
    // The scratch buffer may go only after the result has been built from it, hence the local r
    // and not a direct return.
    ov_obj_t r = ov_obj_new_bytes(buf, (size_t)n);
    m_free(buf);
    return r;
}
static OV_DEFINE_CONST_FUN_OBJ_1(os_urandom_obj, os_urandom);

// remove and unlink share one function object, and sep is a constant string, not a function.
static const ov_rom_map_elem_t os_module_globals_table[] = {
    {OV_ROM_QSTR(OV_QSTR___name__), OV_ROM_QSTR(OV_QSTR_os)},
    {OV_ROM_QSTR(OV_QSTR_uname), OV_ROM_PTR(&os_uname_obj)},
    {OV_ROM_QSTR(OV_QSTR_chdir), OV_ROM_PTR(&os_chdir_obj)},
    {OV_ROM_QSTR(OV_QSTR_getcwd), OV_ROM_PTR(&os_getcwd_obj)},
    {OV_ROM_QSTR(OV_QSTR_getenv), OV_ROM_PTR(&os_getenv_obj)},
    {OV_ROM_QSTR(OV_QSTR_listdir), OV_ROM_PTR(&os_listdir_obj)},
    {OV_ROM_QSTR(OV_QSTR_mkdir), OV_ROM_PTR(&os_mkdir_obj)},
    {OV_ROM_QSTR(OV_QSTR_rmdir), OV_ROM_PTR(&os_rmdir_obj)},
    {OV_ROM_QSTR(OV_QSTR_remove), OV_ROM_PTR(&os_remove_obj)},
    {OV_ROM_QSTR(OV_QSTR_unlink), OV_ROM_PTR(&os_remove_obj)},
    {OV_ROM_QSTR(OV_QSTR_rename), OV_ROM_PTR(&os_rename_obj)},
    {OV_ROM_QSTR(OV_QSTR_stat), OV_ROM_PTR(&os_stat_obj)},
    {OV_ROM_QSTR(OV_QSTR_statvfs), OV_ROM_PTR(&os_statvfs_obj)},
    {OV_ROM_QSTR(OV_QSTR_utime), OV_ROM_PTR(&os_utime_obj)},
    {OV_ROM_QSTR(OV_QSTR_sync), OV_ROM_PTR(&os_sync_obj)},
    {OV_ROM_QSTR(OV_QSTR_urandom), OV_ROM_PTR(&os_urandom_obj)},
    {OV_ROM_QSTR(OV_QSTR_sep), OV_ROM_QSTR(OV_QSTR__slash_)},
};
static OV_DEFINE_CONST_DICT(os_module_globals, os_module_globals_table);

// Declared extern first because a const definition alone would be local to this translation unit
// in C++.
extern const ov_obj_module_t ov_module_os;
const ov_obj_module_t ov_module_os = {{&ov_type_module}, (ov_obj_dict_t *)&os_module_globals};
OV_REGISTER_MODULE(OV_QSTR_os, ov_module_os);
