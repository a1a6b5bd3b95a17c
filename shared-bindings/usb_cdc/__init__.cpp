// Module usb_cdc: the USB serial channels.  `console` and `data` are the
// Serial objects of the channels the USB start-up made, or None; `enable`
// and `disable` store the choice for the next start-up (boot.py's business).
//
// Invariant: the module's table is the only mutable part, and only its
// `console` and `data` entries change (usb_cdc_refresh_module).
#include "ports/zephyr-tw/common-hal/usb_cdc/__init__.h"

#include "py/argcheck.h"
#include "py/map.h"
#include "py/objfun.h"
#include "py/objmodule.h"
#include "py/qstr.h"
#include "py/runtime.h"

static ov_obj_t usb_cdc_enable(size_t n_args, const ov_obj_t *pos_args, ov_map_t *kw_args) {
    enum { ARG_console, ARG_data };
    static const ov_arg_t allowed[] = {
        {OV_QSTR_console, OV_ARG_BOOL | OV_ARG_KW_ONLY, {.u_bool = true}},
        {OV_QSTR_data, OV_ARG_BOOL | OV_ARG_KW_ONLY, {.u_bool = false}},
    };
    ov_arg_val_t args[OV_ARRAY_SIZE(allowed)];
    ov_arg_parse_all(n_args, pos_args, kw_args, OV_ARRAY_SIZE(allowed), allowed, args);
    if (!common_hal_usb_cdc_enable(args[ARG_console].u_bool, args[ARG_data].u_bool)) {
        ov_raise_RuntimeError("Cannot change USB devices now");
    }
    return ov_const_none;
}
static OV_DEFINE_CONST_FUN_OBJ_KW(usb_cdc_enable_obj, 0, usb_cdc_enable);

static ov_obj_t usb_cdc_disable() {
    if (!common_hal_usb_cdc_disable()) {
        ov_raise_RuntimeError("Cannot change USB devices now");
    }
    return ov_const_none;
}
static OV_DEFINE_CONST_FUN_OBJ_0(usb_cdc_disable_obj, usb_cdc_disable);

enum { USB_CDC_CONSOLE_INDEX = 1, USB_CDC_DATA_INDEX = 2 };
static ov_rom_map_elem_t usb_cdc_module_globals_table[] = {
    {OV_ROM_QSTR(OV_QSTR___name__), OV_ROM_QSTR(OV_QSTR_usb_cdc)},
    {OV_ROM_QSTR(OV_QSTR_console), OV_ROM_NONE},
    {OV_ROM_QSTR(OV_QSTR_data), OV_ROM_NONE},
    {OV_ROM_QSTR(OV_QSTR_enable), OV_ROM_PTR(&usb_cdc_enable_obj)},
    {OV_ROM_QSTR(OV_QSTR_disable), OV_ROM_PTR(&usb_cdc_disable_obj)},
    {OV_ROM_QSTR(OV_QSTR_Serial), OV_ROM_PTR(&usb_cdc_serial_type)},
};
static OV_DEFINE_CONST_DICT(usb_cdc_module_globals, usb_cdc_module_globals_table);

void usb_cdc_refresh_module() {
    usb_cdc_module_globals_table[USB_CDC_CONSOLE_INDEX].value = (ov_rom_obj_t)common_hal_usb_cdc_get_console();
    usb_cdc_module_globals_table[USB_CDC_DATA_INDEX].value = (ov_rom_obj_t)common_hal_usb_cdc_get_data();
}

extern const ov_obj_module_t ov_module_usb_cdc;
const ov_obj_module_t ov_module_usb_cdc = {{&ov_type_module}, (ov_obj_dict_t *)&usb_cdc_module_globals};
OV_REGISTER_MODULE(OV_QSTR_usb_cdc, ov_module_usb_cdc);
