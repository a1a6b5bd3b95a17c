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
#include "py/builtin.h"
#include "py/state.h"

// --- loads ----------------------------------------------------------------------------------

static ov_map_elem_t *dict_lookup(ov_obj_dict_t *dict, qstr q) {
    if (dict == nullptr) {
        return nullptr;
    }
    return ov_map_lookup(&dict->map, ov_obj_new_qstr(q), OV_MAP_LOOKUP);
}

ov_obj_t ov_load_name(qstr q) {
    ov_state_roots_t &t = ov_state_ctx.roots;
    if (t.dict_locals != t.dict_globals) {
        ov_map_elem_t *elem = dict_lookup(t.dict_locals, q);
        if (elem != nullptr) {
            return elem->value;
        }
    }
    return ov_load_global(q);
}

ov_obj_t ov_load_global(qstr q) {
    ov_map_elem_t *elem = dict_lookup(ov_state_ctx.roots.dict_globals, q);
    if (elem != nullptr) {
        return elem->value;
    }
    elem = dict_lookup((ov_obj_dict_t *)ov_state_ctx.roots.ov_module_builtins_override_dict, q);
    if (elem != nullptr) {
        return elem->value;
    }
    ov_obj_t builtin = ov_builtins_lookup(q);
    if (builtin != OV_NO_OBJECT) {
        return builtin;
    }
    ov_raise_msg_varg(&ov_type_NameError, "name '%q' isn't defined", q);
}

ov_obj_t ov_load_build_class() {
    ov_map_elem_t *elem =
        dict_lookup((ov_obj_dict_t *)ov_state_ctx.roots.ov_module_builtins_override_dict, OV_QSTR___build_class__);
    if (elem != nullptr) {
        return elem->value;
    }
    ov_obj_t builtin = ov_builtins_lookup(OV_QSTR___build_class__);
    if (builtin == OV_NO_OBJECT) {
        ov_raise_msg_varg(&ov_type_NameError, "name '%q' isn't defined", (qstr)OV_QSTR___build_class__);
    }
    return builtin;
}

// --- stores and deletes ---------------------------------------------------------------------------

void ov_store_name(qstr q, ov_obj_t value) {
    ov_obj_dict_store(ov_obj_from_ptr(ov_state_ctx.roots.dict_locals), ov_obj_new_qstr(q), value);
}

void ov_store_global(qstr q, ov_obj_t value) {
    ov_obj_dict_store(ov_obj_from_ptr(ov_state_ctx.roots.dict_globals), ov_obj_new_qstr(q), value);
}

void ov_delete_name(qstr q) {
    ov_obj_dict_delete(ov_obj_from_ptr(ov_state_ctx.roots.dict_locals), ov_obj_new_qstr(q));
}

void ov_delete_global(qstr q) {
    ov_obj_dict_delete(ov_obj_from_ptr(ov_state_ctx.roots.dict_globals), ov_obj_new_qstr(q));
}
