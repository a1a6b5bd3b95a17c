// Module rainbowio: colorwheel(pos) -> int 0xRRGGBB, pos an int or float.
#include "shared-module/rainbowio/__init__.h"

#include <cmath>

#include "py/argcheck.h"
#include "py/map.h"
#include "py/objfun.h"
#include "py/objmodule.h"
#include "py/qstr.h"
#include "py/runtime.h"

// Reads the position as a float, whether it came as an int or a float, refuses values that are not
// finite, and returns the portable layer's packed colour as a Python int.
static ov_obj_t rainbowio_colorwheel(ov_obj_t pos_in) {
    ov_float_t pos = ov_obj_get_float(pos_in);
    // NaN and the infinities have no place on the wheel, so the portable layer is handed finite
    // positions only.
    if (!std::isfinite(pos)) {
        ov_arg_error_invalid(OV_QSTR_pos);
    }
    // A colour is at most 0xFFFFFF, 24 bits, so it fits a small int.
    return ov_obj_new_small_int((ov_int_t)common_hal_rainbowio_colorwheel(pos));
}
static OV_DEFINE_CONST_FUN_OBJ_1(rainbowio_colorwheel_obj, rainbowio_colorwheel);

static const ov_rom_map_elem_t rainbowio_module_globals_table[] = {
    {OV_ROM_QSTR(OV_QSTR___name__), OV_ROM_QSTR(OV_QSTR_rainbowio)},
    {OV_ROM_QSTR(OV_QSTR_colorwheel), OV_ROM_PTR(&rainbowio_colorwheel_obj)},
};
static OV_DEFINE_CONST_DICT(rainbowio_module_globals, rainbowio_module_globals_table);

extern const ov_obj_module_t ov_module_rainbowio;
const ov_obj_module_t ov_module_rainbowio = {{&ov_type_module}, (ov_obj_dict_t *)&rainbowio_module_globals};
OV_REGISTER_MODULE(OV_QSTR_rainbowio, ov_module_rainbowio);
