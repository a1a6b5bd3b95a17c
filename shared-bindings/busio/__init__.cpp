// Module busio: the board's I2C, SPI and UART controllers.
#include "py/map.h"
#include "py/objmodule.h"
#include "py/qstr.h"
#include "shared-bindings/busio/I2C.h"
#include "shared-bindings/busio/SPI.h"
#include "shared-bindings/busio/UART.h"

// Builds the constant globals table that makes the I2C, SPI and UART types importable from Python
// as busio, and registers it under that name.
static const ov_rom_map_elem_t busio_module_globals_table[] = {
    {OV_ROM_QSTR(OV_QSTR___name__), OV_ROM_QSTR(OV_QSTR_busio)},
    {OV_ROM_QSTR(OV_QSTR_I2C), OV_ROM_PTR(&busio_i2c_type)},
    {OV_ROM_QSTR(OV_QSTR_SPI), OV_ROM_PTR(&busio_spi_type)},
    {OV_ROM_QSTR(OV_QSTR_UART), OV_ROM_PTR(&busio_uart_type)},
};
static OV_DEFINE_CONST_DICT(busio_module_globals, busio_module_globals_table);

// A const object at namespace scope has internal linkage in C++, so this extern declaration is
// what keeps busio_module visible to other translation units.
extern const ov_obj_module_t busio_module;
const ov_obj_module_t busio_module = {{&ov_type_module}, (ov_obj_dict_t *)&busio_module_globals};
OV_REGISTER_MODULE(OV_QSTR_busio, busio_module);
