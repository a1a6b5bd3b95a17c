// Module storage, the Python-facing layer: argument tables and the module
// table.  The work is in shared-module/storage.
//
// Invariant: only a VfsFat object reaches the portable layer as a
// filesystem; paths pass ov_vfs_path_text first.
#include "shared-module/storage/__init__.h"

#include "extmod/vfs.h"
#include "extmod/vfs_fat.h"
#include "py/argcheck.h"
#include "py/map.h"
#include "py/misc.h"
#include "py/objfun.h"
#include "py/objmodule.h"
#include "py/objstr.h"
#include "py/qstr.h"
#include "py/runtime.h"

// Turns Python calls into calls on the common_hal_storage functions. Each working entry point
// parses its arguments, converts a path argument with ov_vfs_path_text and hands plain C values
// down, so the functions below never see an unparsed argument list. No state is kept here. The USB
// drive functions do no work and raise at once.
static ov_obj_t storage_mount(size_t n_args, const ov_obj_t *args, ov_map_t *kw_args) {
    // The positions in this table are the indexes used on vals below: 0 filesystem, 1 mount_path,
    // 2 readonly. Reordering the rows means changing those indexes too.
    static const ov_arg_t allowed[] = {
        {OV_QSTR_filesystem, OV_ARG_OBJ | OV_ARG_REQUIRED, {.u_rom_obj = OV_ROM_NONE}},
        {OV_QSTR_mount_path, OV_ARG_OBJ | OV_ARG_REQUIRED, {.u_rom_obj = OV_ROM_NONE}},
        {OV_QSTR_readonly, OV_ARG_BOOL | OV_ARG_KW_ONLY, {.u_bool = false}},
    };
    ov_arg_val_t vals[OV_ARRAY_SIZE(allowed)];
    ov_arg_parse_all(n_args, args, kw_args, OV_ARRAY_SIZE(allowed), allowed, vals);
    // The object is passed on as a plain ov_obj_t, so this is the point where another type is
    // turned away with a TypeError.
    if (!ov_obj_is_type(vals[0].u_obj, &ov_type_vfs_fat)) {
        // The qstr casts matter because these are variadic arguments: each must have exactly the
        // type that %q reads.
        ov_raise_TypeError_varg("%q must be of type %q", (qstr)OV_QSTR_filesystem, (qstr)OV_QSTR_VfsFat);
    }
    const char *path = ov_vfs_path_text(vals[1].u_obj, nullptr);
    common_hal_storage_mount(vals[0].u_obj, path, vals[2].u_bool);
    return ov_const_none;
}
// The 2 is the least number of positional arguments, for filesystem and mount_path; readonly is
// keyword-only.
static OV_DEFINE_CONST_FUN_OBJ_KW(storage_mount_obj, 2, storage_mount);

static ov_obj_t storage_umount(ov_obj_t mnt) {
    // A str is taken as a mount path and anything else as the mounted object itself. The object is
    // not type-checked here, unlike in mount.
    if (ov_obj_is_str(mnt)) {
        common_hal_storage_umount_path(ov_vfs_path_text(mnt, nullptr));
    } else {
        common_hal_storage_umount_object(mnt);
    }
    return ov_const_none;
}
static OV_DEFINE_CONST_FUN_OBJ_1(storage_umount_obj, storage_umount);

static ov_obj_t storage_remount(size_t n_args, const ov_obj_t *args, ov_map_t *kw_args) {
    // Unlike in mount, readonly may also be given by position here. Left out, it is false, so
    // remount with just a path asks for a writable filesystem.
    static const ov_arg_t allowed[] = {
        {OV_QSTR_mount_path, OV_ARG_OBJ | OV_ARG_REQUIRED, {.u_rom_obj = OV_ROM_NONE}},
        {OV_QSTR_readonly, OV_ARG_BOOL, {.u_bool = false}},
        {OV_QSTR_disable_concurrent_write_protection, OV_ARG_BOOL | OV_ARG_KW_ONLY, {.u_bool = false}},
    };
    ov_arg_val_t vals[OV_ARRAY_SIZE(allowed)];
    ov_arg_parse_all(n_args, args, kw_args, OV_ARRAY_SIZE(allowed), allowed, vals);
    common_hal_storage_remount(ov_vfs_path_text(vals[0].u_obj, nullptr), vals[1].u_bool, vals[2].u_bool);
    return ov_const_none;
}
static OV_DEFINE_CONST_FUN_OBJ_KW(storage_remount_obj, 1, storage_remount);

static ov_obj_t storage_getmount(ov_obj_t path) { return common_hal_storage_getmount(ov_vfs_path_text(path, nullptr)); }
static OV_DEFINE_CONST_FUN_OBJ_1(storage_getmount_obj, storage_getmount);

static ov_obj_t storage_erase_filesystem(size_t n_args, const ov_obj_t *args, ov_map_t *kw_args) {
    static const ov_arg_t allowed[] = {
        {OV_QSTR_extended, OV_ARG_OBJ, {.u_rom_obj = OV_ROM_NONE}},
    };
    ov_arg_val_t vals[OV_ARRAY_SIZE(allowed)];
    ov_arg_parse_all(n_args, args, kw_args, OV_ARRAY_SIZE(allowed), allowed, vals);
    // None and false values count as not extended and go on to the erase. A true value raises
    // NotImplementedError with the text extended=True, before anything is erased.
    if (vals[0].u_obj != ov_const_none && ov_obj_is_true(vals[0].u_obj)) {
        ov_raise_NotImplementedError_varg("%q=%q", (qstr)OV_QSTR_extended, (qstr)OV_QSTR_True);
    }
    // No return statement follows although the function has a result type, so this call must not
    // come back.
    common_hal_storage_erase_filesystem();
}
static OV_DEFINE_CONST_FUN_OBJ_KW(storage_erase_filesystem_obj, 0, storage_erase_filesystem);

// Shared body of the three USB drive functions below. They are registered with 0 to 0 arguments,
// so the parameters exist only to fit the variable-argument signature.
static ov_obj_t storage_usb_drive_fixed(size_t n_args, const ov_obj_t *args) {
    (void)n_args;
    (void)args;
    ov_raise_RuntimeError("Cannot change USB devices now");
}
static OV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(storage_disable_usb_drive_obj, 0, 0, storage_usb_drive_fixed);
static OV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(storage_enable_usb_drive_obj, 0, 0, storage_usb_drive_fixed);
static OV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(storage_unsafe_disable_usb_drive_obj, 0, 0, storage_usb_drive_fixed);

// Every function object defined above is reached from Python only through this table, so a new
// function needs a row here as well. VfsFat is listed so that a program can build the object that
// mount demands.
static const ov_rom_map_elem_t storage_module_globals_table[] = {
    {OV_ROM_QSTR(OV_QSTR___name__), OV_ROM_QSTR(OV_QSTR_storage)},
    {OV_ROM_QSTR(OV_QSTR_mount), OV_ROM_PTR(&storage_mount_obj)},
    {OV_ROM_QSTR(OV_QSTR_umount), OV_ROM_PTR(&storage_umount_obj)},
    {OV_ROM_QSTR(OV_QSTR_remount), OV_ROM_PTR(&storage_remount_obj)},
    {OV_ROM_QSTR(OV_QSTR_getmount), OV_ROM_PTR(&storage_getmount_obj)},
    {OV_ROM_QSTR(OV_QSTR_erase_filesystem), OV_ROM_PTR(&storage_erase_filesystem_obj)},
    {OV_ROM_QSTR(OV_QSTR_disable_usb_drive), OV_ROM_PTR(&storage_disable_usb_drive_obj)},
    {OV_ROM_QSTR(OV_QSTR_enable_usb_drive), OV_ROM_PTR(&storage_enable_usb_drive_obj)},
    {OV_ROM_QSTR(OV_QSTR_unsafe_disable_usb_drive), OV_ROM_PTR(&storage_unsafe_disable_usb_drive_obj)},
    {OV_ROM_QSTR(OV_QSTR_VfsFat), OV_ROM_PTR(&ov_type_vfs_fat)},
};
static OV_DEFINE_CONST_DICT(storage_module_globals, storage_module_globals_table);

// The extern declaration comes first because a const object would otherwise have internal linkage
// in C++ and could not be referred to from other files.
extern const ov_obj_module_t ov_module_storage;
const ov_obj_module_t ov_module_storage = {{&ov_type_module}, (ov_obj_dict_t *)&storage_module_globals};
OV_REGISTER_MODULE(OV_QSTR_storage, ov_module_storage);
