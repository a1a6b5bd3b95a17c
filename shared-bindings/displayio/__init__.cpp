// Module displayio: pixel sources, palettes, colour conversion and the
// scene graph of groups and tile grids.
#include "py/map.h"
#include "py/objmodule.h"
#include "py/qstr.h"
#include "shared-bindings/displayio/Bitmap.h"
#include "shared-bindings/displayio/ColorConverter.h"
#include "shared-bindings/displayio/Colorspace.h"
#include "shared-bindings/displayio/Group.h"
#include "shared-bindings/displayio/Palette.h"
#include "shared-bindings/displayio/TileGrid.h"

static const ov_rom_map_elem_t displayio_module_globals_table[] = {
    {OV_ROM_QSTR(OV_QSTR___name__), OV_ROM_QSTR(OV_QSTR_displayio)},
    {OV_ROM_QSTR(OV_QSTR_Bitmap), OV_ROM_PTR(&displayio_bitmap_type)},
    {OV_ROM_QSTR(OV_QSTR_ColorConverter), OV_ROM_PTR(&displayio_colorconverter_type)},
    {OV_ROM_QSTR(OV_QSTR_Colorspace), OV_ROM_PTR(&displayio_colorspace_type)},
    {OV_ROM_QSTR(OV_QSTR_Group), OV_ROM_PTR(&displayio_group_type)},
    {OV_ROM_QSTR(OV_QSTR_Palette), OV_ROM_PTR(&displayio_palette_type)},
    {OV_ROM_QSTR(OV_QSTR_TileGrid), OV_ROM_PTR(&displayio_tilegrid_type)},
};
static OV_DEFINE_CONST_DICT(displayio_module_globals, displayio_module_globals_table);

extern const ov_obj_module_t displayio_module;
const ov_obj_module_t displayio_module = {{&ov_type_module}, (ov_obj_dict_t *)&displayio_module_globals};
OV_REGISTER_MODULE(OV_QSTR_displayio, displayio_module);
