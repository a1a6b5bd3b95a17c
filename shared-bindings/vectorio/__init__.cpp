// Module vectorio: filled shapes computed pixel by pixel during a refresh,
// placed in a displayio Group beside tile grids.
#include "py/map.h"
#include "py/objmodule.h"
#include "py/qstr.h"
#include "shared-bindings/vectorio/Circle.h"
#include "shared-bindings/vectorio/Polygon.h"
#include "shared-bindings/vectorio/Rectangle.h"

static const ov_rom_map_elem_t vectorio_module_globals_table[] = {
    {OV_ROM_QSTR(OV_QSTR___name__), OV_ROM_QSTR(OV_QSTR_vectorio)},
    {OV_ROM_QSTR(OV_QSTR_Circle), OV_ROM_PTR(&vectorio_circle_type)},
    {OV_ROM_QSTR(OV_QSTR_Polygon), OV_ROM_PTR(&vectorio_polygon_type)},
    {OV_ROM_QSTR(OV_QSTR_Rectangle), OV_ROM_PTR(&vectorio_rectangle_type)},
};
static OV_DEFINE_CONST_DICT(vectorio_module_globals, vectorio_module_globals_table);

extern const ov_obj_module_t vectorio_module;
const ov_obj_module_t vectorio_module = {{&ov_type_module}, (ov_obj_dict_t *)&vectorio_module_globals};
OV_REGISTER_MODULE(OV_QSTR_vectorio, vectorio_module);
