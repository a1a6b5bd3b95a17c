// Module supervisor: a program's view of the run cycle (why it started,
// what runs next, auto-reload, the status line, the last traceback).  A
// thin layer: the state lives in the supervisor's services.
//
// Invariant: nothing handed to Python points into the outer heap; texts
// kept there across runs are copied onto the interpreter heap.
#include <cstring>

#include "extmod/vfs.h"
#include "py/argcheck.h"
#include "py/map.h"
#include "py/misc.h"
#include "py/objfun.h"
#include "py/objmodule.h"
#include "py/objstr.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "py/vstr.h"
#include "shared-bindings/supervisor/RunReason.h"
#include "shared-bindings/supervisor/Runtime.h"
#include "shared-bindings/supervisor/StatusBar.h"
#include "supervisor/shared/display.h"
#include "supervisor/shared/next_code.h"
#include "supervisor/shared/reload.h"
#include "supervisor/shared/settings.h"
#include "supervisor/shared/status_bar.h"
#include "supervisor/shared/tick.h"
#include "supervisor/supervisor.h"

static ov_obj_t supervisor_reload() {
    reload_initiate(RUN_REASON_SUPERVISOR_RELOAD);
    return ov_const_none;
}
static OV_DEFINE_CONST_FUN_OBJ_0(supervisor_reload_obj, supervisor_reload);

// A 29-bit millisecond counter that starts 65536 ms before it wraps, so
// programs meet the wrap early.
static ov_obj_t supervisor_ticks_ms() {
    constexpr uint64_t WRAP = 1u << 29;
    return ov_obj_new_int((ov_int_t)((supervisor_ticks_ms64() + WRAP - 65536) % WRAP));
}
static OV_DEFINE_CONST_FUN_OBJ_0(supervisor_ticks_ms_obj, supervisor_ticks_ms);

// A copy: the saved text is the run cycle's and is replaced or freed when
// a run ends, whatever Python still holds.
static ov_obj_t supervisor_get_previous_traceback() {
    const char *text = supervisor_previous_traceback();
    if (text == nullptr || text[0] == '\0') {
        return ov_const_none;
    }
    return ov_obj_new_str(text, strlen(text));
}
static OV_DEFINE_CONST_FUN_OBJ_0(supervisor_get_previous_traceback_obj, supervisor_get_previous_traceback);

// The text of a str as a C string; null when it holds a NUL.
static const char *c_text(ov_obj_t str) {
    size_t len;
    const char *text = (const char *)ov_obj_str_get_data(str, &len);
    return strlen(text) == len ? text : nullptr;
}

static ov_obj_t supervisor_set_next_code_file(size_t n_args, const ov_obj_t *pos_args, ov_map_t *kw_args) {
    enum {
        ARG_filename,
        ARG_working_directory,
        ARG_reload_on_success,
        ARG_reload_on_error,
        ARG_sticky_on_success,
        ARG_sticky_on_error,
        ARG_sticky_on_reload,
    };
    static const ov_arg_t allowed[] = {
        {OV_QSTR_filename, OV_ARG_OBJ | OV_ARG_REQUIRED, {.u_rom_obj = OV_ROM_NONE}},
        {OV_QSTR_working_directory, OV_ARG_OBJ | OV_ARG_KW_ONLY, {.u_rom_obj = OV_ROM_NONE}},
        {OV_QSTR_reload_on_success, OV_ARG_BOOL | OV_ARG_KW_ONLY, {.u_bool = false}},
        {OV_QSTR_reload_on_error, OV_ARG_BOOL | OV_ARG_KW_ONLY, {.u_bool = false}},
        {OV_QSTR_sticky_on_success, OV_ARG_BOOL | OV_ARG_KW_ONLY, {.u_bool = false}},
        {OV_QSTR_sticky_on_error, OV_ARG_BOOL | OV_ARG_KW_ONLY, {.u_bool = false}},
        {OV_QSTR_sticky_on_reload, OV_ARG_BOOL | OV_ARG_KW_ONLY, {.u_bool = false}},
    };
    ov_arg_val_t args[OV_ARRAY_SIZE(allowed)];
    ov_arg_parse_all(n_args, pos_args, kw_args, OV_ARRAY_SIZE(allowed), allowed, args);

    ov_obj_t filename_obj = ov_arg_validate_type_or_none(args[ARG_filename].u_obj, &ov_type_str, OV_QSTR_filename);
    ov_obj_t dir_obj =
        ov_arg_validate_type_or_none(args[ARG_working_directory].u_obj, &ov_type_str, OV_QSTR_working_directory);
    const char *filename = filename_obj == ov_const_none ? "" : c_text(filename_obj);
    const char *dir = dir_obj == ov_const_none ? nullptr : c_text(dir_obj);
    // A name with a NUL inside would name another file: it names none.
    if (filename == nullptr) {
        ov_raise_ValueError("File not found");
    }
    if (dir_obj != ov_const_none && (dir == nullptr || ov_vfs_import_stat(dir) != OV_VFS_IMPORT_STAT_DIR)) {
        ov_arg_error_invalid(OV_QSTR_working_directory);
    }
    if (filename[0] != '\0') {
        // The run cycle changes to the working directory first, so a
        // relative name is looked up there.
        vstr_t path;
        vstr_init(&path, 32);
        if (dir != nullptr && filename[0] != '/') {
            vstr_add_str(&path, dir);
            vstr_add_char(&path, '/');
        }
        vstr_add_str(&path, filename);
        if (ov_vfs_import_stat(vstr_null_terminated_str(&path)) != OV_VFS_IMPORT_STAT_FILE) {
            ov_raise_ValueError("File not found");
        }
        vstr_clear(&path);
    }
    uint8_t options = 0;
    if (args[ARG_reload_on_success].u_bool) {
        options |= SUPERVISOR_NEXT_CODE_OPT_RELOAD_ON_SUCCESS;
    }
    if (args[ARG_reload_on_error].u_bool) {
        options |= SUPERVISOR_NEXT_CODE_OPT_RELOAD_ON_ERROR;
    }
    if (args[ARG_sticky_on_success].u_bool) {
        options |= SUPERVISOR_NEXT_CODE_OPT_STICKY_ON_SUCCESS;
    }
    if (args[ARG_sticky_on_error].u_bool) {
        options |= SUPERVISOR_NEXT_CODE_OPT_STICKY_ON_ERROR;
    }
    if (args[ARG_sticky_on_reload].u_bool) {
        options |= SUPERVISOR_NEXT_CODE_OPT_STICKY_ON_RELOAD;
    }
    size_t needed = 0;
    if (!supervisor_next_code_set(filename, dir, options, &needed)) {
        m_malloc_fail(needed);
    }
    return ov_const_none;
}
static OV_DEFINE_CONST_FUN_OBJ_KW(supervisor_set_next_code_file_obj, 1, supervisor_set_next_code_file);

// The typed value from /settings.toml; default when the file or the key is
// missing, ValueError for a value that is there but cannot be read.
static ov_obj_t supervisor_get_setting(size_t n_args, const ov_obj_t *args) {
    ov_arg_validate_type(args[0], &ov_type_str, OV_QSTR_key);
    ov_obj_t fallback = n_args > 1 ? args[1] : ov_const_none;
    const char *key = c_text(args[0]);
    if (key == nullptr) {
        return fallback; // no key in the file holds a NUL
    }
    ov_obj_t value = OV_NO_OBJECT;
    settings_err_t err = settings_get_obj(key, &value);
    if (err == SETTINGS_OK) {
        return value;
    }
    if (err == SETTINGS_ERR_OPEN || err == SETTINGS_ERR_NOT_FOUND) {
        return fallback;
    }
    ov_arg_error_invalid(OV_QSTR_value);
}
static OV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(supervisor_get_setting_obj, 1, 2, supervisor_get_setting);

static ov_obj_t supervisor_set_usb_identification(size_t, const ov_obj_t *, ov_map_t *) {
    ov_raise_NotImplementedError(nullptr);
}
static OV_DEFINE_CONST_FUN_OBJ_KW(supervisor_set_usb_identification_obj, 0, supervisor_set_usb_identification);

// Lays the console screen out afresh for a display of that size.
static ov_obj_t supervisor_reset_terminal(ov_obj_t x_pixels, ov_obj_t y_pixels) {
    ov_int_t w = ov_arg_validate_int_range(ov_obj_get_int(x_pixels), 1, 32767, OV_QSTR_x_pixels);
    ov_int_t h = ov_arg_validate_int_range(ov_obj_get_int(y_pixels), 1, 32767, OV_QSTR_y_pixels);
    supervisor_stop_terminal();
    supervisor_start_terminal((uint16_t)w, (uint16_t)h);
    return ov_const_none;
}
static OV_DEFINE_CONST_FUN_OBJ_2(supervisor_reset_terminal_obj, supervisor_reset_terminal);

static const ov_rom_map_elem_t supervisor_module_globals_table[] = {
    {OV_ROM_QSTR(OV_QSTR___name__), OV_ROM_QSTR(OV_QSTR_supervisor)},
    {OV_ROM_QSTR(OV_QSTR_runtime), OV_ROM_PTR(&supervisor_runtime_obj)},
    {OV_ROM_QSTR(OV_QSTR_reload), OV_ROM_PTR(&supervisor_reload_obj)},
    {OV_ROM_QSTR(OV_QSTR_RunReason), OV_ROM_PTR(&supervisor_run_reason_type)},
    {OV_ROM_QSTR(OV_QSTR_SafeModeReason), OV_ROM_NONE},
    {OV_ROM_QSTR(OV_QSTR_set_next_code_file), OV_ROM_PTR(&supervisor_set_next_code_file_obj)},
    {OV_ROM_QSTR(OV_QSTR_ticks_ms), OV_ROM_PTR(&supervisor_ticks_ms_obj)},
    {OV_ROM_QSTR(OV_QSTR_get_previous_traceback), OV_ROM_PTR(&supervisor_get_previous_traceback_obj)},
    {OV_ROM_QSTR(OV_QSTR_get_setting), OV_ROM_PTR(&supervisor_get_setting_obj)},
    {OV_ROM_QSTR(OV_QSTR_set_usb_identification), OV_ROM_PTR(&supervisor_set_usb_identification_obj)},
    {OV_ROM_QSTR(OV_QSTR_status_bar), OV_ROM_PTR(&supervisor_status_bar_obj)},
    {OV_ROM_QSTR(OV_QSTR_reset_terminal), OV_ROM_PTR(&supervisor_reset_terminal_obj)},
};
static OV_DEFINE_CONST_DICT(supervisor_module_globals, supervisor_module_globals_table);

extern const ov_obj_module_t ov_module_supervisor;
const ov_obj_module_t ov_module_supervisor = {{&ov_type_module}, (ov_obj_dict_t *)&supervisor_module_globals};
OV_REGISTER_MODULE(OV_QSTR_supervisor, ov_module_supervisor);
