// A minimal set of built-ins so that programs can run and report before
// the builtins module exists: print (positional values, sep and end),
// len, __build_class__, and the classes and exceptions the placeholder
// table lacks.  The
// builtins module replaces this file and its lookup.
//
// Invariant: everything here behaves as the full built-in will (a subset
// of it), so programs written against it keep their output.
#include "py/map.h"
#include "py/nlr.h"
#include "py/objdict.h"
#include "py/objtuple.h"
#include "py/objtype.h"
#include "py/state.h"
#include "py/objfun.h"
#include "py/objlist.h"
#include "py/objrange.h"
#include "py/objset.h"
#include "py/objstr.h"
#include "py/print.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "py/vmstate.h"

// sep and end: None or a str; absent gives the default.
static ov_obj_t kw_text(ov_map_t *kw, qstr name) {
    ov_map_elem_t *elem = ov_map_lookup(kw, ov_obj_new_qstr(name), OV_MAP_LOOKUP);
    if (elem == nullptr || elem->value == ov_const_none) {
        return OV_NO_OBJECT;
    }
    if (!ov_obj_is_str(elem->value)) {
        ov_raise_TypeError_varg("%q must be None or a string, not %s", name, ov_obj_get_type_str(elem->value));
    }
    return elem->value;
}

static ov_obj_t builtin_print(size_t n_args, const ov_obj_t *args, ov_map_t *kw) {
    ov_obj_t sep = kw_text(kw, OV_QSTR_sep);
    ov_obj_t end = kw_text(kw, OV_QSTR_end);
    for (size_t i = 0; i < n_args; ++i) {
        if (i > 0) {
            if (sep == OV_NO_OBJECT) {
                ov_print_str(&ov_plat_print, " ");
            } else {
                ov_obj_print_helper(&ov_plat_print, sep, PRINT_STR);
            }
        }
        ov_obj_print_helper(&ov_plat_print, args[i], PRINT_STR);
    }
    if (end == OV_NO_OBJECT) {
        ov_print_str(&ov_plat_print, "\n");
    } else {
        ov_obj_print_helper(&ov_plat_print, end, PRINT_STR);
    }
    return ov_const_none;
}
static OV_DEFINE_CONST_FUN_OBJ_KW(builtin_print_obj, 0, builtin_print);

static ov_obj_t builtin_len(ov_obj_t o) { return ov_obj_len(o); }
static OV_DEFINE_CONST_FUN_OBJ_1(builtin_len_obj, builtin_len);

// __build_class__(body, name, *bases): runs the class body with a fresh
// locals dictionary, then makes the type from it.
static ov_obj_t builtin___build_class__(size_t n_args, const ov_obj_t *args) {
    ov_state_thread_t &t = ov_state_ctx.thread;
    ov_obj_dict_t *old_locals = t.dict_locals;
    ov_obj_t class_locals = ov_obj_new_dict(0);
    t.dict_locals = ov_obj_to_ptr<ov_obj_dict_t>(class_locals);
    ov_obj_t cell;
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        cell = ov_call_function_0(args[0]);
        nlr_pop();
    } else {
        t.dict_locals = old_locals;
        nlr_jump(nlr.ret_val);
    }
    t.dict_locals = old_locals;
    if (!ov_obj_is_str(args[1])) {
        ov_raise_TypeError("class name must be a string");
    }
    qstr name = ov_obj_str_get_qstr(args[1]);
    ov_obj_t new_class = ov_obj_new_type(name, ov_obj_new_tuple(n_args - 2, args + 2), class_locals);
    if (cell != ov_const_none && ov_obj_is_type(cell, &ov_type_cell)) {
        ov_obj_cell_set(cell, new_class);
    }
    return new_class;
}
static OV_DEFINE_CONST_FUN_OBJ_VAR(builtin___build_class___obj, 2, builtin___build_class__);

static const ov_rom_map_elem_t builtins_min_table[] = {
    {OV_ROM_QSTR(OV_QSTR___build_class__), OV_ROM_PTR(&builtin___build_class___obj)},
    {OV_ROM_QSTR(OV_QSTR_print), OV_ROM_PTR(&builtin_print_obj)},
    {OV_ROM_QSTR(OV_QSTR_len), OV_ROM_PTR(&builtin_len_obj)},
    {OV_ROM_QSTR(OV_QSTR_range), OV_ROM_PTR(&ov_type_range)},
    {OV_ROM_QSTR(OV_QSTR_list), OV_ROM_PTR(&ov_type_list)},
    {OV_ROM_QSTR(OV_QSTR_set), OV_ROM_PTR(&ov_type_set)},
    {OV_ROM_QSTR(OV_QSTR_ArithmeticError), OV_ROM_PTR(&ov_type_ArithmeticError)},
    {OV_ROM_QSTR(OV_QSTR_AssertionError), OV_ROM_PTR(&ov_type_AssertionError)},
    {OV_ROM_QSTR(OV_QSTR_GeneratorExit), OV_ROM_PTR(&ov_type_GeneratorExit)},
    {OV_ROM_QSTR(OV_QSTR_KeyboardInterrupt), OV_ROM_PTR(&ov_type_KeyboardInterrupt)},
    {OV_ROM_QSTR(OV_QSTR_LookupError), OV_ROM_PTR(&ov_type_LookupError)},
    {OV_ROM_QSTR(OV_QSTR_MemoryError), OV_ROM_PTR(&ov_type_MemoryError)},
    {OV_ROM_QSTR(OV_QSTR_NotImplementedError), OV_ROM_PTR(&ov_type_NotImplementedError)},
    {OV_ROM_QSTR(OV_QSTR_OSError), OV_ROM_PTR(&ov_type_OSError)},
    {OV_ROM_QSTR(OV_QSTR_OverflowError), OV_ROM_PTR(&ov_type_OverflowError)},
    {OV_ROM_QSTR(OV_QSTR_RuntimeError), OV_ROM_PTR(&ov_type_RuntimeError)},
    {OV_ROM_QSTR(OV_QSTR_SystemExit), OV_ROM_PTR(&ov_type_SystemExit)},
};
static OV_DEFINE_CONST_MAP(builtins_min_map, builtins_min_table);

ov_obj_t ov_builtins_min_lookup(qstr q) {
    ov_map_elem_t *elem = ov_map_lookup((ov_map_t *)&builtins_min_map, ov_obj_new_qstr(q), OV_MAP_LOOKUP);
    return elem == nullptr ? OV_NO_OBJECT : elem->value;
}
