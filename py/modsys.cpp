// The sys module: a fixed table (names, version, platform, the console
// streams, exit) plus a handler for the values that live in the
// interpreter state (path, argv, modules) or are made on demand.
//
// Invariant: `path` is the only name a program may replace or delete; it is
// held in the interpreter state (a collector root), so it lives exactly as
// long as the run.  Every other store or delete raises AttributeError.
#include "py/version.h"
#include "py/builtin.h"
#include "py/map.h"
#include "py/objexcept.h"
#include "py/objdict.h"
#include "py/objint.h"
#include "py/objlist.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/objtype.h"
#include "py/print.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "py/state.h"
#include "py/stream.h"
#include "shared/runtime/sys_stdio.h"

// The names a program may replace, with their state words (null id ends).
struct sys_mutable_t {
    qstr_short_t name;
    ov_obj_t *(*word)();
};
// The import machinery reads the same word.
static ov_obj_t *path_word() { return &ov_state_ctx.roots.ov_sys_path; }
static const sys_mutable_t sys_mutable_keys[] = {
    {OV_QSTR_path, path_word},
    {0, nullptr},
};

// --- values made on demand --------------------------------------------------------------

static ov_obj_t sys_version() {
    vstr_t vstr;
    vstr_init(&vstr, 48);
    vstr_printf(&vstr, "3.4.0; Tarnwick %s", ov_tarnwick_release());
    return ov_obj_new_str_from_vstr(&vstr);
}

static ov_obj_t sys_implementation() {
    static const qstr fields[] = {OV_QSTR_name, OV_QSTR_version, OV_QSTR__machine, OV_QSTR__ovy};
    ov_obj_t version[4] = {ov_obj_new_small_int(1), ov_obj_new_small_int(0), ov_obj_new_small_int(0),
                           ov_obj_new_qstr(OV_QSTR_)};
    static const char machine[] = TARNWICK_MACHINE;
    ov_obj_t items[4] = {ov_obj_new_qstr(OV_QSTR_tarnwick), ov_obj_new_tuple(4, version),
                         ov_obj_new_str(machine, sizeof(machine) - 1), ov_obj_new_small_int(0x306)};
    return ov_obj_new_attrtuple(fields, 4, items);
}

void ov_module_sys_attr(ov_obj_t self, qstr attr, ov_obj_t *dest) {
    (void)self;
    for (const sys_mutable_t *k = sys_mutable_keys; k->name != 0; ++k) {
        if (k->name != attr) {
            continue;
        }
        ov_obj_t *word = k->word();
        if (dest[0] == OV_NO_OBJECT) {
            dest[0] = *word; // null after a delete: not found
        } else {
            *word = dest[1];
            dest[0] = OV_NO_OBJECT;
        }
        return;
    }
    if (dest[0] != OV_NO_OBJECT) {
        return; // read-only: the store fails
    }
    ov_state_roots_t &roots = ov_state_ctx.roots;
    switch (attr) {
        case OV_QSTR_argv:
            if (roots.ov_sys_argv == OV_NO_OBJECT) {
                roots.ov_sys_argv = ov_obj_new_list(0, nullptr);
            }
            dest[0] = roots.ov_sys_argv;
            break;
        case OV_QSTR_modules:
            if (roots.ov_loaded_modules_dict == OV_NO_OBJECT) {
                roots.ov_loaded_modules_dict = ov_obj_new_dict(3);
            }
            dest[0] = roots.ov_loaded_modules_dict;
            break;
        case OV_QSTR_maxsize: dest[0] = ov_obj_new_int_from_uint(0x7FFFFFFF); break;
        case OV_QSTR_version: dest[0] = sys_version(); break;
        case OV_QSTR_implementation: dest[0] = sys_implementation(); break;
        default: break;
    }
}

// --- functions --------------------------------------------------------------------------------

static ov_obj_t sys_exit(size_t n_args, const ov_obj_t *args) {
    if (n_args == 0) {
        ov_raise_msg(&ov_type_SystemExit, nullptr);
    }
    ov_raise_type_arg(&ov_type_SystemExit, args[0]);
}
OV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(ov_sys_exit_obj, 0, 1, sys_exit);

// print_exception(exc[, file]): the uncaught-exception text, to the console
// or to a stream.
static ov_obj_t sys_print_exception(size_t n_args, const ov_obj_t *args) {
    ov_obj_t file = n_args == 2 && args[1] != ov_const_none ? args[1] : ov_obj_from_ptr(&ov_sys_stdout_obj);
    ov_get_stream_raise(file, OV_STREAM_OP_WRITE);
    ov_print_t print = {(void *)file, ov_stream_write_adaptor};
    if (!ov_obj_is_exception_instance(args[0])) {
        ov_raise_TypeError("invalid exception");
    }
    ov_obj_print_exception(&print, args[0]);
    return ov_const_none;
}
static OV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(sys_print_exception_obj, 1, 2, sys_print_exception);

// --- the table ----------------------------------------------------------------------------------

struct rom_tuple3_t {
    ov_obj_base_t base;
    size_t len;
    ov_obj_t items[3];
};
// version_info stays the tuple (3, 4, 0) in every way a tuple is used
// (items, length, comparisons, printing) and also loads its fields by the
// names programs use: major, minor, micro, releaselevel and serial.
static void version_info_attr(ov_obj_t self, qstr attr, ov_obj_t *dest) {
    if (dest[0] != OV_NO_OBJECT) {
        return; // read-only
    }
    const ov_obj_tuple_t *t = ov_obj_to_ptr<ov_obj_tuple_t>(self);
    switch (attr) {
        case OV_QSTR_major: dest[0] = t->items[0]; break;
        case OV_QSTR_minor: dest[0] = t->items[1]; break;
        case OV_QSTR_micro: dest[0] = t->items[2]; break;
        case OV_QSTR_releaselevel: dest[0] = ov_obj_new_qstr(OV_QSTR_final); break;
        case OV_QSTR_serial: dest[0] = ov_obj_new_small_int(0); break;
        default: dest[1] = OV_MARKER_OBJECT; break; // tuple's methods
    }
}

static OV_DEFINE_CONST_OBJ_TYPE(sys_version_info_type, OV_QSTR_tuple, OV_TYPEBIT_EQ_ANY_TYPE, print, ov_obj_tuple_print,
                                unary_op, ov_obj_tuple_unary_op, binary_op, ov_obj_tuple_binary_op, attr,
                                version_info_attr, subscr, ov_obj_tuple_subscr, iter, ov_obj_tuple_getiter, parent,
                                &ov_type_tuple);

static const rom_tuple3_t sys_version_info = {
    {&sys_version_info_type}, 3, {OV_ROM_INT(3), OV_ROM_INT(4), OV_ROM_INT(0)}};

static const ov_rom_map_elem_t ov_module_sys_globals_table[] = {
    {OV_ROM_QSTR(OV_QSTR___name__), OV_ROM_QSTR(OV_QSTR_sys)},
    {OV_ROM_QSTR(OV_QSTR_version_info), OV_ROM_PTR(&sys_version_info)},
    {OV_ROM_QSTR(OV_QSTR_platform), OV_ROM_QSTR(OV_QSTR_Zephyr)},
    {OV_ROM_QSTR(OV_QSTR_byteorder), OV_ROM_QSTR(OV_QSTR_little)},
    {OV_ROM_QSTR(OV_QSTR_exit), OV_ROM_PTR(&ov_sys_exit_obj)},
    {OV_ROM_QSTR(OV_QSTR_print_exception), OV_ROM_PTR(&sys_print_exception_obj)},
    {OV_ROM_QSTR(OV_QSTR_stdin), OV_ROM_PTR(&ov_sys_stdin_obj)},
    {OV_ROM_QSTR(OV_QSTR_stdout), OV_ROM_PTR(&ov_sys_stdout_obj)},
    {OV_ROM_QSTR(OV_QSTR_stderr), OV_ROM_PTR(&ov_sys_stderr_obj)},
};
static OV_DEFINE_CONST_DICT(ov_module_sys_globals, ov_module_sys_globals_table);

const ov_obj_module_t ov_module_sys = {{&ov_type_module}, (ov_obj_dict_t *)&ov_module_sys_globals};
OV_REGISTER_MODULE(OV_QSTR_sys, ov_module_sys);
