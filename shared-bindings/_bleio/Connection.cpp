// _bleio.Connection: the one link's members; all but `connected` and
// `disconnect` need the link to be up.
#include "ports/zephyr-tw/common-hal/_bleio/Connection.h"

#include "py/qstr.h"
#include "py/argcheck.h"
#include "py/map.h"
#include "py/objfun.h"
#include "py/objtype.h"
#include "py/runtime.h"

// Exposes a connection object to scripts as methods and read-only properties, passing the real
// work to the common_hal functions. Members that need a live link call
// bleio_connection_ensure_connected before they answer or report a missing feature, so a dropped
// link is reported ahead of NotImplementedError. Pairing, service discovery and the connection
// interval stop at that report, while the connected state, disconnecting and the packet length
// give real results. This macro casts a parameter that must be named self_in; functions taking an
// argument array cast its first element themselves.
#define CONNECTION_SELF ((bleio_connection_obj_t *)self_in)

static ov_obj_t bleio_connection_pair(size_t n_args, const ov_obj_t *pos_args, ov_map_t *kw_args) {
    enum { ARG_bond };
    static const ov_arg_t allowed[] = {
        {OV_QSTR_bond, OV_ARG_BOOL | OV_ARG_KW_ONLY, {.u_bool = true}},
    };
    ov_arg_val_t args[OV_ARRAY_SIZE(allowed)];
    // The first positional argument is the connection itself, so parsing starts after it. The
    // function object demands at least one positional argument, which keeps the subtraction from
    // going below zero.
    ov_arg_parse_all(n_args - 1, pos_args + 1, kw_args, OV_ARRAY_SIZE(allowed), allowed, args);
    bleio_connection_ensure_connected((bleio_connection_obj_t *)pos_args[0]);
    // Both branches raise NotImplementedError; this one names the argument, so a caller who asked
    // for bond=False sees that setting in the message.
    if (!args[ARG_bond].u_bool) {
        ov_raise_NotImplementedError_varg("%q=%q", OV_QSTR_bond, OV_QSTR_False);
    }
    ov_raise_NotImplementedError(nullptr);
}
static OV_DEFINE_CONST_FUN_OBJ_KW(bleio_connection_pair_obj, 1, bleio_connection_pair);

static ov_obj_t bleio_connection_disconnect(ov_obj_t self_in) {
    // There is no connected check in front of this call, so a script may call disconnect on a link
    // that has already gone down and leave that case to the common_hal function.
    common_hal_bleio_connection_disconnect(CONNECTION_SELF);
    return ov_const_none;
}
static OV_DEFINE_CONST_FUN_OBJ_1(bleio_connection_disconnect_obj, bleio_connection_disconnect);

static ov_obj_t bleio_connection_discover_remote_services(size_t n_args, const ov_obj_t *pos_args, ov_map_t *kw_args) {
    static const ov_arg_t allowed[] = {
        {OV_QSTR_service_uuids_whitelist, OV_ARG_OBJ, {.u_rom_obj = OV_ROM_NONE}},
    };
    ov_arg_val_t args[OV_ARRAY_SIZE(allowed)];
    ov_arg_parse_all(n_args - 1, pos_args + 1, kw_args, OV_ARRAY_SIZE(allowed), allowed, args);
    // The arguments are parsed before the link is checked, so a wrong keyword is reported even
    // when the connection is down.
    bleio_connection_ensure_connected((bleio_connection_obj_t *)pos_args[0]);
    ov_raise_NotImplementedError(nullptr);
}
static OV_DEFINE_CONST_FUN_OBJ_KW(bleio_connection_discover_remote_services_obj, 1,
                                  bleio_connection_discover_remote_services);

static ov_obj_t bleio_connection_get_connected(ov_obj_t self_in) {
    return ov_obj_new_bool(common_hal_bleio_connection_get_connected(CONNECTION_SELF));
}
static OV_DEFINE_CONST_FUN_OBJ_1(bleio_connection_get_connected_obj, bleio_connection_get_connected);
// The three slots are getter, setter and deleter; None in the last two makes the property
// read-only.
static const ov_obj_property_t bleio_connection_connected_obj = {
    {&ov_type_property}, {OV_ROM_PTR(&bleio_connection_get_connected_obj), OV_ROM_NONE, OV_ROM_NONE}};

static ov_obj_t bleio_connection_get_paired(ov_obj_t self_in) {
    bleio_connection_ensure_connected(CONNECTION_SELF);
    // The answer is constant because pair never completes here; a working pair would need real
    // state behind this getter.
    return ov_const_false;
}
static OV_DEFINE_CONST_FUN_OBJ_1(bleio_connection_get_paired_obj, bleio_connection_get_paired);
static const ov_obj_property_t bleio_connection_paired_obj = {
    {&ov_type_property}, {OV_ROM_PTR(&bleio_connection_get_paired_obj), OV_ROM_NONE, OV_ROM_NONE}};

// One function serves as both getter and setter: a read passes only the connection, a write adds
// the new value, hence the range of 1 to 2 arguments. The value is never looked at, since either
// use ends in an exception.
static ov_obj_t bleio_connection_interval_unsupported(size_t, const ov_obj_t *args) {
    bleio_connection_ensure_connected((bleio_connection_obj_t *)args[0]);
    ov_raise_NotImplementedError(nullptr);
}
static OV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(bleio_connection_interval_unsupported_obj, 1, 2,
                                           bleio_connection_interval_unsupported);
// The setter slot is filled so that an assignment also reaches the link check and
// NotImplementedError, instead of failing as a write to a read-only property.
static const ov_obj_property_t bleio_connection_connection_interval_obj = {
    {&ov_type_property},
    {OV_ROM_PTR(&bleio_connection_interval_unsupported_obj), OV_ROM_PTR(&bleio_connection_interval_unsupported_obj),
     OV_ROM_NONE}};

static ov_obj_t bleio_connection_get_max_packet_length(ov_obj_t self_in) {
    // The link is checked first because the packet length is a property of a live link.
    bleio_connection_ensure_connected(CONNECTION_SELF);
    return ov_obj_new_small_int(common_hal_bleio_connection_get_max_packet_length(CONNECTION_SELF));
}
static OV_DEFINE_CONST_FUN_OBJ_1(bleio_connection_get_max_packet_length_obj, bleio_connection_get_max_packet_length);
static const ov_obj_property_t bleio_connection_max_packet_length_obj = {
    {&ov_type_property}, {OV_ROM_PTR(&bleio_connection_get_max_packet_length_obj), OV_ROM_NONE, OV_ROM_NONE}};

static const ov_rom_map_elem_t bleio_connection_locals_table[] = {
    {OV_ROM_QSTR(OV_QSTR_pair), OV_ROM_PTR(&bleio_connection_pair_obj)},
    {OV_ROM_QSTR(OV_QSTR_disconnect), OV_ROM_PTR(&bleio_connection_disconnect_obj)},
    {OV_ROM_QSTR(OV_QSTR_discover_remote_services), OV_ROM_PTR(&bleio_connection_discover_remote_services_obj)},
    {OV_ROM_QSTR(OV_QSTR_connected), OV_ROM_PTR(&bleio_connection_connected_obj)},
    {OV_ROM_QSTR(OV_QSTR_paired), OV_ROM_PTR(&bleio_connection_paired_obj)},
    {OV_ROM_QSTR(OV_QSTR_connection_interval), OV_ROM_PTR(&bleio_connection_connection_interval_obj)},
    {OV_ROM_QSTR(OV_QSTR_max_packet_length), OV_ROM_PTR(&bleio_connection_max_packet_length_obj)},
};
static OV_DEFINE_CONST_DICT(bleio_connection_locals_dict, bleio_connection_locals_table);

// The descriptor flag goes with the property objects in the table: it lets attribute access run
// their getters instead of handing back the property objects.
OV_DEFINE_CONST_OBJ_TYPE(bleio_connection_type, OV_QSTR_Connection, OV_TYPEBIT_HAS_DESCRIPTORS, locals_dict,
                         (ov_obj_dict_t *)&bleio_connection_locals_dict);
