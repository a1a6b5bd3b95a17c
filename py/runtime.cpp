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

// Global lookups remembered per (globals map, name).  A name found in the
// globals keeps its entry's slot: the hit is proved by the slot still
// holding that name, which survives stores, growth and deletion.  A name
// found in the built-ins table keeps the value, valid while no key was
// added to the globals or the override dictionary (both are marked
// is_name_dict for that) and the override dictionary is the same one.
struct global_hit_t {
    const ov_map_t *globals;
    const ov_map_elem_t *table; // the globals table the slot is in
    ov_obj_t override_dict;     // built-ins hits: the override dictionary then
    size_t epoch;               // built-ins hits: ov_name_dict_epoch then
    ov_obj_t builtin;           // OV_NO_OBJECT for a globals hit
    qstr name;
    uint32_t slot;
};
static constexpr size_t GLOBAL_HITS = 64;
static global_hit_t global_hits[GLOBAL_HITS];

static inline global_hit_t &global_hit_for(const ov_map_t *globals, qstr q) {
    uintptr_t h = ((uintptr_t)globals >> 4) ^ ((uintptr_t)q * 0x9E3779B1u >> 8);
    return global_hits[h & (GLOBAL_HITS - 1)];
}

static ov_obj_t load_global_slow(ov_obj_dict_t *globals, qstr q) {
    ov_map_elem_t *elem = dict_lookup(globals, q);
    if (elem != nullptr) {
        if (globals != nullptr && elem->key == ov_obj_new_qstr(q)) {
            global_hit_t &e = global_hit_for(&globals->map, q);
            e.globals = &globals->map;
            e.table = globals->map.table;
            e.builtin = OV_NO_OBJECT;
            e.name = q;
            e.slot = (uint32_t)(elem - globals->map.table);
        }
        return elem->value;
    }
    ov_obj_dict_t *override_dict = (ov_obj_dict_t *)ov_state_ctx.roots.ov_module_builtins_override_dict;
    elem = dict_lookup(override_dict, q);
    if (elem != nullptr) {
        return elem->value;
    }
    ov_obj_t builtin = ov_builtins_lookup(q);
    if (builtin == OV_NO_OBJECT) {
        ov_raise_msg_varg(&ov_type_NameError, "name '%q' isn't defined", q);
    }
    if (globals != nullptr && !globals->map.is_fixed && (override_dict == nullptr || !override_dict->map.is_fixed)) {
        globals->map.is_name_dict = 1;
        if (override_dict != nullptr) {
            override_dict->map.is_name_dict = 1;
        }
        global_hit_t &e = global_hit_for(&globals->map, q);
        e.globals = &globals->map;
        e.override_dict = ov_state_ctx.roots.ov_module_builtins_override_dict;
        e.epoch = ov_name_dict_epoch;
        e.builtin = builtin;
        e.name = q;
    }
    return builtin;
}

ov_obj_t ov_load_global(qstr q) {
    ov_obj_dict_t *globals = ov_state_ctx.roots.dict_globals;
    if (globals != nullptr) {
        const ov_map_t *map = &globals->map;
        const global_hit_t &e = global_hit_for(map, q);
        if (e.globals == map && e.name == q) {
            if (e.builtin == OV_NO_OBJECT) {
                if (map->table == e.table && e.slot < map->alloc && e.table[e.slot].key == ov_obj_new_qstr(q)) {
                    return e.table[e.slot].value;
                }
            } else if (e.epoch == ov_name_dict_epoch &&
                       e.override_dict == ov_state_ctx.roots.ov_module_builtins_override_dict) {
                return e.builtin;
            }
        }
    }
    return load_global_slow(globals, q);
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

void ov_delete_name(qstr q) { ov_obj_dict_delete(ov_obj_from_ptr(ov_state_ctx.roots.dict_locals), ov_obj_new_qstr(q)); }

void ov_delete_global(qstr q) {
    ov_obj_dict_delete(ov_obj_from_ptr(ov_state_ctx.roots.dict_globals), ov_obj_new_qstr(q));
}
