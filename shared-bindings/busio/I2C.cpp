// busio.I2C: locking, probing and scanning, and the three transfer forms
// over buffer slices.  Every transfer method needs the lock.
#include "shared-bindings/busio/I2C.h"
#include "shared-bindings/busio/context.h"

#include "py/argcheck.h"
#include "py/map.h"
#include "py/objfun.h"
#include "py/objlist.h"
#include "py/objtype.h"
#include "py/runtime.h"
#include "shared-bindings/busio/buffer_slice.h"
#include "shared-bindings/microcontroller/Pin.h"

// Turns Python calls on an I2C object into common_hal_busio_i2c calls. The probing and transfer
// methods first pass self through locked(), then convert their arguments, and the transfers go on
// to resolve buffers into slices and hand pointer and length to the HAL. check_status() turns the
// status that comes back into an exception. A caller must therefore win try_lock() first and call
// unlock() afterwards. The locals table at the end binds the functions to their Python names.
static ov_obj_t busio_i2c_make_new(const ov_obj_type_t *, size_t n_args, size_t n_kw, const ov_obj_t *all_args) {
    // The enumerators index args, which is filled in the order of allowed[], so both lists must
    // change together. The transfer methods below rely on the same pairing.
    enum { ARG_scl, ARG_sda, ARG_frequency, ARG_timeout };
    static const ov_arg_t allowed[] = {
        {OV_QSTR_scl, OV_ARG_REQUIRED | OV_ARG_OBJ, {}},
        {OV_QSTR_sda, OV_ARG_REQUIRED | OV_ARG_OBJ, {}},
        {OV_QSTR_frequency, OV_ARG_KW_ONLY | OV_ARG_INT, {.u_int = 100000}},
        {OV_QSTR_timeout, OV_ARG_KW_ONLY | OV_ARG_INT, {.u_int = 255}},
    };
    ov_arg_val_t args[OV_ARRAY_SIZE(allowed)];
    ov_arg_parse_all_kw_array(n_args, n_kw, all_args, OV_ARRAY_SIZE(allowed), allowed, args);
    // Both pins are validated before the refusal below, so a call with an unsuitable scl or sda
    // gets the pin error, and only a well-formed call reaches the device tree message.
    validate_obj_is_free_pin(args[ARG_scl].u_obj, OV_QSTR_scl);
    validate_obj_is_free_pin(args[ARG_sda].u_obj, OV_QSTR_sda);
    ov_raise_NotImplementedError_varg("Use device tree to define %q devices", OV_QSTR_I2C);
}

// Gate for the methods that use the bus: it raises RuntimeError unless the HAL reports the lock as
// held. It only tests the lock and never takes it, so a successful try_lock() has to come first.
static busio_i2c_obj_t *locked(ov_obj_t self_in) {
    auto *self = (busio_i2c_obj_t *)self_in;
    if (!common_hal_busio_i2c_has_lock(self)) {
        ov_raise_RuntimeError("Function requires lock");
    }
    return self;
}

// Zero means success. A failure status is negated to give the errno, so the HAL's codes are taken
// to be negative: -5 is raised as OSError 5.
static void check_status(int status) {
    if (status != 0) {
        ov_raise_OSError(-status);
    }
}

// A failed attempt comes back as False, not as an exception, so callers have to test the result,
// usually in a loop.
static ov_obj_t busio_i2c_try_lock(ov_obj_t self_in) {
    return ov_obj_new_bool(common_hal_busio_i2c_try_lock((busio_i2c_obj_t *)self_in));
}
static OV_DEFINE_CONST_FUN_OBJ_1(busio_i2c_try_lock_obj, busio_i2c_try_lock);

// Does not go through locked(), so this layer raises no error when the lock is not held.
static ov_obj_t busio_i2c_unlock(ov_obj_t self_in) {
    common_hal_busio_i2c_unlock((busio_i2c_obj_t *)self_in);
    return ov_const_none;
}
static OV_DEFINE_CONST_FUN_OBJ_1(busio_i2c_unlock_obj, busio_i2c_unlock);

// The lock is tested before the address is converted, so without it the caller gets RuntimeError
// even for a non-integer address. A negative answer from the HAL is returned as False and raises
// nothing.
static ov_obj_t busio_i2c_probe(ov_obj_t self_in, ov_obj_t address) {
    auto *self = locked(self_in);
    ov_int_t addr = ov_obj_get_int(address);
    return ov_obj_new_bool(common_hal_busio_i2c_probe(self, (uint8_t)addr));
}
static OV_DEFINE_CONST_FUN_OBJ_2(busio_i2c_probe_obj, busio_i2c_probe);

static ov_obj_t busio_i2c_scan(ov_obj_t self_in) {
    auto *self = locked(self_in);
    ov_obj_t list = ov_obj_new_list(0, nullptr);
    // Covers 0x08 to 0x77 inclusive, 112 addresses, leaving out the ranges at both ends that the
    // I2C standard reserves. Addresses are appended in ascending order: devices at 0x3C and 0x68
    // give [60, 104], and a bus where nothing answers gives an empty list.
    for (int addr = 0x08; addr <= 0x77; ++addr) {
        if (common_hal_busio_i2c_probe(self, (uint8_t)addr)) {
            ov_obj_list_append(list, ov_obj_new_small_int(addr));
        }
    }
    return list;
}
static OV_DEFINE_CONST_FUN_OBJ_1(busio_i2c_scan_obj, busio_i2c_scan);

static ov_obj_t busio_i2c_readfrom_into(size_t n_args, const ov_obj_t *pos_args, ov_map_t *kw_args) {
    enum { ARG_address, ARG_buffer, ARG_start, ARG_end };
    static const ov_arg_t allowed[] = {
        {OV_QSTR_address, OV_ARG_REQUIRED | OV_ARG_INT, {}},
        {OV_QSTR_buffer, OV_ARG_REQUIRED | OV_ARG_OBJ, {}},
        {OV_QSTR_start, OV_ARG_KW_ONLY | OV_ARG_INT, {.u_int = 0}},
        {OV_QSTR_end, OV_ARG_KW_ONLY | OV_ARG_INT, {.u_int = INT32_MAX}},
    };
    // pos_args[0] is there because the function object below is declared with a minimum of one
    // positional argument.
    auto *self = locked(pos_args[0]);
    ov_arg_val_t args[OV_ARRAY_SIZE(allowed)];
    // self is stepped over in both the count and the pointer, so allowed[] describes only what
    // follows it.
    ov_arg_parse_all(n_args - 1, pos_args + 1, kw_args, OV_ARRAY_SIZE(allowed), allowed, args);
    ov_buffer_info_t bufinfo;
    ov_get_buffer(args[ARG_buffer].u_obj, &bufinfo, OV_BUF_WANT_WRITE | OV_BUF_RAISE_IF_ABSENT);
    buffer_slice_t s = buffer_slice(&bufinfo, args[ARG_start].u_int, args[ARG_end].u_int);
    // An empty slice is refused here, before the bus is used. The test is on the slice and not the
    // whole buffer, so a 4-byte buffer with start=2 and end=2 is rejected too.
    ov_arg_validate_length_min(s.len, 1, OV_QSTR_buffer);
    check_status(common_hal_busio_i2c_read(self, (uint16_t)args[ARG_address].u_int, s.buf, s.len));
    return ov_const_none;
}
static OV_DEFINE_CONST_FUN_OBJ_KW(busio_i2c_readfrom_into_obj, 1, busio_i2c_readfrom_into);

static ov_obj_t busio_i2c_writeto(size_t n_args, const ov_obj_t *pos_args, ov_map_t *kw_args) {
    enum { ARG_address, ARG_buffer, ARG_start, ARG_end };
    static const ov_arg_t allowed[] = {
        {OV_QSTR_address, OV_ARG_REQUIRED | OV_ARG_INT, {}},
        {OV_QSTR_buffer, OV_ARG_REQUIRED | OV_ARG_OBJ, {}},
        {OV_QSTR_start, OV_ARG_KW_ONLY | OV_ARG_INT, {.u_int = 0}},
        {OV_QSTR_end, OV_ARG_KW_ONLY | OV_ARG_INT, {.u_int = INT32_MAX}},
    };
    auto *self = locked(pos_args[0]);
    ov_arg_val_t args[OV_ARRAY_SIZE(allowed)];
    ov_arg_parse_all(n_args - 1, pos_args + 1, kw_args, OV_ARRAY_SIZE(allowed), allowed, args);
    ov_buffer_info_t bufinfo;
    ov_get_buffer(args[ARG_buffer].u_obj, &bufinfo, OV_BUF_WANT_READ | OV_BUF_RAISE_IF_ABSENT);
    buffer_slice_t s = buffer_slice(&bufinfo, args[ARG_start].u_int, args[ARG_end].u_int);
    // Unlike the read, an empty slice is let through, and the HAL is called with length 0.
    check_status(common_hal_busio_i2c_write(self, (uint16_t)args[ARG_address].u_int, s.buf, s.len));
    return ov_const_none;
}
static OV_DEFINE_CONST_FUN_OBJ_KW(busio_i2c_writeto_obj, 1, busio_i2c_writeto);

static ov_obj_t busio_i2c_writeto_then_readfrom(size_t n_args, const ov_obj_t *pos_args, ov_map_t *kw_args) {
    enum { ARG_address, ARG_out_buffer, ARG_in_buffer, ARG_out_start, ARG_out_end, ARG_in_start, ARG_in_end };
    static const ov_arg_t allowed[] = {
        {OV_QSTR_address, OV_ARG_REQUIRED | OV_ARG_INT, {}},
        {OV_QSTR_out_buffer, OV_ARG_REQUIRED | OV_ARG_OBJ, {}},
        {OV_QSTR_in_buffer, OV_ARG_REQUIRED | OV_ARG_OBJ, {}},
        {OV_QSTR_out_start, OV_ARG_KW_ONLY | OV_ARG_INT, {.u_int = 0}},
        {OV_QSTR_out_end, OV_ARG_KW_ONLY | OV_ARG_INT, {.u_int = INT32_MAX}},
        {OV_QSTR_in_start, OV_ARG_KW_ONLY | OV_ARG_INT, {.u_int = 0}},
        {OV_QSTR_in_end, OV_ARG_KW_ONLY | OV_ARG_INT, {.u_int = INT32_MAX}},
    };
    auto *self = locked(pos_args[0]);
    ov_arg_val_t args[OV_ARRAY_SIZE(allowed)];
    ov_arg_parse_all(n_args - 1, pos_args + 1, kw_args, OV_ARRAY_SIZE(allowed), allowed, args);
    ov_buffer_info_t out_info, in_info;
    ov_get_buffer(args[ARG_out_buffer].u_obj, &out_info, OV_BUF_WANT_READ | OV_BUF_RAISE_IF_ABSENT);
    // The input buffer is requested as writable, so a read-only object such as bytes is refused.
    // Both buffers are resolved before the HAL call, so a bad argument causes no bus traffic.
    ov_get_buffer(args[ARG_in_buffer].u_obj, &in_info, OV_BUF_WANT_WRITE | OV_BUF_RAISE_IF_ABSENT);
    buffer_slice_t out = buffer_slice(&out_info, args[ARG_out_start].u_int, args[ARG_out_end].u_int);
    buffer_slice_t in = buffer_slice(&in_info, args[ARG_in_start].u_int, args[ARG_in_end].u_int);
    // Only the read half must be non-empty, and the two lengths are independent: sending a 1-byte
    // register number and reading 2 bytes back gives out.len 1 and in.len 2, both passed in one
    // HAL call.
    ov_arg_validate_length_min(in.len, 1, OV_QSTR_in_buffer);
    check_status(
        common_hal_busio_i2c_write_read(self, (uint16_t)args[ARG_address].u_int, out.buf, out.len, in.buf, in.len));
    return ov_const_none;
}
static OV_DEFINE_CONST_FUN_OBJ_KW(busio_i2c_writeto_then_readfrom_obj, 1, busio_i2c_writeto_then_readfrom);

// The deinit, enter and exit entries come from the shared context header and also appear in the
// SPI table, so changing them affects both classes. __del__ maps to the same function as deinit.
static const ov_rom_map_elem_t busio_i2c_locals_table[] = {
    {OV_ROM_QSTR(OV_QSTR_deinit), OV_ROM_PTR(&busio_deinit_obj)},
    {OV_ROM_QSTR(OV_QSTR___del__), OV_ROM_PTR(&busio_deinit_obj)},
    {OV_ROM_QSTR(OV_QSTR___enter__), OV_ROM_PTR(&busio_enter_obj)},
    {OV_ROM_QSTR(OV_QSTR___exit__), OV_ROM_PTR(&busio_exit_obj)},
    {OV_ROM_QSTR(OV_QSTR_try_lock), OV_ROM_PTR(&busio_i2c_try_lock_obj)},
    {OV_ROM_QSTR(OV_QSTR_unlock), OV_ROM_PTR(&busio_i2c_unlock_obj)},
    {OV_ROM_QSTR(OV_QSTR_probe), OV_ROM_PTR(&busio_i2c_probe_obj)},
    {OV_ROM_QSTR(OV_QSTR_scan), OV_ROM_PTR(&busio_i2c_scan_obj)},
    {OV_ROM_QSTR(OV_QSTR_readfrom_into), OV_ROM_PTR(&busio_i2c_readfrom_into_obj)},
    {OV_ROM_QSTR(OV_QSTR_writeto), OV_ROM_PTR(&busio_i2c_writeto_obj)},
    {OV_ROM_QSTR(OV_QSTR_writeto_then_readfrom), OV_ROM_PTR(&busio_i2c_writeto_then_readfrom_obj)},
};
static OV_DEFINE_CONST_DICT(busio_i2c_locals_dict, busio_i2c_locals_table);

OV_DEFINE_CONST_OBJ_TYPE(busio_i2c_type, OV_QSTR_I2C, 0, make_new, busio_i2c_make_new, locals_dict,
                         (ov_obj_dict_t *)&busio_i2c_locals_dict);
