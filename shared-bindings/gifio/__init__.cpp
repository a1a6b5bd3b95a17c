// gifio: animated GIFs played from files and written from pixel buffers.
#include "py/objmodule.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "shared-bindings/gifio/GifWriter.h"
#include "shared-bindings/gifio/OnDiskGif.h"

// Builds the gifio module, whose globals table makes the writer and player types reachable from
// Python by name.
static const ov_rom_map_elem_t gifio_module_globals_table[] = {
    {OV_ROM_QSTR(OV_QSTR___name__), OV_ROM_QSTR(OV_QSTR_gifio)},
    {OV_ROM_QSTR(OV_QSTR_GifWriter), OV_ROM_PTR(&gifio_gifwriter_type)},
    {OV_ROM_QSTR(OV_QSTR_OnDiskGif), OV_ROM_PTR(&gifio_ondiskgif_type)},
};
static OV_DEFINE_CONST_DICT(gifio_module_globals, gifio_module_globals_table);

// In C++ a const object at namespace scope has internal linkage; this earlier extern declaration
// gives the definition below external linkage.
extern const ov_obj_module_t ov_module_gifio;
const ov_obj_module_t ov_module_gifio = {{&ov_type_module}, (ov_obj_dict_t *)&gifio_module_globals};
OV_REGISTER_MODULE(OV_QSTR_gifio, ov_module_gifio);
