// Module sdcardio: SD cards over SPI.  This board has no card slot of its
// own, so the start-up hook and the automatic /sd mounter have nothing to do.
#include "shared-bindings/sdcardio/__init__.h"

#include "py/map.h"
#include "py/objmodule.h"
#include "py/qstr.h"
#include "shared-bindings/sdcardio/SDCard.h"

void sdcardio_init() {}
void automount_sd_card() {}

static const ov_rom_map_elem_t sdcardio_module_globals_table[] = {
    {OV_ROM_QSTR(OV_QSTR___name__), OV_ROM_QSTR(OV_QSTR_sdcardio)},
    {OV_ROM_QSTR(OV_QSTR_SDCard), OV_ROM_PTR(&sdcardio_SDCard_type)},
};
static OV_DEFINE_CONST_DICT(sdcardio_module_globals, sdcardio_module_globals_table);

extern const ov_obj_module_t sdcardio_module;
const ov_obj_module_t sdcardio_module = {{&ov_type_module}, (ov_obj_dict_t *)&sdcardio_module_globals};
OV_REGISTER_MODULE(OV_QSTR_sdcardio, sdcardio_module);
