// _bleio.Descriptor: add_to_characteristic checks its arguments, then
// reports that this port keeps no GATT database.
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

// Parses and checks the arguments for a new descriptor, then raises NotImplementedError once they
// have all passed. It follows the same path as a characteristic's add_to_service: object types
// first, then the shared check of permissions, length and initial value. The class table offers
// this one class method and points its other names at the shared object for unsupported GATT
// members.
static ov_obj_t bleio_descriptor_add_to_characteristic(size_t n_args, const ov_obj_t *pos_args, ov_map_t *kw_args) {
    // The indexes must stay in the same order as the rows of the allowed table, because the parser
    // fills the values by row.
    enum {
        ARG_characteristic,
        ARG_uuid,
        ARG_read_perm,
        ARG_write_perm,
        ARG_max_length,
        ARG_fixed_length,
        ARG_initial_value
    };
    // The characteristic and uuid are required and may be positional; the others are keyword-only.
    // Unlike a characteristic, the initial value defaults to a bytes object, not None, so it is
    // measured as a buffer.
    static const ov_arg_t allowed[] = {
        {OV_QSTR_characteristic, OV_ARG_OBJ | OV_ARG_REQUIRED, {.u_rom_obj = OV_ROM_NONE}},
        {OV_QSTR_uuid, OV_ARG_OBJ | OV_ARG_REQUIRED, {.u_rom_obj = OV_ROM_NONE}},
        {OV_QSTR_read_perm, OV_ARG_INT | OV_ARG_KW_ONLY, {.u_int = BLEIO_SECURITY_MODE_OPEN}},
        {OV_QSTR_write_perm, OV_ARG_INT | OV_ARG_KW_ONLY, {.u_int = BLEIO_SECURITY_MODE_OPEN}},
        {OV_QSTR_max_length, OV_ARG_INT | OV_ARG_KW_ONLY, {.u_int = 20}},
        {OV_QSTR_fixed_length, OV_ARG_BOOL | OV_ARG_KW_ONLY, {.u_bool = false}},
        {OV_QSTR_initial_value, OV_ARG_OBJ | OV_ARG_KW_ONLY, {.u_rom_obj = OV_ROM_PTR(&ov_const_empty_bytes_obj)}},
    };
    ov_arg_val_t args[OV_ARRAY_SIZE(allowed)];
    ov_arg_parse_all(n_args - 1, pos_args + 1, kw_args, OV_ARRAY_SIZE(allowed), allowed, args);
    // The type checks come before the attribute check, so a wrong characteristic or uuid is
    // reported ahead of a bad permission or length.
    ov_arg_validate_type(args[ARG_characteristic].u_obj, &bleio_characteristic_type, OV_QSTR_characteristic);
    ov_arg_validate_type(args[ARG_uuid].u_obj, &bleio_uuid_type, OV_QSTR_uuid);
    // With the default limit of 20 and fixed_length unset, an initial value of 20 bytes passes and
    // one of 21 is refused.
    bleio_attribute_validate_value(args[ARG_read_perm].u_int, args[ARG_write_perm].u_int, args[ARG_max_length].u_int,
                                   args[ARG_fixed_length].u_bool, args[ARG_initial_value].u_obj);
    ov_raise_NotImplementedError(nullptr);
}
static OV_DEFINE_CONST_FUN_OBJ_KW(bleio_descriptor_add_to_characteristic_fun_obj, 1,
                                  bleio_descriptor_add_to_characteristic);
// Being a class method, it receives the class as its first positional argument, which the parser
// call above steps over.
static const ov_obj_static_class_method_t bleio_descriptor_add_to_characteristic_obj = {
    {&ov_type_classmethod}, OV_ROM_PTR(&bleio_descriptor_add_to_characteristic_fun_obj)};

static const ov_rom_map_elem_t bleio_descriptor_locals_table[] = {
    {OV_ROM_QSTR(OV_QSTR_add_to_characteristic), OV_ROM_PTR(&bleio_descriptor_add_to_characteristic_obj)},
    {OV_ROM_QSTR(OV_QSTR_uuid), OV_ROM_PTR(&bleio_gatt_unsupported_obj)},
    {OV_ROM_QSTR(OV_QSTR_characteristic), OV_ROM_PTR(&bleio_gatt_unsupported_obj)},
    {OV_ROM_QSTR(OV_QSTR_value), OV_ROM_PTR(&bleio_gatt_unsupported_obj)},
};
static OV_DEFINE_CONST_DICT(bleio_descriptor_locals_dict, bleio_descriptor_locals_table);

OV_DEFINE_CONST_OBJ_TYPE(bleio_descriptor_type, OV_QSTR_Descriptor, 0, locals_dict,
                         (ov_obj_dict_t *)&bleio_descriptor_locals_dict);
