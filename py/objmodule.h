// Module objects and the built-in module tables.
//
// A module is its base and its globals dictionary.  Built-in modules are
// constant records in flash whose globals are fixed tables; a source defines
// one and registers it on a line of its own:
//
//   static const ov_rom_map_elem_t os_module_globals_table[] = {
//       {OV_ROM_QSTR(OV_QSTR___name__), OV_ROM_QSTR(OV_QSTR_os)}, ...};
//   static OV_DEFINE_CONST_DICT(os_module_globals, os_module_globals_table);
//   const ov_obj_module_t ov_module_os = {{&ov_type_module}, (ov_obj_dict_t *)&os_module_globals};
//   OV_REGISTER_MODULE(OV_QSTR_os, ov_module_os);
//
// tools/gen_moduledefs.py collects the registrations into the tables, so a
// module is importable exactly when its source is built.  The extensible kind
// is used only when no file of the same name is found on the drive.
#pragma once

#include "py/obj.h"
#include "py/map.h"

struct ov_obj_module_t {
    ov_obj_base_t base;
    ov_obj_dict_t *globals; // fixed table for built-in modules, a heap dict otherwise
};

extern const ov_obj_type_t ov_type_module;

// Every registered module object, declared extern so that a module's
// definition has external linkage even though it is const.
#include "genhdr/moduledefs.generated.h"

// Markers read by the table generator; they emit nothing.
#define OV_REGISTER_MODULE(name_qstr, module_sym) static_assert(true, "")
#define OV_REGISTER_EXTENSIBLE_MODULE(name_qstr, module_sym) static_assert(true, "")

// The tables (generated): name -> module object.
extern const ov_obj_dict_t ov_builtin_module_map;
extern const ov_obj_dict_t ov_builtin_extensible_module_map;

// The registered module of this name, or a new empty one registered in sys.modules.
ov_obj_t ov_obj_new_module(qstr module_name);
// A built-in module by name (the extensible table too when asked), or null.
ov_obj_t ov_module_get_builtin(qstr module_name, bool extensible);

static inline ov_obj_dict_t *ov_obj_module_get_globals(ov_obj_t self) {
    return ((ov_obj_module_t *)ov_obj_to_ptr(self))->globals;
}
