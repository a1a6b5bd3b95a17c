// _bleio.CharacteristicBuffer: checks its arguments, then reports that this
// port has no GATT client or server to buffer for.
#include "py/qstr.h"
#include "py/argcheck.h"
#include "py/map.h"
#include "py/objtype.h"
#include "py/runtime.h"
#include "shared-bindings/_bleio/__init__.h"
#include "shared-bindings/_bleio/gatt_unsupported.h"

// Checks the constructor arguments of a characteristic buffer and then raises NotImplementedError,
// so no buffer object is ever handed back. The reading and housekeeping names still exist on the
// class, and all of them lead to the shared object for unsupported GATT members.
static ov_obj_t bleio_characteristic_buffer_make_new(const ov_obj_type_t *, size_t n_args, size_t n_kw,
                                                     const ov_obj_t *all_args) {
    enum { ARG_characteristic, ARG_timeout, ARG_buffer_size };
    // The timeout is taken as an object, not an int, so that a fractional number of seconds can
    // reach its own check below.
    static const ov_arg_t allowed[] = {
        {OV_QSTR_characteristic, OV_ARG_OBJ | OV_ARG_REQUIRED, {.u_rom_obj = OV_ROM_NONE}},
        {OV_QSTR_timeout, OV_ARG_OBJ | OV_ARG_KW_ONLY, {.u_rom_obj = OV_ROM_INT(1)}},
        {OV_QSTR_buffer_size, OV_ARG_INT | OV_ARG_KW_ONLY, {.u_int = 64}},
    };
    ov_arg_val_t args[OV_ARRAY_SIZE(allowed)];
    // A constructor's argument array does not start with the class or an instance, so nothing is
    // skipped here, unlike in the class methods of the sibling types.
    ov_arg_parse_all_kw_array(n_args, n_kw, all_args, OV_ARRAY_SIZE(allowed), allowed, args);
    ov_arg_validate_type(args[ARG_characteristic].u_obj, &bleio_characteristic_type, OV_QSTR_characteristic);
    // Zero is a valid timeout; only negative values are refused.
    ov_arg_validate_obj_float_non_negative(args[ARG_timeout].u_obj, 1, OV_QSTR_timeout);
    // At least one byte of room is required, so 0 is refused here.
    ov_arg_validate_int_min(args[ARG_buffer_size].u_int, 1, OV_QSTR_buffer_size);
    ov_raise_NotImplementedError(nullptr);
}

static const ov_rom_map_elem_t bleio_characteristic_buffer_locals_table[] = {
    {OV_ROM_QSTR(OV_QSTR_read), OV_ROM_PTR(&bleio_gatt_unsupported_obj)},
    {OV_ROM_QSTR(OV_QSTR_readinto), OV_ROM_PTR(&bleio_gatt_unsupported_obj)},
    {OV_ROM_QSTR(OV_QSTR_readline), OV_ROM_PTR(&bleio_gatt_unsupported_obj)},
    {OV_ROM_QSTR(OV_QSTR_in_waiting), OV_ROM_PTR(&bleio_gatt_unsupported_obj)},
    {OV_ROM_QSTR(OV_QSTR_reset_input_buffer), OV_ROM_PTR(&bleio_gatt_unsupported_obj)},
    {OV_ROM_QSTR(OV_QSTR_deinit), OV_ROM_PTR(&bleio_gatt_unsupported_obj)},
};
static OV_DEFINE_CONST_DICT(bleio_characteristic_buffer_locals_dict, bleio_characteristic_buffer_locals_table);

OV_DEFINE_CONST_OBJ_TYPE(bleio_characteristic_buffer_type, OV_QSTR_CharacteristicBuffer, 0, make_new,
                         bleio_characteristic_buffer_make_new, locals_dict,
                         (ov_obj_dict_t *)&bleio_characteristic_buffer_locals_dict);
