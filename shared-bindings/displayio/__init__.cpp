// Module displayio: pixel sources, palettes, colour conversion, the
// scene graph of groups and tile grids, and the release of the display
// and display bus that outlive program runs.
#include "py/map.h"
#include "py/objfun.h"
#include "py/objmodule.h"
#include "py/qstr.h"
#include "shared-bindings/displayio/Bitmap.h"
#include "shared-bindings/displayio/ColorConverter.h"
#include "shared-bindings/displayio/Colorspace.h"
#include "shared-bindings/displayio/Group.h"
#include "shared-bindings/displayio/OnDiskBitmap.h"
#include "shared-bindings/displayio/Palette.h"
#include "shared-bindings/displayio/TileGrid.h"
#include "shared-module/displayio/__init__.h"
#include "supervisor/shared/display.h"

// Assembles the displayio module: a constant table maps each public name to a type or object
// defined elsewhere, and registration makes the module importable under its name. The one function
// defined here passes the release request on to the shared module and returns None.
static ov_obj_t displayio_release_displays() {
    common_hal_displayio_release_displays();
    return ov_const_none;
}
static OV_DEFINE_CONST_FUN_OBJ_0(displayio_release_displays_obj, displayio_release_displays);

// Most entries are types that scripts call to create objects. TARNWICK_TERMINAL differs, as it
// points to an existing object owned by the supervisor, so every script that reads it gets the
// same one.
static const ov_rom_map_elem_t displayio_module_globals_table[] = {
    {OV_ROM_QSTR(OV_QSTR___name__), OV_ROM_QSTR(OV_QSTR_displayio)},
    {OV_ROM_QSTR(OV_QSTR_Bitmap), OV_ROM_PTR(&displayio_bitmap_type)},
    {OV_ROM_QSTR(OV_QSTR_ColorConverter), OV_ROM_PTR(&displayio_colorconverter_type)},
    {OV_ROM_QSTR(OV_QSTR_Colorspace), OV_ROM_PTR(&displayio_colorspace_type)},
    {OV_ROM_QSTR(OV_QSTR_Group), OV_ROM_PTR(&displayio_group_type)},
    {OV_ROM_QSTR(OV_QSTR_OnDiskBitmap), OV_ROM_PTR(&displayio_ondiskbitmap_type)},
    {OV_ROM_QSTR(OV_QSTR_Palette), OV_ROM_PTR(&displayio_palette_type)},
    {OV_ROM_QSTR(OV_QSTR_TileGrid), OV_ROM_PTR(&displayio_tilegrid_type)},
    {OV_ROM_QSTR(OV_QSTR_release_displays), OV_ROM_PTR(&displayio_release_displays_obj)},
    {OV_ROM_QSTR(OV_QSTR_TARNWICK_TERMINAL), OV_ROM_PTR(&supervisor_terminal_group_obj)},
};
static OV_DEFINE_CONST_DICT(displayio_module_globals, displayio_module_globals_table);

// A const object at namespace scope has internal linkage in C++, so this declaration is needed to
// make the definition below visible to other source files.
extern const ov_obj_module_t displayio_module;
const ov_obj_module_t displayio_module = {{&ov_type_module}, (ov_obj_dict_t *)&displayio_module_globals};
OV_REGISTER_MODULE(OV_QSTR_displayio, displayio_module);
