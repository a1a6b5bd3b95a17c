// Module terminalio: the character terminal over a tile grid and the
// built-in terminal font.
#include "py/map.h"
#include "py/objmodule.h"
#include "py/qstr.h"
#include "shared-bindings/terminalio/Terminal.h"
#include "shared-module/terminalio/terminal_font.h"

// Builds the constant globals of the module and registers them under its name. Both entries hold
// addresses, so each lookup of FONT yields the same font object.
static const ov_rom_map_elem_t terminalio_module_globals_table[] = {
    {OV_ROM_QSTR(OV_QSTR___name__), OV_ROM_QSTR(OV_QSTR_terminalio)},
    {OV_ROM_QSTR(OV_QSTR_FONT), OV_ROM_PTR(&supervisor_terminal_font)},
    {OV_ROM_QSTR(OV_QSTR_Terminal), OV_ROM_PTR(&terminalio_terminal_type)},
};
static OV_DEFINE_CONST_DICT(terminalio_module_globals, terminalio_module_globals_table);

// A const at namespace scope has internal linkage in C++; this declaration makes the definition
// below visible to other files.
extern const ov_obj_module_t terminalio_module;
const ov_obj_module_t terminalio_module = {{&ov_type_module}, (ov_obj_dict_t *)&terminalio_module_globals};
OV_REGISTER_MODULE(OV_QSTR_terminalio, terminalio_module);
