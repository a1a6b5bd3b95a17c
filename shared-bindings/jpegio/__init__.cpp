// jpegio: decoding JPEG images into Bitmaps.
#include "py/objmodule.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "shared-bindings/jpegio/JpegDecoder.h"

// Builds the jpegio module, which offers the JpegDecoder type to Python.
static const ov_rom_map_elem_t jpegio_module_globals_table[] = {
    {OV_ROM_QSTR(OV_QSTR___name__), OV_ROM_QSTR(OV_QSTR_jpegio)},
    {OV_ROM_QSTR(OV_QSTR_JpegDecoder), OV_ROM_PTR(&jpegio_jpegdecoder_type)},
};
static OV_DEFINE_CONST_DICT(jpegio_module_globals, jpegio_module_globals_table);

// Without this extern declaration the const definition that follows would have internal linkage in
// C++.
extern const ov_obj_module_t ov_module_jpegio;
const ov_obj_module_t ov_module_jpegio = {{&ov_type_module}, (ov_obj_dict_t *)&jpegio_module_globals};
OV_REGISTER_MODULE(OV_QSTR_jpegio, ov_module_jpegio);
