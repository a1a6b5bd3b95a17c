// The orvane module: const(), the identity, for the places where the
// compiler does not fold a const declaration itself.
//
// Invariant: const(x) returns x unchanged.
#include "py/builtin.h"
#include "py/map.h"
#include "py/objdict.h"
#include "py/qstr.h"

static OV_DEFINE_CONST_FUN_OBJ_1(orvane_const_obj, ov_identity);

static const ov_rom_map_elem_t ov_module_orvane_globals_table[] = {
    {OV_ROM_QSTR(OV_QSTR___name__), OV_ROM_QSTR(OV_QSTR_orvane)},
    {OV_ROM_QSTR(OV_QSTR_const), OV_ROM_PTR(&orvane_const_obj)},
};
static OV_DEFINE_CONST_DICT(ov_module_orvane_globals, ov_module_orvane_globals_table);

const ov_obj_module_t ov_module_orvane = {{&ov_type_module}, (ov_obj_dict_t *)&ov_module_orvane_globals};
OV_REGISTER_MODULE(OV_QSTR_orvane, ov_module_orvane);
