// busio.SPI: locking, configure, and write, readinto and write_readinto
// over buffer slices.  Every transfer method needs the lock.
#include "shared-bindings/busio/SPI.h"
#include "shared-bindings/busio/context.h"

#include "py/argcheck.h"
#include "py/map.h"
#include "py/objfun.h"
#include "py/objtype.h"
#include "py/runtime.h"
#include "shared-bindings/busio/buffer_slice.h"
#include "shared-bindings/microcontroller/Pin.h"

// Turns Python calls on an SPI object into common_hal_busio_spi calls. Configuration and transfers
// first pass self through locked(), then parse their arguments, so the caller has to win
// try_lock() beforehand and call unlock() when done. The transfer methods resolve buffers into
// slices, skip the HAL when there is nothing to move, and raise OSError when it returns false.
// Taking and releasing the lock and reading the frequency bypass that gate. The locals table at
// the end ties the functions and the frequency property to the type.
static ov_obj_t busio_spi_make_new(const ov_obj_type_t *, size_t n_args, size_t n_kw, const ov_obj_t *all_args) {
    // These enumerators index args and must keep the order of allowed[]; the same holds for each
    // enum and table pair below.
    enum { ARG_clock, ARG_MOSI, ARG_MISO, ARG_half_duplex };
    static const ov_arg_t allowed[] = {
        {OV_QSTR_clock, OV_ARG_REQUIRED | OV_ARG_OBJ, {}},
        {OV_QSTR_MOSI, OV_ARG_OBJ, {.u_rom_obj = OV_ROM_NONE}},
        {OV_QSTR_MISO, OV_ARG_OBJ, {.u_rom_obj = OV_ROM_NONE}},
        {OV_QSTR_half_duplex, OV_ARG_KW_ONLY | OV_ARG_BOOL, {.u_bool = false}},
    };
    ov_arg_val_t args[OV_ARRAY_SIZE(allowed)];
    ov_arg_parse_all_kw_array(n_args, n_kw, all_args, OV_ARRAY_SIZE(allowed), allowed, args);
    validate_obj_is_free_pin(args[ARG_clock].u_obj, OV_QSTR_clock);
    // MOSI and MISO may each be None, which is also their default, and the test below relies on
    // None arriving as a null pointer.
    const mcu_pin_obj_t *mosi = validate_obj_is_free_pin_or_none(args[ARG_MOSI].u_obj, OV_QSTR_MOSI);
    const mcu_pin_obj_t *miso = validate_obj_is_free_pin_or_none(args[ARG_MISO].u_obj, OV_QSTR_MISO);
    // One data line is enough, since a bus may only send or only receive. Passing just a clock
    // raises this ValueError, while a clock plus a valid MOSI pin gets past it to the device tree
    // message.
    if (mosi == nullptr && miso == nullptr) {
        ov_raise_ValueError("Must provide MISO or MOSI pin");
    }
    ov_raise_NotImplementedError_varg("Use device tree to define %q devices", OV_QSTR_SPI);
}

// Raises RuntimeError unless the HAL reports the lock as held, and otherwise returns self as the
// typed pointer the HAL calls need. It does not acquire anything itself.
static busio_spi_obj_t *locked(ov_obj_t self_in) {
    auto *self = (busio_spi_obj_t *)self_in;
    if (!common_hal_busio_spi_has_lock(self)) {
        ov_raise_RuntimeError("Function requires lock");
    }
    return self;
}

// Reports whether the lock was obtained as a bool; failure raises nothing here, so ignoring a
// False only shows up later as the RuntimeError from locked().
static ov_obj_t busio_spi_try_lock(ov_obj_t self_in) {
    return ov_obj_new_bool(common_hal_busio_spi_try_lock((busio_spi_obj_t *)self_in));
}
static OV_DEFINE_CONST_FUN_OBJ_1(busio_spi_try_lock_obj, busio_spi_try_lock);

static ov_obj_t busio_spi_unlock(ov_obj_t self_in) {
    common_hal_busio_spi_unlock((busio_spi_obj_t *)self_in);
    return ov_const_none;
}
static OV_DEFINE_CONST_FUN_OBJ_1(busio_spi_unlock_obj, busio_spi_unlock);

// An omitted setting takes its default from this table and not the value from an earlier call.
// After configure(baudrate=1000000), calling configure(polarity=1) asks for 100000 baud again, so
// callers should pass every setting they care about each time.
static ov_obj_t busio_spi_configure(size_t n_args, const ov_obj_t *pos_args, ov_map_t *kw_args) {
    enum { ARG_baudrate, ARG_polarity, ARG_phase, ARG_bits };
    static const ov_arg_t allowed[] = {
        {OV_QSTR_baudrate, OV_ARG_KW_ONLY | OV_ARG_INT, {.u_int = 100000}},
        {OV_QSTR_polarity, OV_ARG_KW_ONLY | OV_ARG_INT, {.u_int = 0}},
        {OV_QSTR_phase, OV_ARG_KW_ONLY | OV_ARG_INT, {.u_int = 0}},
        {OV_QSTR_bits, OV_ARG_KW_ONLY | OV_ARG_INT, {.u_int = 8}},
    };
    auto *self = locked(pos_args[0]);
    ov_arg_val_t args[OV_ARRAY_SIZE(allowed)];
    ov_arg_parse_all(n_args - 1, pos_args + 1, kw_args, OV_ARRAY_SIZE(allowed), allowed, args);
    // The three range checks run before the HAL call, so a rejected value leaves the current
    // configuration as it was. The limits are inclusive: polarity and phase are 0 or 1, and bits
    // is 8 or 9. They also ensure that the narrowing to uint8_t loses nothing.
    uint8_t polarity = (uint8_t)ov_arg_validate_int_range(args[ARG_polarity].u_int, 0, 1, OV_QSTR_polarity);
    uint8_t phase = (uint8_t)ov_arg_validate_int_range(args[ARG_phase].u_int, 0, 1, OV_QSTR_phase);
    uint8_t bits = (uint8_t)ov_arg_validate_int_range(args[ARG_bits].u_int, 8, 9, OV_QSTR_bits);
    common_hal_busio_spi_configure(self, (uint32_t)args[ARG_baudrate].u_int, polarity, phase, bits);
    return ov_const_none;
}
static OV_DEFINE_CONST_FUN_OBJ_KW(busio_spi_configure_obj, 1, busio_spi_configure);

static ov_obj_t busio_spi_write(size_t n_args, const ov_obj_t *pos_args, ov_map_t *kw_args) {
    enum { ARG_buffer, ARG_start, ARG_end };
    static const ov_arg_t allowed[] = {
        {OV_QSTR_buffer, OV_ARG_REQUIRED | OV_ARG_OBJ, {}},
        {OV_QSTR_start, OV_ARG_KW_ONLY | OV_ARG_INT, {.u_int = 0}},
        {OV_QSTR_end, OV_ARG_KW_ONLY | OV_ARG_INT, {.u_int = INT32_MAX}},
    };
    auto *self = locked(pos_args[0]);
    ov_arg_val_t args[OV_ARRAY_SIZE(allowed)];
    // Drops self from the count and the pointer so that the first remaining positional argument
    // lines up with buffer.
    ov_arg_parse_all(n_args - 1, pos_args + 1, kw_args, OV_ARRAY_SIZE(allowed), allowed, args);
    ov_buffer_info_t bufinfo;
    ov_get_buffer(args[ARG_buffer].u_obj, &bufinfo, OV_BUF_WANT_READ | OV_BUF_RAISE_IF_ABSENT);
    buffer_slice_t s = buffer_slice(&bufinfo, args[ARG_start].u_int, args[ARG_end].u_int);
    // The length test comes first and short-circuits, so an empty slice succeeds without calling
    // the HAL. For a non-empty one, a false return is raised as OSError 5; the HAL gives only a
    // bool, so no finer cause is available.
    if (s.len > 0 && !common_hal_busio_spi_write(self, s.buf, s.len)) {
        ov_raise_OSError(5);
    }
    return ov_const_none;
}
static OV_DEFINE_CONST_FUN_OBJ_KW(busio_spi_write_obj, 1, busio_spi_write);

// SPI shifts data out while it shifts data in, so a read also needs something to send. write_value
// supplies that byte and is 0 unless given.
static ov_obj_t busio_spi_readinto(size_t n_args, const ov_obj_t *pos_args, ov_map_t *kw_args) {
    enum { ARG_buffer, ARG_start, ARG_end, ARG_write_value };
    static const ov_arg_t allowed[] = {
        {OV_QSTR_buffer, OV_ARG_REQUIRED | OV_ARG_OBJ, {}},
        {OV_QSTR_start, OV_ARG_KW_ONLY | OV_ARG_INT, {.u_int = 0}},
        {OV_QSTR_end, OV_ARG_KW_ONLY | OV_ARG_INT, {.u_int = INT32_MAX}},
        {OV_QSTR_write_value, OV_ARG_KW_ONLY | OV_ARG_INT, {.u_int = 0}},
    };
    auto *self = locked(pos_args[0]);
    ov_arg_val_t args[OV_ARRAY_SIZE(allowed)];
    ov_arg_parse_all(n_args - 1, pos_args + 1, kw_args, OV_ARRAY_SIZE(allowed), allowed, args);
    ov_buffer_info_t bufinfo;
    // Write access is requested because received data is stored directly in the caller's buffer,
    // so a bytes object is refused and a bytearray is accepted.
    ov_get_buffer(args[ARG_buffer].u_obj, &bufinfo, OV_BUF_WANT_WRITE | OV_BUF_RAISE_IF_ABSENT);
    buffer_slice_t s = buffer_slice(&bufinfo, args[ARG_start].u_int, args[ARG_end].u_int);
    // As in the write method, an empty slice returns None without touching the bus.
    if (s.len > 0 && !common_hal_busio_spi_read(self, s.buf, s.len, (uint8_t)args[ARG_write_value].u_int)) {
        ov_raise_OSError(5);
    }
    return ov_const_none;
}
static OV_DEFINE_CONST_FUN_OBJ_KW(busio_spi_readinto_obj, 1, busio_spi_readinto);

static ov_obj_t busio_spi_write_readinto(size_t n_args, const ov_obj_t *pos_args, ov_map_t *kw_args) {
    enum { ARG_out_buffer, ARG_in_buffer, ARG_out_start, ARG_out_end, ARG_in_start, ARG_in_end };
    static const ov_arg_t allowed[] = {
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
    ov_get_buffer(args[ARG_in_buffer].u_obj, &in_info, OV_BUF_WANT_WRITE | OV_BUF_RAISE_IF_ABSENT);
    buffer_slice_t out = buffer_slice(&out_info, args[ARG_out_start].u_int, args[ARG_out_end].u_int);
    buffer_slice_t in = buffer_slice(&in_info, args[ARG_in_start].u_int, args[ARG_in_end].u_int);
    // The transfer takes a single length for both directions, so unequal slices would overrun the
    // shorter one. Slices are compared, not whole buffers: a 4-byte out_buffer with an 8-byte
    // in_buffer is refused by default but accepted with in_end=4.
    if (out.len != in.len) {
        ov_raise_ValueError("buffer slices must be of equal length");
    }
    // out.len stands for both lengths from here on, and two empty slices count as success.
    if (out.len > 0 && !common_hal_busio_spi_transfer(self, out.buf, in.buf, out.len)) {
        ov_raise_OSError(5);
    }
    return ov_const_none;
}
static OV_DEFINE_CONST_FUN_OBJ_KW(busio_spi_write_readinto_obj, 1, busio_spi_write_readinto);

// Needs no lock, so the frequency can be read while the bus is unlocked. The value goes through
// the unsigned constructor, which keeps large results from turning negative.
static ov_obj_t busio_spi_get_frequency(ov_obj_t self_in) {
    return ov_obj_new_int_from_uint(common_hal_busio_spi_get_frequency((busio_spi_obj_t *)self_in));
}
static OV_DEFINE_CONST_FUN_OBJ_1(busio_spi_get_frequency_obj, busio_spi_get_frequency);
// The slots are getter, setter and deleter. Only the getter is filled, so the attribute is
// read-only from Python, and the rate is changed through configure().
static const ov_obj_property_t busio_spi_frequency_obj = {
    {&ov_type_property}, {OV_ROM_PTR(&busio_spi_get_frequency_obj), OV_ROM_NONE, OV_ROM_NONE}};

// frequency is the one entry that is a property object and not a function, which is why the type
// below carries the descriptor flag.
static const ov_rom_map_elem_t busio_spi_locals_table[] = {
    {OV_ROM_QSTR(OV_QSTR_deinit), OV_ROM_PTR(&busio_deinit_obj)},
    {OV_ROM_QSTR(OV_QSTR___del__), OV_ROM_PTR(&busio_deinit_obj)},
    {OV_ROM_QSTR(OV_QSTR___enter__), OV_ROM_PTR(&busio_enter_obj)},
    {OV_ROM_QSTR(OV_QSTR___exit__), OV_ROM_PTR(&busio_exit_obj)},
    {OV_ROM_QSTR(OV_QSTR_try_lock), OV_ROM_PTR(&busio_spi_try_lock_obj)},
    {OV_ROM_QSTR(OV_QSTR_unlock), OV_ROM_PTR(&busio_spi_unlock_obj)},
    {OV_ROM_QSTR(OV_QSTR_configure), OV_ROM_PTR(&busio_spi_configure_obj)},
    {OV_ROM_QSTR(OV_QSTR_write), OV_ROM_PTR(&busio_spi_write_obj)},
    {OV_ROM_QSTR(OV_QSTR_readinto), OV_ROM_PTR(&busio_spi_readinto_obj)},
    {OV_ROM_QSTR(OV_QSTR_write_readinto), OV_ROM_PTR(&busio_spi_write_readinto_obj)},
    {OV_ROM_QSTR(OV_QSTR_frequency), OV_ROM_PTR(&busio_spi_frequency_obj)},
};
static OV_DEFINE_CONST_DICT(busio_spi_locals_dict, busio_spi_locals_table);

// OV_TYPEBIT_HAS_DESCRIPTORS tells attribute lookup that the locals hold a descriptor; keep it for
// as long as frequency is a property. The I2C type has none and passes 0.
OV_DEFINE_CONST_OBJ_TYPE(busio_spi_type, OV_QSTR_SPI, OV_TYPEBIT_HAS_DESCRIPTORS, make_new, busio_spi_make_new,
                         locals_dict, (ov_obj_dict_t *)&busio_spi_locals_dict);
