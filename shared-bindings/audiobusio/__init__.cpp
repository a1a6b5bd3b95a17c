// Module audiobusio: I2SOut (from board.I2SOUT()) and PDMIn (not on this board).
#include "py/map.h"
#include "py/objfun.h"
#include "py/objmodule.h"
#include "py/objtype.h"
#include "py/qstr.h"
#include "py/runtime.h"

// Assembles module audiobusio from the I2SOut type, defined in another file, and a PDMIn
// placeholder, so that both names can be imported.
extern const ov_obj_type_t audiobusio_i2sout_type;

// Ignores its arguments and raises with the class name as the message. A program can thus import
// PDMIn and fails only when it tries to create one.
static ov_obj_t audiobusio_pdmin_make_new(const ov_obj_type_t *, size_t, size_t, const ov_obj_t *) {
    ov_raise_NotImplementedError_varg("%q", OV_QSTR_PDMIn);
}
// Only make_new is filled in, since no instance ever comes to exist.
static OV_DEFINE_CONST_OBJ_TYPE(audiobusio_pdmin_type, OV_QSTR_PDMIn, 0, make_new, audiobusio_pdmin_make_new);

static const ov_rom_map_elem_t audiobusio_module_globals_table[] = {
    {OV_ROM_QSTR(OV_QSTR___name__), OV_ROM_QSTR(OV_QSTR_audiobusio)},
    {OV_ROM_QSTR(OV_QSTR_I2SOut), OV_ROM_PTR(&audiobusio_i2sout_type)},
    {OV_ROM_QSTR(OV_QSTR_PDMIn), OV_ROM_PTR(&audiobusio_pdmin_type)},
};
static OV_DEFINE_CONST_DICT(audiobusio_module_globals, audiobusio_module_globals_table);

// Gives the const module object external linkage, which C++ would otherwise deny it.
extern const ov_obj_module_t audiobusio_module;
const ov_obj_module_t audiobusio_module = {{&ov_type_module}, (ov_obj_dict_t *)&audiobusio_module_globals};
OV_REGISTER_MODULE(OV_QSTR_audiobusio, audiobusio_module);
