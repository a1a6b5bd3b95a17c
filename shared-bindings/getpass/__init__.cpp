// The getpass module: getpass(prompt=None, stream=None) reads a line from
// the console without echo.  Invariant: arguments are checked here, before
// anything is written or read.
#include "shared-module/getpass/__init__.h"

#include "py/argcheck.h"
#include "py/map.h"
#include "py/objfun.h"
#include "py/objmodule.h"
#include "py/objstr.h"
#include "py/qstr.h"

// Brings the Python call down to two objects for shared_module_getpass_getpass, whose result it
// returns. The prompt is narrowed to a str or None first, while stream goes on unchanged, as None
// when omitted.
static ov_obj_t getpass_getpass(size_t n_args, const ov_obj_t *pos_args, ov_map_t *kw_args) {
    // These index args, which is filled in the order of allowed, so both lists must change
    // together.
    enum { ARG_prompt, ARG_stream };
    static const ov_arg_t allowed[] = {
        {OV_QSTR_prompt, OV_ARG_OBJ, {.u_rom_obj = OV_ROM_NONE}},
        {OV_QSTR_stream, OV_ARG_OBJ, {.u_rom_obj = OV_ROM_NONE}},
    };
    ov_arg_val_t args[OV_ARRAY_SIZE(allowed)];
    ov_arg_parse_all(n_args, pos_args, kw_args, OV_ARRAY_SIZE(allowed), allowed, args);
    ov_obj_t prompt = ov_arg_validate_type_or_none(args[ARG_prompt].u_obj, &ov_type_str, OV_QSTR_prompt);
    // An omitted prompt and an explicit None look alike here, so both get the default text.
    if (prompt == ov_const_none) {
        prompt = ov_obj_new_str("Password: ", 10);
    }
    return shared_module_getpass_getpass(prompt, args[ARG_stream].u_obj);
}
static OV_DEFINE_CONST_FUN_OBJ_KW(getpass_getpass_obj, 0, getpass_getpass);

static const ov_rom_map_elem_t getpass_module_globals_table[] = {
    {OV_ROM_QSTR(OV_QSTR___name__), OV_ROM_QSTR(OV_QSTR_getpass)},
    {OV_ROM_QSTR(OV_QSTR_getpass), OV_ROM_PTR(&getpass_getpass_obj)},
};
static OV_DEFINE_CONST_DICT(getpass_module_globals, getpass_module_globals_table);

// A const at namespace scope is internal to its file in C++; this declaration gives the module
// external linkage.
extern const ov_obj_module_t ov_module_getpass;
const ov_obj_module_t ov_module_getpass = {{&ov_type_module}, (ov_obj_dict_t *)&getpass_module_globals};
OV_REGISTER_MODULE(OV_QSTR_getpass, ov_module_getpass);
