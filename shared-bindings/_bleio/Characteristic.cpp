// _bleio.Characteristic: the property constants and add_to_service, which
// checks its arguments, then reports that this port keeps no GATT database.
#include "py/qstr.h"
#include "py/argcheck.h"
#include "py/map.h"
#include "py/objstr.h"
#include "py/objtype.h"
#include "py/runtime.h"
#include "shared-bindings/_bleio/Attribute.h"
#include "shared-bindings/_bleio/__init__.h"
#include "shared-bindings/_bleio/gatt_unsupported.h"
#include "shared-module/_bleio/UUID.h"

// Parses and checks the arguments for a new characteristic, then ends in NotImplementedError even
// when all of them are good. The checks run from the service and UUID types through the property
// bits and the shared attribute check to the description, so a caller with a bad argument hears
// about that argument first. The class table offers this class method and the property bits, and
// points the remaining names at one shared object for unsupported GATT members.
static ov_obj_t bleio_characteristic_add_to_service(size_t n_args, const ov_obj_t *pos_args, ov_map_t *kw_args) {
    // These indexes address the parsed values, so their order must match the rows of the allowed
    // table; a row added to one needs its partner in the other.
    enum {
        ARG_service,
        ARG_uuid,
        ARG_properties,
        ARG_read_perm,
        ARG_write_perm,
        ARG_max_length,
        ARG_fixed_length,
        ARG_initial_value,
        ARG_user_description
    };
    // Only service and uuid may be given by position; the rest are keyword-only. Left out, the
    // permissions are open, the length limit is 20 bytes and the initial value is None.
    static const ov_arg_t allowed[] = {
        {OV_QSTR_service, OV_ARG_OBJ | OV_ARG_REQUIRED, {.u_rom_obj = OV_ROM_NONE}},
        {OV_QSTR_uuid, OV_ARG_OBJ | OV_ARG_REQUIRED, {.u_rom_obj = OV_ROM_NONE}},
        {OV_QSTR_properties, OV_ARG_INT | OV_ARG_KW_ONLY, {.u_int = 0}},
        {OV_QSTR_read_perm, OV_ARG_INT | OV_ARG_KW_ONLY, {.u_int = BLEIO_SECURITY_MODE_OPEN}},
        {OV_QSTR_write_perm, OV_ARG_INT | OV_ARG_KW_ONLY, {.u_int = BLEIO_SECURITY_MODE_OPEN}},
        {OV_QSTR_max_length, OV_ARG_INT | OV_ARG_KW_ONLY, {.u_int = 20}},
        {OV_QSTR_fixed_length, OV_ARG_BOOL | OV_ARG_KW_ONLY, {.u_bool = false}},
        {OV_QSTR_initial_value, OV_ARG_OBJ | OV_ARG_KW_ONLY, {.u_rom_obj = OV_ROM_NONE}},
        {OV_QSTR_user_description, OV_ARG_OBJ | OV_ARG_KW_ONLY, {.u_rom_obj = OV_ROM_NONE}},
    };
    ov_arg_val_t args[OV_ARRAY_SIZE(allowed)];
    // pos_args[0] is the class.
    ov_arg_parse_all(n_args - 1, pos_args + 1, kw_args, OV_ARRAY_SIZE(allowed), allowed, args);
    ov_arg_validate_type(args[ARG_service].u_obj, &bleio_service_type, OV_QSTR_service);
    ov_arg_validate_type(args[ARG_uuid].u_obj, &bleio_uuid_type, OV_QSTR_uuid);
    ov_int_t properties = args[ARG_properties].u_int;
    // The six property bits add up to 1 + 2 + 4 + 8 + 16 + 32 = 63, so any combination lies in 0
    // to 63. READ with NOTIFY gives 8 + 4 = 12 and passes, while 64 has a bit no constant defines.
    if (properties < 0 || properties >= 64) {
        ov_arg_error_invalid(OV_QSTR_properties);
    }
    bleio_attribute_validate_value(args[ARG_read_perm].u_int, args[ARG_write_perm].u_int, args[ARG_max_length].u_int,
                                   args[ARG_fixed_length].u_bool, args[ARG_initial_value].u_obj);
    ov_obj_t description = args[ARG_user_description].u_obj;
    // None means no description was given; any other object that is not a string is refused with
    // its type's name in the message.
    if (description != ov_const_none && !ov_obj_is_str(description)) {
        ov_raise_TypeError_varg("%q must be of type %q or %q, not %q", OV_QSTR_user_description, OV_QSTR_str,
                                OV_QSTR_None, (qstr)ov_obj_get_type(description)->name);
    }
    ov_raise_NotImplementedError(nullptr);
}
static OV_DEFINE_CONST_FUN_OBJ_KW(bleio_characteristic_add_to_service_fun_obj, 1, bleio_characteristic_add_to_service);
// The classmethod wrapper makes the class arrive as the first positional argument, which is why
// the parser is given one argument fewer.
static const ov_obj_static_class_method_t bleio_characteristic_add_to_service_obj = {
    {&ov_type_classmethod}, OV_ROM_PTR(&bleio_characteristic_add_to_service_fun_obj)};

// Each property constant is a separate power of two so that scripts can OR them together; a new
// one would also have to raise the limit of 64 in add_to_service.
static const ov_rom_map_elem_t bleio_characteristic_locals_table[] = {
    {OV_ROM_QSTR(OV_QSTR_add_to_service), OV_ROM_PTR(&bleio_characteristic_add_to_service_obj)},
    {OV_ROM_QSTR(OV_QSTR_BROADCAST), OV_ROM_INT(1)},
    {OV_ROM_QSTR(OV_QSTR_INDICATE), OV_ROM_INT(2)},
    {OV_ROM_QSTR(OV_QSTR_NOTIFY), OV_ROM_INT(4)},
    {OV_ROM_QSTR(OV_QSTR_READ), OV_ROM_INT(8)},
    {OV_ROM_QSTR(OV_QSTR_WRITE), OV_ROM_INT(16)},
    {OV_ROM_QSTR(OV_QSTR_WRITE_NO_RESPONSE), OV_ROM_INT(32)},
    {OV_ROM_QSTR(OV_QSTR_properties), OV_ROM_PTR(&bleio_gatt_unsupported_obj)},
    {OV_ROM_QSTR(OV_QSTR_uuid), OV_ROM_PTR(&bleio_gatt_unsupported_obj)},
    {OV_ROM_QSTR(OV_QSTR_max_length), OV_ROM_PTR(&bleio_gatt_unsupported_obj)},
    {OV_ROM_QSTR(OV_QSTR_descriptors), OV_ROM_PTR(&bleio_gatt_unsupported_obj)},
    {OV_ROM_QSTR(OV_QSTR_value), OV_ROM_PTR(&bleio_gatt_unsupported_obj)},
    {OV_ROM_QSTR(OV_QSTR_set_cccd), OV_ROM_PTR(&bleio_gatt_unsupported_obj)},
    {OV_ROM_QSTR(OV_QSTR_deinit), OV_ROM_PTR(&bleio_gatt_unsupported_obj)},
};
static OV_DEFINE_CONST_DICT(bleio_characteristic_locals_dict, bleio_characteristic_locals_table);

OV_DEFINE_CONST_OBJ_TYPE(bleio_characteristic_type, OV_QSTR_Characteristic, 0, locals_dict,
                         (ov_obj_dict_t *)&bleio_characteristic_locals_dict);
