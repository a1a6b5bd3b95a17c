// Name operations on the current locals and globals dictionaries, and the
// built-ins fallback of global lookup.
//
// Lookup order: locals (when they are not the globals), globals, the
// built-ins override dictionary (created when a program assigns to an
// attribute of builtins), then the read-only built-ins table.
// Invariant: stores and deletes touch only the current locals or globals
// dictionary; the built-ins table never changes.
#include "py/map.h"
#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objtuple.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "py/state.h"

// --- the built-ins table (placeholder) ---------------------------------------------------

// The few built-ins that exist so far.  The builtins module replaces this
// table with its own (and this function's body with a lookup in it).
static const ov_rom_map_elem_t builtins_placeholder_table[] = {
    {OV_ROM_QSTR(OV_QSTR_next), OV_ROM_PTR(&ov_builtin_next_obj)},
    {OV_ROM_QSTR(OV_QSTR_object), OV_ROM_PTR(&ov_type_object)},
    {OV_ROM_QSTR(OV_QSTR_type), OV_ROM_PTR(&ov_type_type)},
    {OV_ROM_QSTR(OV_QSTR_int), OV_ROM_PTR(&ov_type_int)},
    {OV_ROM_QSTR(OV_QSTR_bool), OV_ROM_PTR(&ov_type_bool)},
    {OV_ROM_QSTR(OV_QSTR_float), OV_ROM_PTR(&ov_type_float)},
    {OV_ROM_QSTR(OV_QSTR_str), OV_ROM_PTR(&ov_type_str)},
    {OV_ROM_QSTR(OV_QSTR_bytes), OV_ROM_PTR(&ov_type_bytes)},
    {OV_ROM_QSTR(OV_QSTR_tuple), OV_ROM_PTR(&ov_type_tuple)},
    {OV_ROM_QSTR(OV_QSTR_dict), OV_ROM_PTR(&ov_type_dict)},
    {OV_ROM_QSTR(OV_QSTR_Ellipsis), OV_ROM_PTR(&ov_const_ellipsis_obj)},
    {OV_ROM_QSTR(OV_QSTR_NotImplemented), OV_ROM_PTR(&ov_const_notimplemented_obj)},
    {OV_ROM_QSTR(OV_QSTR_BaseException), OV_ROM_PTR(&ov_type_BaseException)},
    {OV_ROM_QSTR(OV_QSTR_Exception), OV_ROM_PTR(&ov_type_Exception)},
    {OV_ROM_QSTR(OV_QSTR_AttributeError), OV_ROM_PTR(&ov_type_AttributeError)},
    {OV_ROM_QSTR(OV_QSTR_IndexError), OV_ROM_PTR(&ov_type_IndexError)},
    {OV_ROM_QSTR(OV_QSTR_KeyError), OV_ROM_PTR(&ov_type_KeyError)},
    {OV_ROM_QSTR(OV_QSTR_NameError), OV_ROM_PTR(&ov_type_NameError)},
    {OV_ROM_QSTR(OV_QSTR_StopIteration), OV_ROM_PTR(&ov_type_StopIteration)},
    {OV_ROM_QSTR(OV_QSTR_TypeError), OV_ROM_PTR(&ov_type_TypeError)},
    {OV_ROM_QSTR(OV_QSTR_ValueError), OV_ROM_PTR(&ov_type_ValueError)},
    {OV_ROM_QSTR(OV_QSTR_ZeroDivisionError), OV_ROM_PTR(&ov_type_ZeroDivisionError)},
};
static OV_DEFINE_CONST_MAP(builtins_placeholder_map, builtins_placeholder_table);

ov_obj_t ov_builtins_min_lookup(qstr q);  // py/modbuiltins_min.cpp: print, len, ...

ov_obj_t ov_builtins_table_lookup(qstr q) {
    ov_obj_t min = ov_builtins_min_lookup(q);
    if (min != OV_NO_OBJECT) {
        return min;
    }
    ov_map_elem_t *elem =
        ov_map_lookup((ov_map_t *)&builtins_placeholder_map, ov_obj_new_qstr(q), OV_MAP_LOOKUP);
    return elem == nullptr ? OV_NO_OBJECT : elem->value;
}

// --- loads ----------------------------------------------------------------------------------

static ov_map_elem_t *dict_lookup(ov_obj_dict_t *dict, qstr q) {
    if (dict == nullptr) {
        return nullptr;
    }
    return ov_map_lookup(&dict->map, ov_obj_new_qstr(q), OV_MAP_LOOKUP);
}

ov_obj_t ov_load_name(qstr q) {
    ov_state_thread_t &t = ov_state_ctx.thread;
    if (t.dict_locals != t.dict_globals) {
        ov_map_elem_t *elem = dict_lookup(t.dict_locals, q);
        if (elem != nullptr) {
            return elem->value;
        }
    }
    return ov_load_global(q);
}

ov_obj_t ov_load_global(qstr q) {
    ov_map_elem_t *elem = dict_lookup(ov_state_ctx.thread.dict_globals, q);
    if (elem != nullptr) {
        return elem->value;
    }
    elem = dict_lookup((ov_obj_dict_t *)ov_state_ctx.vm.ov_module_builtins_override_dict, q);
    if (elem != nullptr) {
        return elem->value;
    }
    ov_obj_t builtin = ov_builtins_table_lookup(q);
    if (builtin != OV_NO_OBJECT) {
        return builtin;
    }
    ov_raise_msg_varg(&ov_type_NameError, "name '%q' isn't defined", q);
}

ov_obj_t ov_load_build_class() {
    ov_map_elem_t *elem =
        dict_lookup((ov_obj_dict_t *)ov_state_ctx.vm.ov_module_builtins_override_dict, OV_QSTR___build_class__);
    if (elem != nullptr) {
        return elem->value;
    }
    ov_obj_t builtin = ov_builtins_table_lookup(OV_QSTR___build_class__);
    if (builtin == OV_NO_OBJECT) {
        ov_raise_msg_varg(&ov_type_NameError, "name '%q' isn't defined", (qstr)OV_QSTR___build_class__);
    }
    return builtin;
}

// --- stores and deletes ---------------------------------------------------------------------------

void ov_store_name(qstr q, ov_obj_t value) {
    ov_obj_dict_store(ov_obj_from_ptr(ov_state_ctx.thread.dict_locals), ov_obj_new_qstr(q), value);
}

void ov_store_global(qstr q, ov_obj_t value) {
    ov_obj_dict_store(ov_obj_from_ptr(ov_state_ctx.thread.dict_globals), ov_obj_new_qstr(q), value);
}

void ov_delete_name(qstr q) {
    ov_obj_dict_delete(ov_obj_from_ptr(ov_state_ctx.thread.dict_locals), ov_obj_new_qstr(q));
}

void ov_delete_global(qstr q) {
    ov_obj_dict_delete(ov_obj_from_ptr(ov_state_ctx.thread.dict_globals), ov_obj_new_qstr(q));
}
