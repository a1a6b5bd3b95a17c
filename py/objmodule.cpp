// Module objects (see py/objmodule.h): attribute access and printing, the
// tables of built-in modules, and making or finding a module by name.
//
// Invariant: a module with fixed globals (a built-in) never changes; the
// only writes that reach one are those to builtins (kept in the override
// dictionary) and to sys (its own handler decides).  Every module made here
// is registered in sys.modules under its __name__.
#include "py/objmodule.h"

#include "genhdr/moduledefs.generated.h"
#include "py/map.h"
#include "py/objdict.h"
#include "py/objstr.h"
#include "py/print.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "py/state.h"

// The sys module's own attribute handler (py/modsys.cpp): loads of names
// outside its table, stores and deletes of its mutable attributes.  It
// leaves dest untouched for names it does not handle.
void ov_module_sys_attr(ov_obj_t self, qstr attr, ov_obj_t *dest);

static ov_obj_t globals_lookup(ov_obj_dict_t *globals, qstr q) {
    ov_map_elem_t *elem = ov_map_lookup(&globals->map, ov_obj_new_qstr(q), OV_MAP_LOOKUP);
    return elem == nullptr ? OV_NO_OBJECT : elem->value;
}

// The module's __name__ as a qstr, or the null qstr.
static qstr module_name(const ov_obj_module_t *self) {
    ov_obj_t name = globals_lookup(self->globals, OV_QSTR___name__);
    return name != OV_NO_OBJECT && ov_obj_is_str(name) ? ov_obj_str_get_qstr(name) : (qstr)OV_QSTRnull;
}

static void module_print(const ov_print_t *print, ov_obj_t self_in, ov_print_kind_t kind) {
    ov_obj_module_t *self = ov_obj_to_ptr<ov_obj_module_t>(self_in);
    ov_obj_t name = globals_lookup(self->globals, OV_QSTR___name__);
    ov_obj_t file = globals_lookup(self->globals, OV_QSTR___file__);
    ov_print_str(print, "<module '");
    if (name != OV_NO_OBJECT) {
        ov_obj_print_helper(print, name, PRINT_STR);
    }
    if (file != OV_NO_OBJECT && ov_obj_is_str(file)) {
        ov_print_str(print, "' from '");
        ov_obj_print_helper(print, file, PRINT_STR);
    }
    ov_print_str(print, "'>");
}

static void module_attr(ov_obj_t self_in, qstr attr, ov_obj_t *dest) {
    ov_obj_module_t *self = ov_obj_to_ptr<ov_obj_module_t>(self_in);
    bool is_fixed = self->globals->map.is_fixed;
    if (dest[0] == OV_NO_OBJECT) {
        ov_obj_t value = globals_lookup(self->globals, attr);
        if (value != OV_NO_OBJECT) {
            dest[0] = value;
            return;
        }
        if (attr == OV_QSTR___dict__) {
            dest[0] = ov_obj_from_ptr(self->globals);
            return;
        }
        if (attr != OV_QSTR___getattr__) {
            ov_obj_t getattr = globals_lookup(self->globals, OV_QSTR___getattr__);
            if (getattr != OV_NO_OBJECT) {
                dest[0] = ov_call_function_1(getattr, ov_obj_new_qstr(attr));
                return;
            }
        }
        if (is_fixed && module_name(self) == OV_QSTR_sys) {
            ov_module_sys_attr(self_in, attr, dest);
        }
        return;
    }
    // Store (dest[1] the value) or delete (dest[1] NULL).
    if (!is_fixed) {
        ov_obj_t key = ov_obj_new_qstr(attr);
        if (dest[1] == OV_NO_OBJECT) {
            if (ov_map_lookup(&self->globals->map, key, OV_MAP_LOOKUP_REMOVE_IF_FOUND) == nullptr) {
                return; // nothing to delete: the caller's attribute error
            }
        } else {
            ov_obj_dict_store(ov_obj_from_ptr(self->globals), key, dest[1]);
        }
        dest[0] = OV_NO_OBJECT;
        return;
    }
    qstr name = module_name(self);
    if (name == OV_QSTR_builtins) {
        ov_obj_t &override = ov_state_ctx.roots.ov_module_builtins_override_dict;
        if (override == OV_NO_OBJECT) {
            override = ov_obj_new_dict(1);
        }
        ov_obj_t key = ov_obj_new_qstr(attr);
        if (dest[1] == OV_NO_OBJECT) {
            ov_obj_dict_delete(override, key);
        } else {
            ov_obj_dict_store(override, key, dest[1]);
        }
        dest[0] = OV_NO_OBJECT;
    } else if (name == OV_QSTR_sys) {
        ov_module_sys_attr(self_in, attr, dest); // clears dest[0] when it accepts
    }
    // Otherwise dest[0] stays set and the caller raises the attribute error.
}

OV_DEFINE_CONST_OBJ_TYPE(ov_type_module, OV_QSTR_module, 0, print, module_print, attr, module_attr);

// --- the built-in tables -------------------------------------------------------------------------

// __main__ is listed with no object: the run's main module is made from
// dict_main when asked for (see ov_module_get_builtin).
static const ov_rom_map_elem_t builtin_module_table[] = {
    OV_BUILTIN_MODULE_ENTRIES{OV_ROM_QSTR(OV_QSTR___main__), OV_ROM_NONE},
};
static const ov_rom_map_elem_t builtin_extensible_module_table[] = {
    OV_BUILTIN_EXTENSIBLE_MODULE_ENTRIES
    // An empty slot keeps the table non-empty in a build without such modules.
    {(ov_rom_obj_t)0, (ov_rom_obj_t)0},
};
const ov_obj_dict_t ov_builtin_module_map = {
    {&ov_type_dict},
    {1, 1, 1, OV_ARRAY_SIZE(builtin_module_table), 0, 0, OV_ARRAY_SIZE(builtin_module_table),
     (ov_map_elem_t *)(const ov_rom_map_elem_t *)builtin_module_table}};
const ov_obj_dict_t ov_builtin_extensible_module_map = {
    {&ov_type_dict},
    {1, 1, 1, OV_ARRAY_SIZE(builtin_extensible_module_table), 0, 0, OV_ARRAY_SIZE(builtin_extensible_module_table),
     (ov_map_elem_t *)(const ov_rom_map_elem_t *)builtin_extensible_module_table}};

static ov_obj_t table_lookup(const ov_obj_dict_t *table, qstr name) {
    ov_map_elem_t *elem = ov_map_lookup((ov_map_t *)&table->map, ov_obj_new_qstr(name), OV_MAP_LOOKUP);
    if (elem == nullptr || elem->value == ov_const_none) {
        return OV_NO_OBJECT;
    }
    return elem->value;
}

ov_obj_t ov_module_get_builtin(qstr module_name, bool extensible) {
    if (module_name == OV_QSTRnull) {
        return OV_NO_OBJECT;
    }
    if (module_name == OV_QSTR_usys) {
        module_name = OV_QSTR_sys;
    }
    ov_obj_t module;
    if (module_name == OV_QSTR___main__) {
        // The main module is the run's own: a module around dict_main.
        module = OV_NO_OBJECT;
        if (ov_state_ctx.roots.ov_loaded_modules_dict != OV_NO_OBJECT) {
            ov_map_elem_t *elem = ov_map_lookup(ov_obj_dict_get_map(ov_state_ctx.roots.ov_loaded_modules_dict),
                                                ov_obj_new_qstr(OV_QSTR___main__), OV_MAP_LOOKUP);
            if (elem != nullptr) {
                return elem->value;
            }
        }
        ov_obj_t globals = ov_state_ctx.roots.dict_main;
        if (globals == OV_NO_OBJECT) {
            return OV_NO_OBJECT;
        }
        ov_obj_module_t *m = (ov_obj_module_t *)m_malloc(sizeof(ov_obj_module_t));
        m->base.type = &ov_type_module;
        m->globals = ov_obj_to_ptr<ov_obj_dict_t>(globals);
        module = ov_obj_from_ptr(m);
        if (ov_state_ctx.roots.ov_loaded_modules_dict != OV_NO_OBJECT) {
            ov_obj_dict_store(ov_state_ctx.roots.ov_loaded_modules_dict, ov_obj_new_qstr(OV_QSTR___main__), module);
        }
        return module;
    }
    module = table_lookup(&ov_builtin_module_map, module_name);
    if (module == OV_NO_OBJECT && extensible) {
        module = table_lookup(&ov_builtin_extensible_module_map, module_name);
    }
    if (module == OV_NO_OBJECT) {
        return OV_NO_OBJECT;
    }
    // A module may need set-up each time it is obtained from the table.
    ov_obj_t init = globals_lookup(ov_obj_module_get_globals(module), OV_QSTR___init__);
    if (init != OV_NO_OBJECT) {
        ov_call_function_0(init);
    }
    return module;
}

ov_obj_t ov_obj_new_module(qstr module_name) {
    ov_obj_t &loaded = ov_state_ctx.roots.ov_loaded_modules_dict;
    if (loaded == OV_NO_OBJECT) {
        loaded = ov_obj_new_dict(3);
    }
    ov_obj_t key = ov_obj_new_qstr(module_name);
    ov_map_elem_t *elem = ov_map_lookup(ov_obj_dict_get_map(loaded), key, OV_MAP_LOOKUP);
    if (elem != nullptr) {
        return elem->value;
    }
    ov_obj_module_t *m = (ov_obj_module_t *)m_malloc(sizeof(ov_obj_module_t));
    m->base.type = &ov_type_module;
    m->globals = nullptr;
    ov_obj_t module = ov_obj_from_ptr(m);
    ov_obj_t globals = ov_obj_new_dict(1);
    m->globals = ov_obj_to_ptr<ov_obj_dict_t>(globals);
    ov_obj_dict_store(globals, ov_obj_new_qstr(OV_QSTR___name__), key);
    ov_obj_dict_store(loaded, key, module);
    return module;
}
