// velmora_bus_device.spi_device.SPIDevice: a with-block is one transaction
// with the device's settings and chip select.
#include "py/argcheck.h"
#include "py/map.h"
#include "py/objfun.h"
#include "py/objmalloc.h"
#include "py/objmodule.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "shared-bindings/digitalio/DigitalInOut.h"
#include "shared-bindings/velmora_bus_device/__init__.h"
#include "shared-module/velmora_bus_device/SPIDevice.h"

static ov_obj_t spidevice_make_new(const ov_obj_type_t *type, size_t n_args, size_t n_kw, const ov_obj_t *all_args) {
    enum { ARG_spi, ARG_chip_select, ARG_cs_active_value, ARG_baudrate, ARG_polarity, ARG_phase, ARG_extra_clocks };
    static const ov_arg_t allowed[] = {
        {OV_QSTR_spi, OV_ARG_REQUIRED | OV_ARG_OBJ, {}},
        {OV_QSTR_chip_select, OV_ARG_OBJ, {.u_rom_obj = OV_ROM_NONE}},
        {OV_QSTR_cs_active_value, OV_ARG_KW_ONLY | OV_ARG_BOOL, {.u_bool = false}},
        {OV_QSTR_baudrate, OV_ARG_KW_ONLY | OV_ARG_INT, {.u_int = 100000}},
        {OV_QSTR_polarity, OV_ARG_KW_ONLY | OV_ARG_INT, {.u_int = 0}},
        {OV_QSTR_phase, OV_ARG_KW_ONLY | OV_ARG_INT, {.u_int = 0}},
        {OV_QSTR_extra_clocks, OV_ARG_KW_ONLY | OV_ARG_INT, {.u_int = 0}},
    };
    ov_arg_val_t args[OV_ARRAY_SIZE(allowed)];
    ov_arg_parse_all_kw_array(n_args, n_kw, all_args, OV_ARRAY_SIZE(allowed), allowed, args);
    ov_obj_t cs =
        ov_arg_validate_type_or_none(args[ARG_chip_select].u_obj, &digitalio_digitalinout_type, OV_QSTR_chip_select);
    auto *self = ov_obj_malloc(velmora_bus_device_spidevice_obj_t, type);
    common_hal_velmora_bus_device_spidevice_construct(
        self, args[ARG_spi].u_obj, cs, args[ARG_cs_active_value].u_bool, (uint32_t)args[ARG_baudrate].u_int,
        (uint8_t)args[ARG_polarity].u_int, (uint8_t)args[ARG_phase].u_int, (uint8_t)args[ARG_extra_clocks].u_int);
    if (cs != ov_const_none) {
        digitalinout_switch_to_output(cs, true, DRIVE_MODE_PUSH_PULL);
    }
    return ov_obj_from_ptr(self);
}

static ov_obj_t spidevice_enter(ov_obj_t self_in) {
    return common_hal_velmora_bus_device_spidevice_enter((velmora_bus_device_spidevice_obj_t *)self_in);
}
static OV_DEFINE_CONST_FUN_OBJ_1(spidevice_enter_obj, spidevice_enter);

static ov_obj_t spidevice_exit(size_t, const ov_obj_t *args) {
    common_hal_velmora_bus_device_spidevice_exit((velmora_bus_device_spidevice_obj_t *)args[0]);
    return ov_const_none;
}
static OV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(spidevice_exit_obj, 1, 4, spidevice_exit);

static const ov_rom_map_elem_t spidevice_locals_table[] = {
    {OV_ROM_QSTR(OV_QSTR___enter__), OV_ROM_PTR(&spidevice_enter_obj)},
    {OV_ROM_QSTR(OV_QSTR___exit__), OV_ROM_PTR(&spidevice_exit_obj)},
};
static OV_DEFINE_CONST_DICT(spidevice_locals_dict, spidevice_locals_table);

OV_DEFINE_CONST_OBJ_TYPE(velmora_bus_device_spidevice_type, OV_QSTR_SPIDevice, 0, make_new, spidevice_make_new,
                         locals_dict, (ov_obj_dict_t *)&spidevice_locals_dict);

static const ov_rom_map_elem_t spi_device_module_globals_table[] = {
    {OV_ROM_QSTR(OV_QSTR___name__), OV_ROM_QSTR(OV_QSTR_spi_device)},
    {OV_ROM_QSTR(OV_QSTR_SPIDevice), OV_ROM_PTR(&velmora_bus_device_spidevice_type)},
};
static OV_DEFINE_CONST_DICT(spi_device_module_globals, spi_device_module_globals_table);
const ov_obj_module_t velmora_bus_device_spi_device_module = {{&ov_type_module},
                                                              (ov_obj_dict_t *)&spi_device_module_globals};
