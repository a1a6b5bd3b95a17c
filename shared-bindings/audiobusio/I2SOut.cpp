// audiobusio.I2SOut: the pins are checked, but on this board the object
// comes from board.I2SOUT() (the device tree names the controller's pins).
#include "ports/zephyr-tw/common-hal/audiobusio/I2SOut.h"

#include "py/argcheck.h"
#include "py/map.h"
#include "py/objfun.h"
#include "py/objtype.h"
#include "py/runtime.h"
#include "shared-bindings/microcontroller/Pin.h"
#include "shared-bindings/util/hardware_object.h"

// Exposes I2S output to Python as a thin layer over the common-hal functions. The constructor
// checks its pins and then raises, so the objects these methods work on come from elsewhere.
// Playback calls and property reads go through checked, which raises once the object has been
// deinitialised, before the hardware layer is reached. Only deinit, and __exit__ through it, skips
// that check, so a `with` block may end on an object that was already released.
static audiobusio_i2sout_obj_t *checked(ov_obj_t self_in) {
    auto *self = ov_obj_to_ptr<audiobusio_i2sout_obj_t>(self_in);
    if (common_hal_audiobusio_i2sout_deinited(self)) {
        raise_deinited_error();
    }
    return self;
}

static ov_obj_t audiobusio_i2sout_make_new(const ov_obj_type_t *, size_t n_args, size_t n_kw,
                                           const ov_obj_t *all_args) {
    // The order must match the rows of allowed, because the parsed values are looked up by these
    // indexes.
    enum { ARG_bit_clock, ARG_word_select, ARG_data, ARG_main_clock, ARG_left_justified };
    static const ov_arg_t allowed[] = {
        {OV_QSTR_bit_clock, OV_ARG_REQUIRED | OV_ARG_OBJ, {}},
        {OV_QSTR_word_select, OV_ARG_REQUIRED | OV_ARG_OBJ, {}},
        {OV_QSTR_data, OV_ARG_REQUIRED | OV_ARG_OBJ, {}},
        {OV_QSTR_main_clock, OV_ARG_KW_ONLY | OV_ARG_OBJ, {.u_rom_obj = OV_ROM_NONE}},
        {OV_QSTR_left_justified, OV_ARG_KW_ONLY | OV_ARG_BOOL, {.u_bool = false}},
    };
    ov_arg_val_t args[OV_ARRAY_SIZE(allowed)];
    ov_arg_parse_all_kw_array(n_args, n_kw, all_args, OV_ARRAY_SIZE(allowed), allowed, args);
    // The pins are checked before the final raise, so a wrong or busy pin is reported as such,
    // under its own argument name. Only a call with good pins gets the device tree message.
    validate_obj_is_free_pin(args[ARG_bit_clock].u_obj, OV_QSTR_bit_clock);
    validate_obj_is_free_pin(args[ARG_word_select].u_obj, OV_QSTR_word_select);
    validate_obj_is_free_pin(args[ARG_data].u_obj, OV_QSTR_data);
    // The main clock is the one optional pin; its default None must pass, hence the separate
    // validator.
    validate_obj_is_free_pin_or_none(args[ARG_main_clock].u_obj, OV_QSTR_main_clock);
    // Every path through the constructor ends in an exception, so it needs no return statement.
    ov_raise_NotImplementedError_varg("Use device tree to define %q devices", OV_QSTR_I2S);
}

// Takes the object without going through checked, so calling it on a released object does not
// raise the deinited error from this layer.
static ov_obj_t audiobusio_i2sout_deinit(ov_obj_t self_in) {
    common_hal_audiobusio_i2sout_deinit(ov_obj_to_ptr<audiobusio_i2sout_obj_t>(self_in));
    return ov_const_none;
}
static OV_DEFINE_CONST_FUN_OBJ_1(audiobusio_i2sout_deinit_obj, audiobusio_i2sout_deinit);

// Returns the same object, so `with ... as i2s` binds the output itself. Entering with a released
// object raises at once instead of at the first play.
static ov_obj_t audiobusio_i2sout_enter(ov_obj_t self_in) {
    checked(self_in);
    return self_in;
}
static OV_DEFINE_CONST_FUN_OBJ_1(audiobusio_i2sout_enter_obj, audiobusio_i2sout_enter);
// Accepts self plus the three exception arguments of the `with` protocol, but uses only self. It
// returns None, which is false, so an exception raised in the block goes on to the caller.
static ov_obj_t audiobusio_i2sout_exit(size_t, const ov_obj_t *args) { return audiobusio_i2sout_deinit(args[0]); }
static OV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(audiobusio_i2sout_exit_obj, 1, 4, audiobusio_i2sout_exit);

static ov_obj_t audiobusio_i2sout_play(size_t n_args, const ov_obj_t *pos_args, ov_map_t *kw_args) {
    // Self has no index here: it is taken from pos_args[0] and the parser sees only what follows.
    enum { ARG_sample, ARG_loop };
    static const ov_arg_t allowed[] = {
        {OV_QSTR_sample, OV_ARG_REQUIRED | OV_ARG_OBJ, {}},
        {OV_QSTR_loop, OV_ARG_KW_ONLY | OV_ARG_BOOL, {.u_bool = false}},
    };
    // The check on self comes before argument parsing, so a released object raises the deinited
    // error even when the other arguments are wrong as well.
    auto *self = checked(pos_args[0]);
    ov_arg_val_t args[OV_ARRAY_SIZE(allowed)];
    // Skips self in both the count and the pointer. For play(s, loop=True), n_args is 2, the
    // parser gets one positional argument, s, and finds loop in kw_args.
    ov_arg_parse_all(n_args - 1, pos_args + 1, kw_args, OV_ARRAY_SIZE(allowed), allowed, args);
    common_hal_audiobusio_i2sout_play(self, args[ARG_sample].u_obj, args[ARG_loop].u_bool);
    return ov_const_none;
}
static OV_DEFINE_CONST_FUN_OBJ_KW(audiobusio_i2sout_play_obj, 1, audiobusio_i2sout_play);

static ov_obj_t audiobusio_i2sout_stop(ov_obj_t self_in) {
    common_hal_audiobusio_i2sout_stop(checked(self_in));
    return ov_const_none;
}
static OV_DEFINE_CONST_FUN_OBJ_1(audiobusio_i2sout_stop_obj, audiobusio_i2sout_stop);

// Needs a live object that is playing. The deinited check runs first, so a released object gets
// that error and not "Not playing".
static ov_obj_t audiobusio_i2sout_pause(ov_obj_t self_in) {
    auto *self = checked(self_in);
    if (!common_hal_audiobusio_i2sout_get_playing(self)) {
        ov_raise_RuntimeError("Not playing");
    }
    common_hal_audiobusio_i2sout_pause(self);
    return ov_const_none;
}
static OV_DEFINE_CONST_FUN_OBJ_1(audiobusio_i2sout_pause_obj, audiobusio_i2sout_pause);

// Unlike pause, this layer makes no state check here: resuming an output that is not paused is
// passed on to the common-hal function.
static ov_obj_t audiobusio_i2sout_resume(ov_obj_t self_in) {
    common_hal_audiobusio_i2sout_resume(checked(self_in));
    return ov_const_none;
}
static OV_DEFINE_CONST_FUN_OBJ_1(audiobusio_i2sout_resume_obj, audiobusio_i2sout_resume);

// Asks the common-hal layer on each read, so the value follows playback as it goes on and is not a
// copy kept here. pause relies on the same query.
static ov_obj_t audiobusio_i2sout_get_playing(ov_obj_t self_in) {
    return ov_obj_new_bool(common_hal_audiobusio_i2sout_get_playing(checked(self_in)));
}
static OV_DEFINE_CONST_FUN_OBJ_1(audiobusio_i2sout_get_playing_obj, audiobusio_i2sout_get_playing);
// None in the setter and deleter slots makes the property read-only; `paused` below is built the
// same way.
static const ov_obj_property_t audiobusio_i2sout_playing_obj = {
    {&ov_type_property}, {OV_ROM_PTR(&audiobusio_i2sout_get_playing_obj), OV_ROM_NONE, OV_ROM_NONE}};

static ov_obj_t audiobusio_i2sout_get_paused(ov_obj_t self_in) {
    return ov_obj_new_bool(common_hal_audiobusio_i2sout_get_paused(checked(self_in)));
}
static OV_DEFINE_CONST_FUN_OBJ_1(audiobusio_i2sout_get_paused_obj, audiobusio_i2sout_get_paused);
static const ov_obj_property_t audiobusio_i2sout_paused_obj = {
    {&ov_type_property}, {OV_ROM_PTR(&audiobusio_i2sout_get_paused_obj), OV_ROM_NONE, OV_ROM_NONE}};

// __del__ and deinit share one function, so finalising an object releases it just as an explicit
// call does.
static const ov_rom_map_elem_t audiobusio_i2sout_locals_table[] = {
    {OV_ROM_QSTR(OV_QSTR_deinit), OV_ROM_PTR(&audiobusio_i2sout_deinit_obj)},
    {OV_ROM_QSTR(OV_QSTR___del__), OV_ROM_PTR(&audiobusio_i2sout_deinit_obj)},
    {OV_ROM_QSTR(OV_QSTR___enter__), OV_ROM_PTR(&audiobusio_i2sout_enter_obj)},
    {OV_ROM_QSTR(OV_QSTR___exit__), OV_ROM_PTR(&audiobusio_i2sout_exit_obj)},
    {OV_ROM_QSTR(OV_QSTR_play), OV_ROM_PTR(&audiobusio_i2sout_play_obj)},
    {OV_ROM_QSTR(OV_QSTR_stop), OV_ROM_PTR(&audiobusio_i2sout_stop_obj)},
    {OV_ROM_QSTR(OV_QSTR_pause), OV_ROM_PTR(&audiobusio_i2sout_pause_obj)},
    {OV_ROM_QSTR(OV_QSTR_resume), OV_ROM_PTR(&audiobusio_i2sout_resume_obj)},
    {OV_ROM_QSTR(OV_QSTR_playing), OV_ROM_PTR(&audiobusio_i2sout_playing_obj)},
    {OV_ROM_QSTR(OV_QSTR_paused), OV_ROM_PTR(&audiobusio_i2sout_paused_obj)},
};
static OV_DEFINE_CONST_DICT(audiobusio_i2sout_locals, audiobusio_i2sout_locals_table);

OV_DEFINE_CONST_OBJ_TYPE(audiobusio_i2sout_type, OV_QSTR_I2SOut, OV_TYPEBIT_HAS_DESCRIPTORS, make_new,
                         audiobusio_i2sout_make_new, locals_dict, (ov_obj_dict_t *)&audiobusio_i2sout_locals);
