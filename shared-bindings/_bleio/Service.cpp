// _bleio.Service: checks its arguments, then reports that this port keeps
// no GATT database.
#include "py/qstr.h"
#include "py/argcheck.h"
#include "py/map.h"
#include "py/objtype.h"
#include "py/runtime.h"
#include "shared-bindings/_bleio/__init__.h"
#include "shared-bindings/_bleio/gatt_unsupported.h"
#include "shared-module/_bleio/UUID.h"

// Checks the constructor arguments of a service and then raises NotImplementedError, so
// construction never yields an object. The class table still lists the service's members, each
// leading to the shared object for unsupported GATT members.
static ov_obj_t bleio_service_make_new(const ov_obj_type_t *, size_t n_args, size_t n_kw, const ov_obj_t *all_args) {
    enum { ARG_uuid, ARG_secondary };
    // The uuid is required and may be positional; secondary must be named and defaults to false.
    static const ov_arg_t allowed[] = {
        {OV_QSTR_uuid, OV_ARG_OBJ | OV_ARG_REQUIRED, {.u_rom_obj = OV_ROM_NONE}},
        {OV_QSTR_secondary, OV_ARG_BOOL | OV_ARG_KW_ONLY, {.u_bool = false}},
    };
    ov_arg_val_t args[OV_ARRAY_SIZE(allowed)];
    ov_arg_parse_all_kw_array(n_args, n_kw, all_args, OV_ARRAY_SIZE(allowed), allowed, args);
    // An int or a string is not converted here: the caller has to build a UUID object first, and
    // anything else is refused before the final NotImplementedError.
    ov_arg_validate_type(args[ARG_uuid].u_obj, &bleio_uuid_type, OV_QSTR_uuid);
    ov_raise_NotImplementedError(nullptr);
}

static const ov_rom_map_elem_t bleio_service_locals_table[] = {
    {OV_ROM_QSTR(OV_QSTR_characteristics), OV_ROM_PTR(&bleio_gatt_unsupported_obj)},
    {OV_ROM_QSTR(OV_QSTR_remote), OV_ROM_PTR(&bleio_gatt_unsupported_obj)},
    {OV_ROM_QSTR(OV_QSTR_secondary), OV_ROM_PTR(&bleio_gatt_unsupported_obj)},
    {OV_ROM_QSTR(OV_QSTR_uuid), OV_ROM_PTR(&bleio_gatt_unsupported_obj)},
    {OV_ROM_QSTR(OV_QSTR_deinit), OV_ROM_PTR(&bleio_gatt_unsupported_obj)},
};
static OV_DEFINE_CONST_DICT(bleio_service_locals_dict, bleio_service_locals_table);

OV_DEFINE_CONST_OBJ_TYPE(bleio_service_type, OV_QSTR_Service, 0, make_new, bleio_service_make_new, locals_dict,
                         (ov_obj_dict_t *)&bleio_service_locals_dict);
