// velmora_bus_device.i2c_device.I2CDevice: the bus calls with the device's
// address filled in.  The end keywords are passed on only when given.
#include "py/argcheck.h"
#include "py/map.h"
#include "py/objfun.h"
#include "py/objmalloc.h"
#include "py/objmodule.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "shared-bindings/velmora_bus_device/__init__.h"
#include "shared-module/velmora_bus_device/I2CDevice.h"

// Wraps an I2C bus object and one device address, so that callers need not repeat the address. The
// constructor stores both and, unless told otherwise, probes for the device. Entering a with block
// locks the bus and leaving it unlocks, while the transfer methods themselves take no lock. Each
// transfer parses its own arguments and then goes through call_bus, which looks up the matching
// method on the bus by name and calls it with the address first.
static ov_obj_t i2cdevice_make_new(const ov_obj_type_t *type, size_t n_args, size_t n_kw, const ov_obj_t *all_args) {
    enum { ARG_i2c, ARG_device_address, ARG_probe };
    static const ov_arg_t allowed[] = {
        {OV_QSTR_i2c, OV_ARG_REQUIRED | OV_ARG_OBJ, {}},
        {OV_QSTR_device_address, OV_ARG_REQUIRED | OV_ARG_INT, {}},
        {OV_QSTR_probe, OV_ARG_BOOL, {.u_bool = true}},
    };
    ov_arg_val_t args[OV_ARRAY_SIZE(allowed)];
    ov_arg_parse_all_kw_array(n_args, n_kw, all_args, OV_ARRAY_SIZE(allowed), allowed, args);
    auto *self = ov_obj_malloc(velmora_bus_device_i2cdevice_obj_t, type);
    common_hal_velmora_bus_device_i2cdevice_construct(self, args[ARG_i2c].u_obj,
                                                      (uint8_t)args[ARG_device_address].u_int);
    // The probe is given only self, so it must run after construct has stored the bus and the
    // address. Passing probe=False skips it.
    if (args[ARG_probe].u_bool) {
        common_hal_velmora_bus_device_i2cdevice_probe_for_device(self);
    }
    return ov_obj_from_ptr(self);
}

// Returns the device itself, so "with device as d" binds d to the same object.
static ov_obj_t i2cdevice_enter(ov_obj_t self_in) {
    common_hal_velmora_bus_device_i2cdevice_lock((velmora_bus_device_i2cdevice_obj_t *)self_in);
    return self_in;
}
static OV_DEFINE_CONST_FUN_OBJ_1(i2cdevice_enter_obj, i2cdevice_enter);

// Accepts self plus up to three more arguments, the exception details Python passes on leaving the
// block. They are ignored, and returning None lets an exception carry on after the unlock.
static ov_obj_t i2cdevice_exit(size_t, const ov_obj_t *args) {
    common_hal_velmora_bus_device_i2cdevice_unlock((velmora_bus_device_i2cdevice_obj_t *)args[0]);
    return ov_const_none;
}
static OV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(i2cdevice_exit_obj, 1, 4, i2cdevice_exit);

// Calls method on the bus with the address, the buffers and the slice
// keywords (an end only when it is not the default).
static void call_bus(velmora_bus_device_i2cdevice_obj_t *self, qstr method, size_t n_buffers, const ov_obj_t *buffers,
                     size_t n_bounds, const qstr *names, const ov_arg_val_t *bounds) {
    // Sized for the largest call: two slots for the method and its self, three for the address and
    // two buffers, and eight for four keyword pairs. More buffers or bounds need a larger array.
    ov_obj_t dest[2 + 3 + 8];
    // Fills dest[0] and dest[1], which is why the arguments start at index 2. The lookup is by
    // name, so the bus may be any object that has the method.
    ov_load_method(self->i2c, method, dest);
    size_t n = 2;
    dest[n++] = ov_obj_new_small_int(self->device_address);
    for (size_t i = 0; i < n_buffers; ++i) {
        dest[n++] = buffers[i];
    }
    size_t n_kw = 0;
    for (size_t i = 0; i < n_bounds; ++i) {
        // Bounds come in start, end pairs, so the odd positions are the ends. Callers must keep
        // that order.
        bool is_end = i % 2 == 1;
        // INT32_MAX stands for an end that was not given. Leaving the keyword out lets the bus
        // method apply its own default.
        if (is_end && bounds[i].u_int == INT32_MAX) {
            continue;
        }
        // Each keyword takes two slots, name then value, and all of them must follow the
        // positional arguments.
        dest[n++] = ov_obj_new_qstr(names[i]);
        dest[n++] = ov_obj_new_int(bounds[i].u_int);
        n_kw++;
    }
    // The first count covers the address and the buffers but not self. For readinto(buf, end=4) it
    // is 2, with two keywords, start=0 and end=4, and eight slots of dest are in use.
    ov_call_method_n_kw(1 + n_buffers, n_kw, dest);
}

static ov_obj_t i2cdevice_readinto(size_t n_args, const ov_obj_t *pos_args, ov_map_t *kw_args) {
    static const ov_arg_t allowed[] = {
        {OV_QSTR_buffer, OV_ARG_REQUIRED | OV_ARG_OBJ, {}},
        {OV_QSTR_start, OV_ARG_KW_ONLY | OV_ARG_INT, {.u_int = 0}},
        {OV_QSTR_end, OV_ARG_KW_ONLY | OV_ARG_INT, {.u_int = INT32_MAX}},
    };
    ov_arg_val_t args[OV_ARRAY_SIZE(allowed)];
    // pos_args[0] is the device, so parsing starts one further on and counts one less.
    ov_arg_parse_all(n_args - 1, pos_args + 1, kw_args, OV_ARRAY_SIZE(allowed), allowed, args);
    // Must match entries 1 and 2 of the allowed table, because call_bus pairs names[i] with
    // bounds[i].
    static const qstr names[] = {OV_QSTR_start, OV_QSTR_end};
    // The single buffer is passed as an array of one, and &args[1] starts the bounds just after
    // it.
    call_bus((velmora_bus_device_i2cdevice_obj_t *)pos_args[0], OV_QSTR_readfrom_into, 1, &args[0].u_obj, 2, names,
             &args[1]);
    return ov_const_none;
}
static OV_DEFINE_CONST_FUN_OBJ_KW(i2cdevice_readinto_obj, 1, i2cdevice_readinto);

static ov_obj_t i2cdevice_write(size_t n_args, const ov_obj_t *pos_args, ov_map_t *kw_args) {
    static const ov_arg_t allowed[] = {
        {OV_QSTR_buffer, OV_ARG_REQUIRED | OV_ARG_OBJ, {}},
        {OV_QSTR_start, OV_ARG_KW_ONLY | OV_ARG_INT, {.u_int = 0}},
        {OV_QSTR_end, OV_ARG_KW_ONLY | OV_ARG_INT, {.u_int = INT32_MAX}},
    };
    ov_arg_val_t args[OV_ARRAY_SIZE(allowed)];
    ov_arg_parse_all(n_args - 1, pos_args + 1, kw_args, OV_ARRAY_SIZE(allowed), allowed, args);
    static const qstr names[] = {OV_QSTR_start, OV_QSTR_end};
    // Differs from readinto only in the bus method called; whatever that method returns is
    // dropped, and Python gets None.
    call_bus((velmora_bus_device_i2cdevice_obj_t *)pos_args[0], OV_QSTR_writeto, 1, &args[0].u_obj, 2, names, &args[1]);
    return ov_const_none;
}
static OV_DEFINE_CONST_FUN_OBJ_KW(i2cdevice_write_obj, 1, i2cdevice_write);

static ov_obj_t i2cdevice_write_then_readinto(size_t n_args, const ov_obj_t *pos_args, ov_map_t *kw_args) {
    static const ov_arg_t allowed[] = {
        {OV_QSTR_out_buffer, OV_ARG_REQUIRED | OV_ARG_OBJ, {}},
        {OV_QSTR_in_buffer, OV_ARG_REQUIRED | OV_ARG_OBJ, {}},
        {OV_QSTR_out_start, OV_ARG_KW_ONLY | OV_ARG_INT, {.u_int = 0}},
        {OV_QSTR_out_end, OV_ARG_KW_ONLY | OV_ARG_INT, {.u_int = INT32_MAX}},
        {OV_QSTR_in_start, OV_ARG_KW_ONLY | OV_ARG_INT, {.u_int = 0}},
        {OV_QSTR_in_end, OV_ARG_KW_ONLY | OV_ARG_INT, {.u_int = INT32_MAX}},
    };
    ov_arg_val_t args[OV_ARRAY_SIZE(allowed)];
    ov_arg_parse_all(n_args - 1, pos_args + 1, kw_args, OV_ARRAY_SIZE(allowed), allowed, args);
    // call_bus expects consecutive ov_obj_t values, while args holds ov_arg_val_t elements, so the
    // two buffers are copied into an array of their own.
    ov_obj_t buffers[2] = {args[0].u_obj, args[1].u_obj};
    // The order out_start, out_end, in_start, in_end keeps both ends at odd positions, 1 and 3,
    // where call_bus looks for values to leave out.
    static const qstr names[] = {OV_QSTR_out_start, OV_QSTR_out_end, OV_QSTR_in_start, OV_QSTR_in_end};
    // The bounds begin at args[2], after the two buffers, so a new entry in the allowed table
    // would shift this index.
    call_bus((velmora_bus_device_i2cdevice_obj_t *)pos_args[0], OV_QSTR_writeto_then_readfrom, 2, buffers, 4, names,
             &args[2]);
    return ov_const_none;
}
static OV_DEFINE_CONST_FUN_OBJ_KW(i2cdevice_write_then_readinto_obj, 1, i2cdevice_write_then_readinto);

static const ov_rom_map_elem_t i2cdevice_locals_table[] = {
    {OV_ROM_QSTR(OV_QSTR___enter__), OV_ROM_PTR(&i2cdevice_enter_obj)},
    {OV_ROM_QSTR(OV_QSTR___exit__), OV_ROM_PTR(&i2cdevice_exit_obj)},
    {OV_ROM_QSTR(OV_QSTR_readinto), OV_ROM_PTR(&i2cdevice_readinto_obj)},
    {OV_ROM_QSTR(OV_QSTR_write), OV_ROM_PTR(&i2cdevice_write_obj)},
    {OV_ROM_QSTR(OV_QSTR_write_then_readinto), OV_ROM_PTR(&i2cdevice_write_then_readinto_obj)},
};
static OV_DEFINE_CONST_DICT(i2cdevice_locals_dict, i2cdevice_locals_table);

OV_DEFINE_CONST_OBJ_TYPE(velmora_bus_device_i2cdevice_type, OV_QSTR_I2CDevice, 0, make_new, i2cdevice_make_new,
                         locals_dict, (ov_obj_dict_t *)&i2cdevice_locals_dict);

// The class sits in a module object of its own, i2c_device, which is where Python code finds it.
static const ov_rom_map_elem_t i2c_device_module_globals_table[] = {
    {OV_ROM_QSTR(OV_QSTR___name__), OV_ROM_QSTR(OV_QSTR_i2c_device)},
    {OV_ROM_QSTR(OV_QSTR_I2CDevice), OV_ROM_PTR(&velmora_bus_device_i2cdevice_type)},
};
static OV_DEFINE_CONST_DICT(i2c_device_module_globals, i2c_device_module_globals_table);
const ov_obj_module_t velmora_bus_device_i2c_device_module = {{&ov_type_module},
                                                              (ov_obj_dict_t *)&i2c_device_module_globals};
