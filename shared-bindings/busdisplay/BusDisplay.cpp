// busdisplay.BusDisplay: argument checks (frame rates 1 to 1000, whole
// init-sequence entries, the native depths the renderer packs), the slot,
// and the display's methods and properties.
#include "shared-bindings/busdisplay/BusDisplay.h"

#include "py/argcheck.h"
#include "py/map.h"
#include "py/nlr.h"
#include "py/objfun.h"
#include "py/objtype.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "shared-bindings/displayio/Group.h"
#include "shared-bindings/microcontroller/Pin.h"
#include "shared-module/busdisplay/init_sequence.h"
#include "shared-module/displayio/__init__.h"

// Presents a display driven over a bus as a scriptable object. The constructor parses its
// keywords, checks and narrows each value, takes a display slot, and builds the display in that
// slot under an exception guard so that a failed build gives the slot back. The returned object
// points into the slot, and the methods and property accessors that use the display get back to it
// through native(). They convert between script values and C values, raise on bad input, and leave
// the display work to the common_hal_busdisplay functions. The macros wrap each accessor in
// function and property objects, which the table at the end binds to their script names.
static uint8_t validate_depth(ov_int_t depth) {
    switch (depth) {
        case 1:
        case 2:
        case 4:
        case 8:
        case 16:
        case 24:
        case 32: return (uint8_t)depth;
        default: ov_arg_error_invalid(OV_QSTR_color_depth);
    }
}

// Every argument is checked before a slot is taken, so an error raised by a check leaves nothing
// to undo. Only the build itself needs the guard further down.
static ov_obj_t busdisplay_busdisplay_make_new(const ov_obj_type_t *, size_t n_args, size_t n_kw,
                                               const ov_obj_t *all_args) {
    // These values index both allowed and args, so their order must match the table below entry
    // for entry. An entry added to only one of the two would shift every argument after it.
    enum {
        ARG_display_bus,
        ARG_init_sequence,
        ARG_width,
        ARG_height,
        ARG_colstart,
        ARG_rowstart,
        ARG_rotation,
        ARG_color_depth,
        ARG_grayscale,
        ARG_pixels_in_byte_share_row,
        ARG_bytes_per_cell,
        ARG_reverse_pixels_in_byte,
        ARG_reverse_bytes_in_word,
        ARG_set_column_command,
        ARG_set_row_command,
        ARG_write_ram_command,
        ARG_backlight_pin,
        ARG_brightness_command,
        ARG_brightness,
        ARG_single_byte_bounds,
        ARG_data_as_commands,
        ARG_auto_refresh,
        ARG_native_frames_per_second,
        ARG_backlight_on_high,
        ARG_SH1107_addressing,
        ARG_backlight_pwm_frequency,
    };
    // Only the bus and the init sequence may be given by position; everything from width on is
    // keyword-only. Brightness defaults to OV_NO_OBJECT, which lets the code below tell an omitted
    // argument from one that was passed.
    static const ov_arg_t allowed[] = {
        {OV_QSTR_display_bus, OV_ARG_REQUIRED | OV_ARG_OBJ, {}},
        {OV_QSTR_init_sequence, OV_ARG_REQUIRED | OV_ARG_OBJ, {}},
        {OV_QSTR_width, OV_ARG_REQUIRED | OV_ARG_KW_ONLY | OV_ARG_INT, {}},
        {OV_QSTR_height, OV_ARG_REQUIRED | OV_ARG_KW_ONLY | OV_ARG_INT, {}},
        {OV_QSTR_colstart, OV_ARG_KW_ONLY | OV_ARG_INT, {.u_int = 0}},
        {OV_QSTR_rowstart, OV_ARG_KW_ONLY | OV_ARG_INT, {.u_int = 0}},
        {OV_QSTR_rotation, OV_ARG_KW_ONLY | OV_ARG_INT, {.u_int = 0}},
        {OV_QSTR_color_depth, OV_ARG_KW_ONLY | OV_ARG_INT, {.u_int = 16}},
        {OV_QSTR_grayscale, OV_ARG_KW_ONLY | OV_ARG_BOOL, {.u_bool = false}},
        {OV_QSTR_pixels_in_byte_share_row, OV_ARG_KW_ONLY | OV_ARG_BOOL, {.u_bool = true}},
        {OV_QSTR_bytes_per_cell, OV_ARG_KW_ONLY | OV_ARG_INT, {.u_int = 1}},
        {OV_QSTR_reverse_pixels_in_byte, OV_ARG_KW_ONLY | OV_ARG_BOOL, {.u_bool = false}},
        {OV_QSTR_reverse_bytes_in_word, OV_ARG_KW_ONLY | OV_ARG_BOOL, {.u_bool = true}},
        {OV_QSTR_set_column_command, OV_ARG_KW_ONLY | OV_ARG_INT, {.u_int = 0x2A}},
        {OV_QSTR_set_row_command, OV_ARG_KW_ONLY | OV_ARG_INT, {.u_int = 0x2B}},
        {OV_QSTR_write_ram_command, OV_ARG_KW_ONLY | OV_ARG_INT, {.u_int = 0x2C}},
        {OV_QSTR_backlight_pin, OV_ARG_KW_ONLY | OV_ARG_OBJ, {.u_rom_obj = OV_ROM_NONE}},
        {OV_QSTR_brightness_command, OV_ARG_KW_ONLY | OV_ARG_INT, {.u_int = DISPLAYIO_NO_COMMAND}},
        {OV_QSTR_brightness, OV_ARG_KW_ONLY | OV_ARG_OBJ, {.u_obj = OV_NO_OBJECT}},
        {OV_QSTR_single_byte_bounds, OV_ARG_KW_ONLY | OV_ARG_BOOL, {.u_bool = false}},
        {OV_QSTR_data_as_commands, OV_ARG_KW_ONLY | OV_ARG_BOOL, {.u_bool = false}},
        {OV_QSTR_auto_refresh, OV_ARG_KW_ONLY | OV_ARG_BOOL, {.u_bool = true}},
        {OV_QSTR_native_frames_per_second, OV_ARG_KW_ONLY | OV_ARG_INT, {.u_int = 60}},
        {OV_QSTR_backlight_on_high, OV_ARG_KW_ONLY | OV_ARG_BOOL, {.u_bool = true}},
        {OV_QSTR_SH1107_addressing, OV_ARG_KW_ONLY | OV_ARG_BOOL, {.u_bool = false}},
        {OV_QSTR_backlight_pwm_frequency, OV_ARG_KW_ONLY | OV_ARG_INT, {.u_int = 50000}},
    };
    ov_arg_val_t args[OV_ARRAY_SIZE(allowed)];
    ov_arg_parse_all_kw_array(n_args, n_kw, all_args, OV_ARRAY_SIZE(allowed), allowed, args);

    ov_obj_t bus = args[ARG_display_bus].u_obj;
    const displayio_display_bus_ops_t *ops = displayio_display_bus_ops_for(bus);
    ov_buffer_info_t sequence;
    // An object that offers no readable buffer raises here, so sequence is filled in whenever the
    // next line runs.
    ov_get_buffer(args[ARG_init_sequence].u_obj, &sequence, OV_BUF_WANT_READ | OV_BUF_RAISE_IF_ABSENT);
    if (!busdisplay_init_sequence_valid((const uint8_t *)sequence.buf, sequence.len)) {
        ov_arg_error_invalid(OV_QSTR_init_sequence);
    }
    // The range check comes before the cast, so the narrowing can't change the value. The same
    // pattern is used for the sizes, offsets and commands below.
    uint16_t width = (uint16_t)ov_arg_validate_int_range(args[ARG_width].u_int, 1, 32767, OV_QSTR_width);
    uint16_t height = (uint16_t)ov_arg_validate_int_range(args[ARG_height].u_int, 1, 32767, OV_QSTR_height);
    int16_t colstart = (int16_t)ov_arg_validate_int_range(args[ARG_colstart].u_int, -32768, 32767, OV_QSTR_colstart);
    int16_t rowstart = (int16_t)ov_arg_validate_int_range(args[ARG_rowstart].u_int, -32768, 32767, OV_QSTR_rowstart);
    ov_int_t rotation = args[ARG_rotation].u_int;
    // The remainder keeps the sign of the dividend, so negative and larger multiples pass too: -90
    // and 450 both leave 0, while 45 leaves 45 and is refused.
    if (rotation % 90 != 0) {
        ov_raise_ValueError("Display rotation must be in 90 degree increments");
    }
    uint8_t depth = validate_depth(args[ARG_color_depth].u_int);
    bool sh1107 = args[ARG_SH1107_addressing].u_bool;
    // The default depth is 16, so a script that turns on SH1107_addressing must also pass
    // color_depth=1 or it ends up here.
    if (sh1107 && depth != 1) {
        ov_raise_ValueError_varg("%q must be 1 when %q is True", OV_QSTR_color_depth, OV_QSTR_SH1107_addressing);
    }
    uint8_t bytes_per_cell =
        (uint8_t)ov_arg_validate_int_range(args[ARG_bytes_per_cell].u_int, 1, 255, OV_QSTR_bytes_per_cell);
    uint8_t column_command =
        (uint8_t)ov_arg_validate_int_range(args[ARG_set_column_command].u_int, 0, 255, OV_QSTR_set_column_command);
    uint8_t row_command =
        (uint8_t)ov_arg_validate_int_range(args[ARG_set_row_command].u_int, 0, 255, OV_QSTR_set_row_command);
    uint8_t write_ram_command =
        (uint8_t)ov_arg_validate_int_range(args[ARG_write_ram_command].u_int, 0, 255, OV_QSTR_write_ram_command);
    // The upper bound is the no-command marker itself, so leaving the argument out passes the
    // check. It is held in 16 bits, unlike the other commands, which are limited to one byte.
    uint16_t brightness_command = (uint16_t)ov_arg_validate_int_range(args[ARG_brightness_command].u_int, 0,
                                                                      DISPLAYIO_NO_COMMAND, OV_QSTR_brightness_command);
    // An omitted brightness means full brightness. An explicit None is not the same as leaving it
    // out: it goes on to the float check.
    float brightness = 1.0f;
    if (args[ARG_brightness].u_obj != OV_NO_OBJECT) {
        brightness = (float)ov_arg_validate_obj_float_range(args[ARG_brightness].u_obj, 0, 1, OV_QSTR_brightness);
    }
    uint16_t fps = (uint16_t)ov_arg_validate_int_range(args[ARG_native_frames_per_second].u_int, 1, 1000,
                                                       OV_QSTR_native_frames_per_second);
    const mcu_pin_obj_t *backlight =
        validate_obj_is_free_pin_or_none(args[ARG_backlight_pin].u_obj, OV_QSTR_backlight_pin);

    // Taken only after all the checks above, because an exception raised between this line and the
    // guard would leave the slot occupied.
    primary_display_t *slot = allocate_display_or_raise();
    busdisplay_busdisplay_obj_t *self = &slot->display;
    nlr_buf_t nlr;
    // nlr_push returns 0 when the guard is set up. If the build raises, control comes back to this
    // point with a nonzero result and takes the else branch.
    if (nlr_push(&nlr) == 0) {
        common_hal_busdisplay_busdisplay_construct(
            self, bus, ops, width, height, colstart, rowstart, (int32_t)rotation, depth, args[ARG_grayscale].u_bool,
            args[ARG_pixels_in_byte_share_row].u_bool, bytes_per_cell, args[ARG_reverse_pixels_in_byte].u_bool,
            args[ARG_reverse_bytes_in_word].u_bool, column_command, row_command, write_ram_command,
            (const uint8_t *)sequence.buf, sequence.len, backlight, brightness_command, brightness,
            args[ARG_single_byte_bounds].u_bool, args[ARG_data_as_commands].u_bool, args[ARG_auto_refresh].u_bool, fps,
            args[ARG_backlight_on_high].u_bool, sh1107);
        // The guard lives in this stack frame, so it has to be unlinked on the success path before
        // the function returns.
        nlr_pop();
    } else {
        // Gives the slot back first, then raises the same exception again, so the script sees the
        // original error. nlr_jump does not return, so the lines below run only for a display that
        // was built.
        displayio_free_display(slot);
        nlr_jump(nlr.ret_val);
    }
    // The type is what makes the slot's memory usable as a script object. It is set here after a
    // successful build and before the pointer is handed out.
    self->base.type = &busdisplay_busdisplay_type;
    common_hal_displayio_auto_primary_display();
    return ov_obj_from_ptr(self);
}

// Precondition: self_in is a BusDisplay object. Nothing here tests its type.
static busdisplay_busdisplay_obj_t *native(ov_obj_t self_in) {
    return ov_obj_to_ptr<busdisplay_busdisplay_obj_t>(self_in);
}

// Raises whatever it is given and never looks at the display; the message names the property to
// use instead.
static ov_obj_t busdisplay_busdisplay_show(ov_obj_t, ov_obj_t) {
    ov_raise_AttributeError(".show(x) removed. Use .root_group = x");
}
static OV_DEFINE_CONST_FUN_OBJ_2(busdisplay_busdisplay_show_obj, busdisplay_busdisplay_show);

// Turns the two frame rates into times in whole milliseconds, with -1 standing for a rate that was
// not given, and returns the result of the refresh as a bool.
static ov_obj_t busdisplay_busdisplay_refresh(size_t n_args, const ov_obj_t *pos_args, ov_map_t *kw_args) {
    enum { ARG_target_frames_per_second, ARG_minimum_frames_per_second };
    static const ov_arg_t allowed[] = {
        {OV_QSTR_target_frames_per_second, OV_ARG_KW_ONLY | OV_ARG_OBJ, {.u_rom_obj = OV_ROM_NONE}},
        {OV_QSTR_minimum_frames_per_second, OV_ARG_KW_ONLY | OV_ARG_INT, {.u_int = 0}},
    };
    busdisplay_busdisplay_obj_t *self = native(pos_args[0]);
    ov_arg_val_t args[OV_ARRAY_SIZE(allowed)];
    // The first positional argument is self, already unwrapped above, so parsing starts one past
    // it and counts one fewer.
    ov_arg_parse_all(n_args - 1, pos_args + 1, kw_args, OV_ARRAY_SIZE(allowed), allowed, args);
    int32_t target_ms = -1;
    // None is a legal value for the target, so it is parsed as an object and converted to an
    // integer only once None is ruled out.
    if (args[ARG_target_frames_per_second].u_obj != ov_const_none) {
        ov_int_t fps = ov_arg_validate_int_range(ov_obj_get_int(args[ARG_target_frames_per_second].u_obj), 1, 1000,
                                                 OV_QSTR_target_frames_per_second);
        // Integer division rounds down: 60 frames per second gives 16 ms. The limit of 1000 keeps
        // the result at 1 ms or more, and the lower limit of 1 rules out division by zero.
        target_ms = (int32_t)(1000 / fps);
    }
    int32_t maximum_ms = -1;
    ov_int_t minimum = args[ARG_minimum_frames_per_second].u_int;
    // Zero, the default, and negative values leave maximum_ms at -1 instead of raising. A positive
    // rate is converted like the target, so 30 gives 33 ms.
    if (minimum > 0) {
        minimum = ov_arg_validate_int_max(minimum, 1000, OV_QSTR_minimum_frames_per_second);
        maximum_ms = (int32_t)(1000 / minimum);
    }
    return ov_obj_new_bool(common_hal_busdisplay_busdisplay_refresh(self, target_ms, maximum_ms));
}
static OV_DEFINE_CONST_FUN_OBJ_KW(busdisplay_busdisplay_refresh_obj, 1, busdisplay_busdisplay_refresh);

// Fills the caller's writable buffer with one row of pixels and returns that same buffer object,
// not a copy. The depth, the buffer size and the row are all checked before anything is written.
static ov_obj_t busdisplay_busdisplay_fill_row(size_t n_args, const ov_obj_t *pos_args, ov_map_t *kw_args) {
    enum { ARG_y, ARG_buffer };
    static const ov_arg_t allowed[] = {
        {OV_QSTR_y, OV_ARG_REQUIRED | OV_ARG_INT, {}},
        {OV_QSTR_buffer, OV_ARG_REQUIRED | OV_ARG_OBJ, {}},
    };
    busdisplay_busdisplay_obj_t *self = native(pos_args[0]);
    ov_arg_val_t args[OV_ARRAY_SIZE(allowed)];
    ov_arg_parse_all(n_args - 1, pos_args + 1, kw_args, OV_ARRAY_SIZE(allowed), allowed, args);
    if (self->core.colorspace.depth != 16) {
        ov_raise_ValueError("Display must have a 16 bit colorspace.");
    }
    ov_buffer_info_t info;
    ov_get_buffer(args[ARG_buffer].u_obj, &info, OV_BUF_WANT_WRITE | OV_BUF_RAISE_IF_ABSENT);
    uint16_t width = common_hal_busdisplay_busdisplay_get_width(self);
    // At 16 bits a pixel, two pixels share a 32-bit word, and an odd last pixel still needs a
    // whole word. A width of 5 takes 2 + 1 = 3 words, or 12 bytes, although the pixels alone fill
    // only 10. The size must be counted in words because the row is written through a uint32_t
    // pointer.
    if (info.len < 4u * (width / 2u + (width % 2u))) {
        ov_raise_ValueError("Buffer too small");
    }
    uint16_t height = common_hal_busdisplay_busdisplay_get_height(self);
    // Rows count from 0, so the last one accepted is height - 1. The height is read from the
    // display at each call rather than remembered.
    uint16_t y = (uint16_t)ov_arg_validate_int_range(args[ARG_y].u_int, 0, height - 1, OV_QSTR_y);
    common_hal_busdisplay_busdisplay_fill_row(self, y, (uint32_t *)info.buf);
    return args[ARG_buffer].u_obj;
}
static OV_DEFINE_CONST_FUN_OBJ_KW(busdisplay_busdisplay_fill_row_obj, 1, busdisplay_busdisplay_fill_row);

// The function name is pasted together from the property name, so the accessor must be called
// busdisplay_busdisplay_get_ plus that name and be defined above the line that uses the macro. The
// setter macro works the same way with set_.
#define BUSDISPLAY_GETTER(name) \
    static OV_DEFINE_CONST_FUN_OBJ_1(busdisplay_busdisplay_get_##name##_obj, busdisplay_busdisplay_get_##name)
#define BUSDISPLAY_SETTER(name) \
    static OV_DEFINE_CONST_FUN_OBJ_2(busdisplay_busdisplay_set_##name##_obj, busdisplay_busdisplay_set_##name)
// The three slots are getter, setter and deleter. The getter object is found by name, so
// BUSDISPLAY_GETTER must come first; the setter is passed in whole, so that a read-only property
// can give OV_ROM_NONE. The deleter slot is empty for every property built here.
#define BUSDISPLAY_PROPERTY(name, setter)                                 \
    static const ov_obj_property_t busdisplay_busdisplay_##name##_obj = { \
        {&ov_type_property}, {OV_ROM_PTR(&busdisplay_busdisplay_get_##name##_obj), setter, OV_ROM_NONE}}

static ov_obj_t busdisplay_busdisplay_get_auto_refresh(ov_obj_t self_in) {
    return ov_obj_new_bool(common_hal_busdisplay_busdisplay_get_auto_refresh(native(self_in)));
}
BUSDISPLAY_GETTER(auto_refresh);
// Takes any object and uses its truth value, so 0 and None turn auto refresh off just as False
// does.
static ov_obj_t busdisplay_busdisplay_set_auto_refresh(ov_obj_t self_in, ov_obj_t value) {
    common_hal_busdisplay_busdisplay_set_auto_refresh(native(self_in), ov_obj_is_true(value));
    return ov_const_none;
}
BUSDISPLAY_SETTER(auto_refresh);
BUSDISPLAY_PROPERTY(auto_refresh, OV_ROM_PTR(&busdisplay_busdisplay_set_auto_refresh_obj));

static ov_obj_t busdisplay_busdisplay_get_brightness(ov_obj_t self_in) {
    float brightness = common_hal_busdisplay_busdisplay_get_brightness(native(self_in));
    // A negative brightness is the signal that this display has no adjustable brightness. It
    // becomes an exception here, so a script never sees the negative number.
    if (brightness < 0) {
        ov_raise_RuntimeError("Brightness not adjustable");
    }
    return ov_obj_new_float(brightness);
}
BUSDISPLAY_GETTER(brightness);
// The range is checked first, so a value outside 0 to 1 raises the argument error even on a
// display whose brightness can't be changed. A false result from the call below means the change
// was not possible.
static ov_obj_t busdisplay_busdisplay_set_brightness(ov_obj_t self_in, ov_obj_t value) {
    float brightness = (float)ov_arg_validate_obj_float_range(value, 0, 1, OV_QSTR_brightness);
    if (!common_hal_busdisplay_busdisplay_set_brightness(native(self_in), brightness)) {
        ov_raise_RuntimeError("Brightness not adjustable");
    }
    return ov_const_none;
}
BUSDISPLAY_SETTER(brightness);
BUSDISPLAY_PROPERTY(brightness, OV_ROM_PTR(&busdisplay_busdisplay_set_brightness_obj));

static ov_obj_t busdisplay_busdisplay_get_width(ov_obj_t self_in) {
    return ov_obj_new_int(common_hal_busdisplay_busdisplay_get_width(native(self_in)));
}
BUSDISPLAY_GETTER(width);
BUSDISPLAY_PROPERTY(width, OV_ROM_NONE);

static ov_obj_t busdisplay_busdisplay_get_height(ov_obj_t self_in) {
    return ov_obj_new_int(common_hal_busdisplay_busdisplay_get_height(native(self_in)));
}
BUSDISPLAY_GETTER(height);
BUSDISPLAY_PROPERTY(height, OV_ROM_NONE);

static ov_obj_t busdisplay_busdisplay_get_rotation(ov_obj_t self_in) {
    return ov_obj_new_int(common_hal_busdisplay_busdisplay_get_rotation(native(self_in)));
}
BUSDISPLAY_GETTER(rotation);
static ov_obj_t busdisplay_busdisplay_set_rotation(ov_obj_t self_in, ov_obj_t value) {
    // The range check bounds the value before it is narrowed to int32_t, so the cast can't alter
    // it.
    ov_int_t rotation = ov_arg_validate_int_range(ov_obj_get_int(value), -32768, 32767, OV_QSTR_rotation);
    common_hal_busdisplay_busdisplay_set_rotation(native(self_in), (int32_t)rotation);
    return ov_const_none;
}
BUSDISPLAY_SETTER(rotation);
BUSDISPLAY_PROPERTY(rotation, OV_ROM_PTR(&busdisplay_busdisplay_set_rotation_obj));

static ov_obj_t busdisplay_busdisplay_get_bus(ov_obj_t self_in) {
    return common_hal_busdisplay_busdisplay_get_bus(native(self_in));
}
BUSDISPLAY_GETTER(bus);
BUSDISPLAY_PROPERTY(bus, OV_ROM_NONE);

static ov_obj_t busdisplay_busdisplay_get_root_group(ov_obj_t self_in) {
    displayio_group_t *root = common_hal_busdisplay_busdisplay_get_root_group(native(self_in));
    // A display without a root group holds a null pointer, which the script sees as None. The
    // setter below makes the opposite conversion.
    return root == nullptr ? ov_const_none : ov_obj_from_ptr(root);
}
BUSDISPLAY_GETTER(root_group);
static ov_obj_t busdisplay_busdisplay_set_root_group(ov_obj_t self_in, ov_obj_t value) {
    // None becomes a null root, which is how a script asks for no group at all. Any other value
    // has to go through native_group before it is used.
    displayio_group_t *root = value == ov_const_none ? nullptr : native_group(value);
    // A false result means the group was not accepted as the root, and it is reported as a
    // ValueError rather than ignored.
    if (!common_hal_busdisplay_busdisplay_set_root_group(native(self_in), root)) {
        ov_raise_ValueError("Group already used");
    }
    return ov_const_none;
}
BUSDISPLAY_SETTER(root_group);
BUSDISPLAY_PROPERTY(root_group, OV_ROM_PTR(&busdisplay_busdisplay_set_root_group_obj));

// Methods and properties share this one table, and a script can reach only what is listed here. A
// new accessor therefore needs its macros above and also an entry in this table.
static const ov_rom_map_elem_t busdisplay_busdisplay_locals_table[] = {
    {OV_ROM_QSTR(OV_QSTR_show), OV_ROM_PTR(&busdisplay_busdisplay_show_obj)},
    {OV_ROM_QSTR(OV_QSTR_refresh), OV_ROM_PTR(&busdisplay_busdisplay_refresh_obj)},
    {OV_ROM_QSTR(OV_QSTR_fill_row), OV_ROM_PTR(&busdisplay_busdisplay_fill_row_obj)},
    {OV_ROM_QSTR(OV_QSTR_auto_refresh), OV_ROM_PTR(&busdisplay_busdisplay_auto_refresh_obj)},
    {OV_ROM_QSTR(OV_QSTR_brightness), OV_ROM_PTR(&busdisplay_busdisplay_brightness_obj)},
    {OV_ROM_QSTR(OV_QSTR_width), OV_ROM_PTR(&busdisplay_busdisplay_width_obj)},
    {OV_ROM_QSTR(OV_QSTR_height), OV_ROM_PTR(&busdisplay_busdisplay_height_obj)},
    {OV_ROM_QSTR(OV_QSTR_rotation), OV_ROM_PTR(&busdisplay_busdisplay_rotation_obj)},
    {OV_ROM_QSTR(OV_QSTR_bus), OV_ROM_PTR(&busdisplay_busdisplay_bus_obj)},
    {OV_ROM_QSTR(OV_QSTR_root_group), OV_ROM_PTR(&busdisplay_busdisplay_root_group_obj)},
};
static OV_DEFINE_CONST_DICT(busdisplay_busdisplay_locals_dict, busdisplay_busdisplay_locals_table);

// The descriptor flag goes with the property objects in the locals table: it marks the type as
// having attributes that are read and written through accessors, so reading width calls its getter
// instead of yielding the property object.
OV_DEFINE_CONST_OBJ_TYPE(busdisplay_busdisplay_type, OV_QSTR_BusDisplay, OV_TYPEBIT_HAS_DESCRIPTORS, make_new,
                         busdisplay_busdisplay_make_new, locals_dict,
                         (ov_obj_dict_t *)&busdisplay_busdisplay_locals_dict);
