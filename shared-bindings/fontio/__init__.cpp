// Module fontio: the built-in font type and the glyph record fonts share.
#include "py/map.h"
#include "py/objmodule.h"
#include "py/qstr.h"
#include "shared-bindings/fontio/BuiltinFont.h"
#include "shared-bindings/fontio/Glyph.h"

// Builds the fontio module from a constant name table and registers it; Glyph is listed so that
// scripts can make records of their own.
static const ov_rom_map_elem_t fontio_module_globals_table[] = {
    {OV_ROM_QSTR(OV_QSTR___name__), OV_ROM_QSTR(OV_QSTR_fontio)},
    {OV_ROM_QSTR(OV_QSTR_BuiltinFont), OV_ROM_PTR(&fontio_builtinfont_type)},
    {OV_ROM_QSTR(OV_QSTR_Glyph), OV_ROM_PTR(&fontio_glyph_record)},
};
static OV_DEFINE_CONST_DICT(fontio_module_globals, fontio_module_globals_table);

// Gives the const object external linkage, which C++ would otherwise deny it.
extern const ov_obj_module_t fontio_module;
const ov_obj_module_t fontio_module = {{&ov_type_module}, (ov_obj_dict_t *)&fontio_module_globals};
OV_REGISTER_MODULE(OV_QSTR_fontio, fontio_module);
