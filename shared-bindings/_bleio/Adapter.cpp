// _bleio.Adapter: the argument checks of advertising, scanning and
// connecting, in the order a program meets them, over the port's adapter.
#include "ports/zephyr-tw/common-hal/_bleio/Adapter.h"

#include "py/qstr.h"
#include "py/argcheck.h"
#include "py/gc.h"
#include "py/map.h"
#include "py/objfun.h"
#include "py/objstr.h"
#include "py/objtype.h"
#include "py/runtime.h"
#include "shared-bindings/_bleio/__init__.h"

// Puts the native adapter within reach of Python code. The working wrappers turn Python objects
// into C values, reject bad ones by raising, and only then call the matching common_hal function,
// so a call refused here never reaches the port. No state is kept in this layer; whatever persists
// sits behind the adapter object. The locals table near the end ties the wrappers to their Python
// names, and the type object picks up that table together with the constructor. The cast below
// does no type check and relies on self_in being an adapter.
#define ADAPTER_SELF ((bleio_adapter_obj_t *)self_in)

// Raises on every path, which is why there is no return value. Filling the constructor slot lets a
// call of the class answer with a message that points to the existing instance.
static ov_obj_t bleio_adapter_make_new(const ov_obj_type_t *, size_t, size_t, const ov_obj_t *) {
    ov_raise_NotImplementedError("Cannot create a new Adapter; use _bleio.adapter;");
}

static ov_obj_t bleio_adapter_get_enabled(ov_obj_t self_in) {
    return ov_obj_new_bool(common_hal_bleio_adapter_get_enabled(ADAPTER_SELF));
}
static OV_DEFINE_CONST_FUN_OBJ_1(bleio_adapter_get_enabled_obj, bleio_adapter_get_enabled);
// Takes the truth value of whatever object is assigned, so adapter.enabled = 1 acts like True and
// 0 like False, with no type error for a non-bool.
static ov_obj_t bleio_adapter_set_enabled(ov_obj_t self_in, ov_obj_t value) {
    common_hal_bleio_adapter_set_enabled(ADAPTER_SELF, ov_obj_is_true(value));
    return ov_const_none;
}
static OV_DEFINE_CONST_FUN_OBJ_2(bleio_adapter_set_enabled_obj, bleio_adapter_set_enabled);
// The three slots are getter, setter and deleter, in that order; None fills the place of an
// accessor the property does not have.
static const ov_obj_property_t bleio_adapter_enabled_obj = {
    {&ov_type_property},
    {OV_ROM_PTR(&bleio_adapter_get_enabled_obj), OV_ROM_PTR(&bleio_adapter_set_enabled_obj), OV_ROM_NONE}};

// One function serves as both getter and setter: reading passes self alone, assigning passes self
// and the value. That is why it is registered for 1 to 2 arguments. Either use raises
// NotImplementedError.
static ov_obj_t bleio_adapter_address_unsupported(size_t, const ov_obj_t *) { ov_raise_NotImplementedError(nullptr); }
static OV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(bleio_adapter_address_unsupported_obj, 1, 2,
                                           bleio_adapter_address_unsupported);
static const ov_obj_property_t bleio_adapter_address_obj = {
    {&ov_type_property},
    {OV_ROM_PTR(&bleio_adapter_address_unsupported_obj), OV_ROM_PTR(&bleio_adapter_address_unsupported_obj),
     OV_ROM_NONE}};

static ov_obj_t bleio_adapter_get_name(ov_obj_t self_in) { return common_hal_bleio_adapter_get_name(ADAPTER_SELF); }
static OV_DEFINE_CONST_FUN_OBJ_1(bleio_adapter_get_name_obj, bleio_adapter_get_name);
static ov_obj_t bleio_adapter_set_name(ov_obj_t self_in, ov_obj_t value) {
    // Checked before the data is fetched, so bytes or any other non-str object gets a TypeError
    // and the current name stays as it was.
    if (!ov_obj_is_str(value)) {
        ov_raise_TypeError("name must be a str");
    }
    size_t len;
    const char *name = (const char *)ov_obj_str_get_data(value, &len);
    common_hal_bleio_adapter_set_name(ADAPTER_SELF, name, len);
    return ov_const_none;
}
static OV_DEFINE_CONST_FUN_OBJ_2(bleio_adapter_set_name_obj, bleio_adapter_set_name);
static const ov_obj_property_t bleio_adapter_name_obj = {
    {&ov_type_property},
    {OV_ROM_PTR(&bleio_adapter_get_name_obj), OV_ROM_PTR(&bleio_adapter_set_name_obj), OV_ROM_NONE}};

static ov_obj_t bleio_adapter_start_advertising(size_t n_args, const ov_obj_t *pos_args, ov_map_t *kw_args) {
    // These indices must keep the order of the allowed table below, because the parser fills args
    // by table position. Inserting an entry in one and not the other would shift every later
    // argument.
    enum {
        ARG_data,
        ARG_scan_response,
        ARG_connectable,
        ARG_anonymous,
        ARG_timeout,
        ARG_interval,
        ARG_tx_power,
        ARG_directed_to
    };
    // Only data may be given by position, and it is the only required argument. interval and
    // directed_to are taken as objects so that None can stand for "not given", which a plain
    // number could not express.
    static const ov_arg_t allowed[] = {
        {OV_QSTR_data, OV_ARG_OBJ | OV_ARG_REQUIRED, {.u_rom_obj = OV_ROM_NONE}},
        {OV_QSTR_scan_response, OV_ARG_OBJ | OV_ARG_KW_ONLY, {.u_rom_obj = OV_ROM_NONE}},
        {OV_QSTR_connectable, OV_ARG_BOOL | OV_ARG_KW_ONLY, {.u_bool = true}},
        {OV_QSTR_anonymous, OV_ARG_BOOL | OV_ARG_KW_ONLY, {.u_bool = false}},
        {OV_QSTR_timeout, OV_ARG_INT | OV_ARG_KW_ONLY, {.u_int = 0}},
        {OV_QSTR_interval, OV_ARG_OBJ | OV_ARG_KW_ONLY, {.u_rom_obj = OV_ROM_NONE}},
        {OV_QSTR_tx_power, OV_ARG_INT | OV_ARG_KW_ONLY, {.u_int = 0}},
        {OV_QSTR_directed_to, OV_ARG_OBJ | OV_ARG_KW_ONLY, {.u_rom_obj = OV_ROM_NONE}},
    };
    ov_obj_t self_in = pos_args[0];
    ov_arg_val_t args[OV_ARRAY_SIZE(allowed)];
    // pos_args[0] is self, so the parser is given the rest and data lands at table index 0. The
    // function object is registered with a minimum of 1 positional argument, so self is there to
    // skip.
    ov_arg_parse_all(n_args - 1, pos_args + 1, kw_args, OV_ARRAY_SIZE(allowed), allowed, args);

    ov_buffer_info_t data;
    ov_get_buffer(args[ARG_data].u_obj, &data, OV_BUF_WANT_READ | OV_BUF_RAISE_IF_ABSENT);
    ov_buffer_info_t resp = {nullptr, 0, 'B'};
    // Presence is decided by None, not by length. An empty bytes object still counts as a scan
    // response: it takes part in the check on extended advertisements below, and its buffer
    // pointer is handed on instead of null.
    bool have_resp = args[ARG_scan_response].u_obj != ov_const_none;
    if (have_resp) {
        ov_get_buffer(args[ARG_scan_response].u_obj, &resp, OV_BUF_WANT_READ | OV_BUF_RAISE_IF_ABSENT);
    }
    ov_float_t interval =
        args[ARG_interval].u_obj == ov_const_none ? (ov_float_t)0.1f : ov_obj_get_float(args[ARG_interval].u_obj);
    // The limits appear twice, as numbers in the test and as text in the message, so a change to
    // one needs the same change to the other.
    if (interval < (ov_float_t)0.02f || interval > (ov_float_t)10.24f) {
        ov_raise_ValueError_varg("interval must be in range %s-%s", "0.02", "10.24");
    }
    // Ruling out negatives here matters because the value is cast to uint32_t in the call below,
    // where -1 would turn into 4294967295. Zero is accepted and is also the default.
    ov_int_t timeout = ov_arg_validate_int_min(args[ARG_timeout].u_int, 0, OV_QSTR_timeout);
    bool connectable = args[ARG_connectable].u_bool;
    // 31 bytes is the most a legacy advertisement carries; longer data needs an extended one,
    // which cannot be both connectable and scannable. With a scan response, 31 bytes of
    // connectable data pass and 32 raise, while 32 bytes pass once connectable is False.
    if (data.len > 31 && connectable && have_resp) {
        ov_raise_msg(&bleio_type_BluetoothError,
                     "Cannot have scan responses for extended, connectable advertisements.");
    }
    ov_obj_t directed_to = args[ARG_directed_to].u_obj;
    // Connectability is tested before the type, so a directed_to that is not an Address raises
    // BluetoothError when connectable is False and reaches the type check only otherwise.
    if (directed_to != ov_const_none) {
        if (!connectable) {
            ov_raise_msg(&bleio_type_BluetoothError, "Only connectable advertisements can be directed");
        }
        ov_arg_validate_type(directed_to, &bleio_address_type, OV_QSTR_directed_to);
    }
    // Both buffers are passed as pointers obtained from the caller's objects, without a copy made
    // here. With no scan response the pointer is null and the length is the 0 set at
    // initialisation.
    common_hal_bleio_adapter_start_advertising(
        ADAPTER_SELF, connectable, args[ARG_anonymous].u_bool, (uint32_t)timeout, interval, (const uint8_t *)data.buf,
        data.len, have_resp ? (const uint8_t *)resp.buf : nullptr, resp.len, args[ARG_tx_power].u_int, directed_to);
    return ov_const_none;
}
static OV_DEFINE_CONST_FUN_OBJ_KW(bleio_adapter_start_advertising_obj, 1, bleio_adapter_start_advertising);

static ov_obj_t bleio_adapter_stop_advertising(ov_obj_t self_in) {
    common_hal_bleio_adapter_stop_advertising(ADAPTER_SELF);
    return ov_const_none;
}
static OV_DEFINE_CONST_FUN_OBJ_1(bleio_adapter_stop_advertising_obj, bleio_adapter_stop_advertising);

static ov_obj_t bleio_adapter_get_advertising(ov_obj_t self_in) {
    return ov_obj_new_bool(common_hal_bleio_adapter_get_advertising(ADAPTER_SELF));
}
static OV_DEFINE_CONST_FUN_OBJ_1(bleio_adapter_get_advertising_obj, bleio_adapter_get_advertising);
// With no setter or deleter this property is read-only; the state changes through
// start_advertising and stop_advertising.
static const ov_obj_property_t bleio_adapter_advertising_obj = {
    {&ov_type_property}, {OV_ROM_PTR(&bleio_adapter_get_advertising_obj), OV_ROM_NONE, OV_ROM_NONE}};

static ov_obj_t bleio_adapter_start_scan(size_t n_args, const ov_obj_t *pos_args, ov_map_t *kw_args) {
    enum {
        ARG_prefixes,
        ARG_buffer_size,
        ARG_extended,
        ARG_timeout,
        ARG_interval,
        ARG_window,
        ARG_minimum_rssi,
        ARG_active
    };
    // prefixes is the only argument that may be positional, and nothing is required. The three
    // times are taken as objects so that fractions of a second and None both get through; the
    // float conversion happens below.
    static const ov_arg_t allowed[] = {
        {OV_QSTR_prefixes, OV_ARG_OBJ, {.u_rom_obj = OV_ROM_NONE}},
        {OV_QSTR_buffer_size, OV_ARG_INT | OV_ARG_KW_ONLY, {.u_int = 512}},
        {OV_QSTR_extended, OV_ARG_BOOL | OV_ARG_KW_ONLY, {.u_bool = false}},
        {OV_QSTR_timeout, OV_ARG_OBJ | OV_ARG_KW_ONLY, {.u_rom_obj = OV_ROM_NONE}},
        {OV_QSTR_interval, OV_ARG_OBJ | OV_ARG_KW_ONLY, {.u_rom_obj = OV_ROM_NONE}},
        {OV_QSTR_window, OV_ARG_OBJ | OV_ARG_KW_ONLY, {.u_rom_obj = OV_ROM_NONE}},
        {OV_QSTR_minimum_rssi, OV_ARG_INT | OV_ARG_KW_ONLY, {.u_int = -80}},
        {OV_QSTR_active, OV_ARG_BOOL | OV_ARG_KW_ONLY, {.u_bool = true}},
    };
    ov_obj_t self_in = pos_args[0];
    ov_arg_val_t args[OV_ARRAY_SIZE(allowed)];
    ov_arg_parse_all(n_args - 1, pos_args + 1, kw_args, OV_ARRAY_SIZE(allowed), allowed, args);

    // -1 tells the port that no timeout was given. A negative value from the caller raises, so the
    // marker cannot be confused with a real argument, and 0 stays a distinct value.
    ov_float_t timeout = -1;
    if (args[ARG_timeout].u_obj != ov_const_none) {
        timeout = ov_obj_get_float(args[ARG_timeout].u_obj);
        if (timeout < 0) {
            ov_raise_ValueError_varg("%q must be >= %d", OV_QSTR_timeout, 0);
        }
    }
    ov_float_t interval =
        args[ARG_interval].u_obj == ov_const_none ? (ov_float_t)0.1f : ov_obj_get_float(args[ARG_interval].u_obj);
    if (interval < (ov_float_t)0.0025f || interval > (ov_float_t)40.959375f) {
        ov_raise_ValueError_varg("interval must be in range %s-%s", "0.0025", "40.959375");
    }
    // Testing for more than 0 lets both the -1 marker and an explicit 0 skip this rule. With the
    // default interval of 0.1, a timeout of 0.05 raises and a timeout of 1 passes. It has to
    // follow the interval check, since it compares against that value.
    if (timeout > 0 && timeout < interval) {
        ov_raise_ValueError("non-zero timeout must be >= interval");
    }
    // The default window is a fixed 0.1 and does not follow interval. A caller who sets interval
    // to 0.05 must therefore pass a window of 0.05 or less too, or the comparison below raises.
    ov_float_t window =
        args[ARG_window].u_obj == ov_const_none ? (ov_float_t)0.1f : ov_obj_get_float(args[ARG_window].u_obj);
    if (window > interval) {
        ov_raise_ValueError("window must be <= interval");
    }
    ov_obj_t prefixes_obj = args[ARG_prefixes].u_obj;
    ov_buffer_info_t prefixes = {nullptr, 0, 'B'};
    if (prefixes_obj != ov_const_none) {
        ov_get_buffer(prefixes_obj, &prefixes, OV_BUF_WANT_READ | OV_BUF_RAISE_IF_ABSENT);
    }
    // An empty buffer skips the heap test, since there is nothing in it to read. A non-empty one
    // must lie in the collected heap, so data held elsewhere is refused even when its contents are
    // valid.
    if (prefixes.len > 0 && !gc_ptr_on_heap(prefixes.buf)) {
        ov_raise_ValueError("Prefix buffer must be on the heap");
    }
    ov_int_t buffer_size = ov_arg_validate_int_min(args[ARG_buffer_size].u_int, 1, OV_QSTR_buffer_size);
    // Empty prefixes are passed on as None, so an empty buffer and no argument look alike in that
    // parameter. Otherwise the object goes along with the raw pointer, giving the port the owner
    // of the memory as well as its address. The port's result is returned to the caller unchanged.
    return common_hal_bleio_adapter_start_scan(ADAPTER_SELF, prefixes.len ? prefixes_obj : ov_const_none,
                                               (const uint8_t *)prefixes.buf, prefixes.len, args[ARG_extended].u_bool,
                                               buffer_size, timeout, interval, window, args[ARG_minimum_rssi].u_int,
                                               args[ARG_active].u_bool);
}
static OV_DEFINE_CONST_FUN_OBJ_KW(bleio_adapter_start_scan_obj, 1, bleio_adapter_start_scan);

static ov_obj_t bleio_adapter_stop_scan(ov_obj_t self_in) {
    common_hal_bleio_adapter_stop_scan(ADAPTER_SELF);
    return ov_const_none;
}
static OV_DEFINE_CONST_FUN_OBJ_1(bleio_adapter_stop_scan_obj, bleio_adapter_stop_scan);

static ov_obj_t bleio_adapter_connect(size_t n_args, const ov_obj_t *pos_args, ov_map_t *kw_args) {
    enum { ARG_address, ARG_timeout };
    // Both arguments are required, so the None defaults are never used; timeout must also be
    // named, as in connect(address, timeout=5).
    static const ov_arg_t allowed[] = {
        {OV_QSTR_address, OV_ARG_OBJ | OV_ARG_REQUIRED, {.u_rom_obj = OV_ROM_NONE}},
        {OV_QSTR_timeout, OV_ARG_OBJ | OV_ARG_KW_ONLY | OV_ARG_REQUIRED, {.u_rom_obj = OV_ROM_NONE}},
    };
    ov_obj_t self_in = pos_args[0];
    ov_arg_val_t args[OV_ARRAY_SIZE(allowed)];
    ov_arg_parse_all(n_args - 1, pos_args + 1, kw_args, OV_ARRAY_SIZE(allowed), allowed, args);
    // The type check has to come before the cast, because the port receives a bare struct pointer.
    // It also comes before the timeout conversion, so a wrong address is the error reported when
    // both are bad.
    auto *address =
        (bleio_address_obj_t *)ov_arg_validate_type(args[ARG_address].u_obj, &bleio_address_type, OV_QSTR_address);
    ov_float_t timeout = ov_obj_get_float(args[ARG_timeout].u_obj);
    return common_hal_bleio_adapter_connect(ADAPTER_SELF, address, timeout);
}
static OV_DEFINE_CONST_FUN_OBJ_KW(bleio_adapter_connect_obj, 1, bleio_adapter_connect);

static ov_obj_t bleio_adapter_get_connected(ov_obj_t self_in) {
    return ov_obj_new_bool(common_hal_bleio_adapter_get_connected(ADAPTER_SELF));
}
static OV_DEFINE_CONST_FUN_OBJ_1(bleio_adapter_get_connected_obj, bleio_adapter_get_connected);
static const ov_obj_property_t bleio_adapter_connected_obj = {
    {&ov_type_property}, {OV_ROM_PTR(&bleio_adapter_get_connected_obj), OV_ROM_NONE, OV_ROM_NONE}};

static ov_obj_t bleio_adapter_get_connections(ov_obj_t self_in) {
    return common_hal_bleio_adapter_get_connections(ADAPTER_SELF);
}
static OV_DEFINE_CONST_FUN_OBJ_1(bleio_adapter_get_connections_obj, bleio_adapter_get_connections);
static const ov_obj_property_t bleio_adapter_connections_obj = {
    {&ov_type_property}, {OV_ROM_PTR(&bleio_adapter_get_connections_obj), OV_ROM_NONE, OV_ROM_NONE}};

// The method stays in the locals table, so looking it up succeeds and only calling it raises
// NotImplementedError.
static ov_obj_t bleio_adapter_erase_bonding(ov_obj_t) { ov_raise_NotImplementedError(nullptr); }
static OV_DEFINE_CONST_FUN_OBJ_1(bleio_adapter_erase_bonding_obj, bleio_adapter_erase_bonding);

// Properties and plain methods share this table. A new wrapper is invisible to Python until its
// function or property object is entered here.
static const ov_rom_map_elem_t bleio_adapter_locals_table[] = {
    {OV_ROM_QSTR(OV_QSTR_enabled), OV_ROM_PTR(&bleio_adapter_enabled_obj)},
    {OV_ROM_QSTR(OV_QSTR_address), OV_ROM_PTR(&bleio_adapter_address_obj)},
    {OV_ROM_QSTR(OV_QSTR_name), OV_ROM_PTR(&bleio_adapter_name_obj)},
    {OV_ROM_QSTR(OV_QSTR_start_advertising), OV_ROM_PTR(&bleio_adapter_start_advertising_obj)},
    {OV_ROM_QSTR(OV_QSTR_stop_advertising), OV_ROM_PTR(&bleio_adapter_stop_advertising_obj)},
    {OV_ROM_QSTR(OV_QSTR_advertising), OV_ROM_PTR(&bleio_adapter_advertising_obj)},
    {OV_ROM_QSTR(OV_QSTR_start_scan), OV_ROM_PTR(&bleio_adapter_start_scan_obj)},
    {OV_ROM_QSTR(OV_QSTR_stop_scan), OV_ROM_PTR(&bleio_adapter_stop_scan_obj)},
    {OV_ROM_QSTR(OV_QSTR_connect), OV_ROM_PTR(&bleio_adapter_connect_obj)},
    {OV_ROM_QSTR(OV_QSTR_connected), OV_ROM_PTR(&bleio_adapter_connected_obj)},
    {OV_ROM_QSTR(OV_QSTR_connections), OV_ROM_PTR(&bleio_adapter_connections_obj)},
    {OV_ROM_QSTR(OV_QSTR_erase_bonding), OV_ROM_PTR(&bleio_adapter_erase_bonding_obj)},
};
static OV_DEFINE_CONST_DICT(bleio_adapter_locals_dict, bleio_adapter_locals_table);

// The descriptor flag belongs with the property objects in the locals table: it marks the type as
// one whose attributes may need a getter or setter run instead of being returned as they are.
OV_DEFINE_CONST_OBJ_TYPE(bleio_adapter_type, OV_QSTR_Adapter, OV_TYPEBIT_HAS_DESCRIPTORS, make_new,
                         bleio_adapter_make_new, locals_dict, (ov_obj_dict_t *)&bleio_adapter_locals_dict);
