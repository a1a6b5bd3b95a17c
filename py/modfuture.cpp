// The __future__ module: only its name, so that `from __future__ import x`
// statements written for other interpreters find a module.
//
// Invariant: the table holds __name__ and nothing else.
#include "py/builtin.h"
#include "py/map.h"
#include "py/objdict.h"
#include "py/qstr.h"

static const ov_rom_map_elem_t ov_module___future___globals_table[] = {
    {OV_ROM_QSTR(OV_QSTR___name__), OV_ROM_QSTR(OV_QSTR___future__)},
};
static OV_DEFINE_CONST_DICT(ov_module___future___globals, ov_module___future___globals_table);

const ov_obj_module_t ov_module___future__ = {{&ov_type_module}, (ov_obj_dict_t *)&ov_module___future___globals};
OV_REGISTER_MODULE(OV_QSTR___future__, ov_module___future__);
