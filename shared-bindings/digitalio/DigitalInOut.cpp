// digitalio.DigitalInOut: argument checks, the deinitialised guard and the
// mapping of the port's result codes to exceptions.
//
// A failed configuration is reported, never passed over: the object would
// otherwise claim a direction, pull or drive mode its line does not have.
#include "shared-bindings/digitalio/DigitalInOut.h"

#include "py/argcheck.h"
#include "py/map.h"
#include "py/objfun.h"
#include "py/objmalloc.h"
#include "py/objtype.h"
#include "py/runtime.h"
#include "shared-bindings/microcontroller/Pin.h"
#include "shared-bindings/util/hardware_object.h"
#include "supervisor/port.h"

// Checks the state and arguments of Python calls on a GPIO line, then hands the work to the port's
// common_hal functions. Methods and property accessors reach the object through checked, or
// through checked_output and checked_input where the direction matters; deinit and __exit__ skip
// that guard. Result codes from configuring the line go to check_result, which raises for a busy
// pin or an invalid pull. Native callers take a second path: digitalinout_protocol_from_pin gives
// them an object, and the digitalinout_ functions dispatch through its protocol table, handing a
// result code back instead of raising it.
static void check_result(digitalinout_result_t result) {
    if (result == DIGITALINOUT_PIN_BUSY) {
        ov_arg_error_in_use(OV_QSTR_Pin);
    }
    if (result == DIGITALINOUT_INVALID_PULL) {
        ov_arg_error_invalid(OV_QSTR_pull);
    }
}

// The cast tests no type, so self_in must already be a DigitalInOut. Callers run this before they
// look at other arguments, so a deinitialised object is reported ahead of a bad argument.
static digitalio_digitalinout_obj_t *checked(ov_obj_t self_in) {
    auto *self = (digitalio_digitalinout_obj_t *)self_in;
    if (common_hal_digitalio_digitalinout_deinited(self)) {
        raise_deinited_error();
    }
    return self;
}

// Fixes the argument name in the error to pin; digitalinout_protocol_from_pin calls the validator
// directly because it has to report its own caller's argument name.
const mcu_pin_obj_t *common_hal_digitalio_validate_pin(ov_obj_t obj) {
    return validate_obj_is_free_pin(obj, OV_QSTR_pin);
}

// Takes exactly one positional argument and no keywords. The pin is validated before the object is
// allocated, so a rejected pin leaves nothing behind.
static ov_obj_t digitalio_digitalinout_make_new(const ov_obj_type_t *type, size_t n_args, size_t n_kw,
                                                const ov_obj_t *args) {
    ov_arg_check_num(n_args, n_kw, 1, 1, false);
    const mcu_pin_obj_t *pin = common_hal_digitalio_validate_pin(args[0]);
    auto *self = ov_obj_malloc_with_finaliser(digitalio_digitalinout_obj_t, &digitalio_digitalinout_type);
    // Any result but DIGITALINOUT_OK ends in a ValueError. The deinit has to come first, because
    // control does not return here after the raise.
    if (common_hal_digitalio_digitalinout_construct(self, pin) != DIGITALINOUT_OK) {
        common_hal_digitalio_digitalinout_deinit(self);
        ov_arg_error_init_failed(&ov_type_ValueError, OV_QSTR_pin);
    }
    return ov_obj_from_ptr(self);
}

// Leaves out the deinitialised guard, so calling it again, or having __del__ run after an explicit
// deinit, does not raise the deinitialised error from here.
static ov_obj_t digitalio_digitalinout_deinit(ov_obj_t self_in) {
    common_hal_digitalio_digitalinout_deinit((digitalio_digitalinout_obj_t *)self_in);
    return ov_const_none;
}
static OV_DEFINE_CONST_FUN_OBJ_1(digitalio_digitalinout_deinit_obj, digitalio_digitalinout_deinit);

// Accepts self and up to three exception arguments but uses only self. Returning None, which is
// false, lets an exception from the with block carry on.
static ov_obj_t digitalio_digitalinout_exit(size_t, const ov_obj_t *args) {
    return digitalio_digitalinout_deinit(args[0]);
}
static OV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(digitalio_digitalinout_exit_obj, 1, 4, digitalio_digitalinout_exit);

// The guard makes a with statement on a deinitialised object fail on entry, before its body runs.
static ov_obj_t digitalio_digitalinout_enter(ov_obj_t self_in) {
    checked(self_in);
    return self_in;
}
static OV_DEFINE_CONST_FUN_OBJ_1(digitalio_digitalinout_enter_obj, digitalio_digitalinout_enter);

// Without arguments the line is switched to a low, push-pull output. Parsing starts at pos_args +
// 1 because the first positional argument is self.
static ov_obj_t digitalio_digitalinout_switch_to_output(size_t n_args, const ov_obj_t *pos_args, ov_map_t *kw_args) {
    enum { ARG_value, ARG_drive_mode };
    static const ov_arg_t allowed[] = {
        {OV_QSTR_value, OV_ARG_BOOL, {.u_bool = false}},
        {OV_QSTR_drive_mode, OV_ARG_OBJ, {.u_rom_obj = OV_ROM_NONE}},
    };
    auto *self = checked(pos_args[0]);
    ov_arg_val_t args[OV_ARRAY_SIZE(allowed)];
    ov_arg_parse_all(n_args - 1, pos_args + 1, kw_args, OV_ARRAY_SIZE(allowed), allowed, args);
    digitalio_drive_mode_t drive_mode = DRIVE_MODE_PUSH_PULL;
    // None has to be caught here, since validate_drive_mode accepts only DriveMode members; it
    // keeps the push-pull default.
    if (args[ARG_drive_mode].u_obj != ov_const_none) {
        drive_mode = validate_drive_mode(args[ARG_drive_mode].u_obj, OV_QSTR_drive_mode);
    }
    check_result(common_hal_digitalio_digitalinout_switch_to_output(self, args[ARG_value].u_bool, drive_mode));
    return ov_const_none;
}
static OV_DEFINE_CONST_FUN_OBJ_KW(digitalio_digitalinout_switch_to_output_obj, 1,
                                  digitalio_digitalinout_switch_to_output);

static ov_obj_t digitalio_digitalinout_switch_to_input(size_t n_args, const ov_obj_t *pos_args, ov_map_t *kw_args) {
    enum { ARG_pull };
    static const ov_arg_t allowed[] = {
        {OV_QSTR_pull, OV_ARG_OBJ, {.u_rom_obj = OV_ROM_NONE}},
    };
    auto *self = checked(pos_args[0]);
    ov_arg_val_t args[OV_ARRAY_SIZE(allowed)];
    ov_arg_parse_all(n_args - 1, pos_args + 1, kw_args, OV_ARRAY_SIZE(allowed), allowed, args);
    // No test for None is needed here: validate_pull itself maps it to PULL_NONE, which is also
    // the default.
    digitalio_pull_t pull = validate_pull(args[ARG_pull].u_obj, OV_QSTR_pull);
    check_result(common_hal_digitalio_digitalinout_switch_to_input(self, pull));
    return ov_const_none;
}
static OV_DEFINE_CONST_FUN_OBJ_KW(digitalio_digitalinout_switch_to_input_obj, 1,
                                  digitalio_digitalinout_switch_to_input);

// Pastes the name into the getter and setter object names, so each use must follow both
// definitions. The last slot, the deleter, is None.
#define DIO_PROPERTY(name)                                                                                           \
    static const ov_obj_property_t digitalio_digitalinout_##name##_obj = {                                           \
        {&ov_type_property},                                                                                         \
        {OV_ROM_PTR(&digitalio_digitalinout_get_##name##_obj), OV_ROM_PTR(&digitalio_digitalinout_set_##name##_obj), \
         OV_ROM_NONE}}

static ov_obj_t digitalio_digitalinout_get_direction(ov_obj_t self_in) {
    return digitalio_direction_obj(common_hal_digitalio_digitalinout_get_direction(checked(self_in)));
}
static OV_DEFINE_CONST_FUN_OBJ_1(digitalio_digitalinout_get_direction_obj, digitalio_digitalinout_get_direction);

// Assigning a direction also resets the other settings: INPUT asks for no pull, and OUTPUT asks
// for a low level and push-pull. This holds even if the line already has that direction, so
// assigning OUTPUT to a high output requests low again.
static ov_obj_t digitalio_digitalinout_set_direction(ov_obj_t self_in, ov_obj_t value) {
    auto *self = checked(self_in);
    if (validate_direction(value, OV_QSTR_direction) == DIRECTION_INPUT) {
        check_result(common_hal_digitalio_digitalinout_switch_to_input(self, PULL_NONE));
    } else {
        check_result(common_hal_digitalio_digitalinout_switch_to_output(self, false, DRIVE_MODE_PUSH_PULL));
    }
    return ov_const_none;
}
static OV_DEFINE_CONST_FUN_OBJ_2(digitalio_digitalinout_set_direction_obj, digitalio_digitalinout_set_direction);
DIO_PROPERTY(direction);

// Unlike the setter, reading has no direction check, so it is allowed on inputs and outputs alike.
static ov_obj_t digitalio_digitalinout_get_value(ov_obj_t self_in) {
    return ov_obj_new_bool(common_hal_digitalio_digitalinout_get_value(checked(self_in)));
}
static OV_DEFINE_CONST_FUN_OBJ_1(digitalio_digitalinout_get_value_obj, digitalio_digitalinout_get_value);

static ov_obj_t digitalio_digitalinout_set_value(ov_obj_t self_in, ov_obj_t value) {
    auto *self = checked(self_in);
    // Refuses the write before the port sees it; the line must be switched to output first.
    if (common_hal_digitalio_digitalinout_get_direction(self) == DIRECTION_INPUT) {
        ov_raise_AttributeError("Cannot set value when direction is input.");
    }
    common_hal_digitalio_digitalinout_set_value(self, ov_obj_is_true(value));
    return ov_const_none;
}
static OV_DEFINE_CONST_FUN_OBJ_2(digitalio_digitalinout_set_value_obj, digitalio_digitalinout_set_value);
DIO_PROPERTY(value);

// Shared by the drive mode getter and setter, so that even reading the property on an input raises
// AttributeError. The deinitialised check comes first, because the direction is only asked of a
// live object.
static digitalio_digitalinout_obj_t *checked_output(ov_obj_t self_in) {
    auto *self = checked(self_in);
    if (common_hal_digitalio_digitalinout_get_direction(self) == DIRECTION_INPUT) {
        ov_raise_AttributeError("Drive mode not used when direction is input.");
    }
    return self;
}

static ov_obj_t digitalio_digitalinout_get_drive_mode(ov_obj_t self_in) {
    return digitalio_drive_mode_obj(common_hal_digitalio_digitalinout_get_drive_mode(checked_output(self_in)));
}
static OV_DEFINE_CONST_FUN_OBJ_1(digitalio_digitalinout_get_drive_mode_obj, digitalio_digitalinout_get_drive_mode);

// The direction is checked before the value: on an input, a value of the wrong type still gives
// the AttributeError, not a TypeError.
static ov_obj_t digitalio_digitalinout_set_drive_mode(ov_obj_t self_in, ov_obj_t value) {
    auto *self = checked_output(self_in);
    check_result(
        common_hal_digitalio_digitalinout_set_drive_mode(self, validate_drive_mode(value, OV_QSTR_drive_mode)));
    return ov_const_none;
}
static OV_DEFINE_CONST_FUN_OBJ_2(digitalio_digitalinout_set_drive_mode_obj, digitalio_digitalinout_set_drive_mode);
DIO_PROPERTY(drive_mode);

// The counterpart of checked_output: reading or setting the pull on an output raises
// AttributeError.
static digitalio_digitalinout_obj_t *checked_input(ov_obj_t self_in) {
    auto *self = checked(self_in);
    if (common_hal_digitalio_digitalinout_get_direction(self) == DIRECTION_OUTPUT) {
        ov_raise_AttributeError("Pull not used when direction is output.");
    }
    return self;
}

static ov_obj_t digitalio_digitalinout_get_pull(ov_obj_t self_in) {
    return digitalio_pull_obj(common_hal_digitalio_digitalinout_get_pull(checked_input(self_in)));
}
static OV_DEFINE_CONST_FUN_OBJ_1(digitalio_digitalinout_get_pull_obj, digitalio_digitalinout_get_pull);

// None is a valid value and removes the pull, as validate_pull turns it into PULL_NONE.
static ov_obj_t digitalio_digitalinout_set_pull(ov_obj_t self_in, ov_obj_t value) {
    auto *self = checked_input(self_in);
    check_result(common_hal_digitalio_digitalinout_set_pull(self, validate_pull(value, OV_QSTR_pull)));
    return ov_const_none;
}
static OV_DEFINE_CONST_FUN_OBJ_2(digitalio_digitalinout_set_pull_obj, digitalio_digitalinout_set_pull);
DIO_PROPERTY(pull);

// __del__ shares the function object of deinit, so finalising a forgotten object releases its line
// the same way as an explicit call.
static const ov_rom_map_elem_t digitalio_digitalinout_locals_table[] = {
    {OV_ROM_QSTR(OV_QSTR_deinit), OV_ROM_PTR(&digitalio_digitalinout_deinit_obj)},
    {OV_ROM_QSTR(OV_QSTR___del__), OV_ROM_PTR(&digitalio_digitalinout_deinit_obj)},
    {OV_ROM_QSTR(OV_QSTR___enter__), OV_ROM_PTR(&digitalio_digitalinout_enter_obj)},
    {OV_ROM_QSTR(OV_QSTR___exit__), OV_ROM_PTR(&digitalio_digitalinout_exit_obj)},
    {OV_ROM_QSTR(OV_QSTR_switch_to_output), OV_ROM_PTR(&digitalio_digitalinout_switch_to_output_obj)},
    {OV_ROM_QSTR(OV_QSTR_switch_to_input), OV_ROM_PTR(&digitalio_digitalinout_switch_to_input_obj)},
    {OV_ROM_QSTR(OV_QSTR_direction), OV_ROM_PTR(&digitalio_digitalinout_direction_obj)},
    {OV_ROM_QSTR(OV_QSTR_value), OV_ROM_PTR(&digitalio_digitalinout_value_obj)},
    {OV_ROM_QSTR(OV_QSTR_drive_mode), OV_ROM_PTR(&digitalio_digitalinout_drive_mode_obj)},
    {OV_ROM_QSTR(OV_QSTR_pull), OV_ROM_PTR(&digitalio_digitalinout_pull_obj)},
};
static OV_DEFINE_CONST_DICT(digitalio_digitalinout_locals_dict, digitalio_digitalinout_locals_table);

// The protocol over the port operations, for DigitalInOut objects themselves.
static void proto_deinit(ov_obj_t self) {
    // The protocol functions cast without the deinitialised guard, so native callers must not use
    // a line after its deinit.
    common_hal_digitalio_digitalinout_deinit((digitalio_digitalinout_obj_t *)self);
}
// Returns the port's code unchanged, unlike the Python method; the native caller must look at it
// to notice a failure.
static digitalinout_result_t proto_switch_to_output(ov_obj_t self, bool value, digitalio_drive_mode_t drive_mode) {
    return common_hal_digitalio_digitalinout_switch_to_output((digitalio_digitalinout_obj_t *)self, value, drive_mode);
}
// There is no direction check here, so the caller must have switched the line to output
// beforehand.
static void proto_set_value(ov_obj_t self, bool value) {
    common_hal_digitalio_digitalinout_set_value((digitalio_digitalinout_obj_t *)self, value);
}
// The qstr in the first field must match the one given to ov_proto_get, which identifies the table
// by it.
static const digitalinout_p_t digitalinout_proto = {OV_QSTR_DigitalInOut, proto_deinit, proto_switch_to_output,
                                                    proto_set_value};

OV_DEFINE_CONST_OBJ_TYPE(digitalio_digitalinout_type, OV_QSTR_DigitalInOut, OV_TYPEBIT_HAS_DESCRIPTORS, make_new,
                         digitalio_digitalinout_make_new, protocol, &digitalinout_proto, locals_dict,
                         (ov_obj_dict_t *)&digitalio_digitalinout_locals_dict);

// ---- the protocol's entry points -------------------------------------------------

ov_obj_t digitalinout_protocol_from_pin(ov_obj_t obj, qstr arg_name, bool allow_none, bool use_port_allocation,
                                        bool *owns_pin) {
    *owns_pin = false;
    // If None is not allowed it falls through to the type test below, where it is treated as an
    // object lacking the protocol.
    if (obj == ov_const_none && allow_none) {
        return ov_const_none;
    }
    // An object that is not a Pin is returned as it is with *owns_pin still false, which tells the
    // caller that the line belongs to someone else.
    if (!ov_obj_is_type(obj, &mcu_pin_type)) {
        ov_proto_get_or_throw(OV_QSTR_DigitalInOut, obj);
        return obj;
    }
    // Validating before either allocation matters most for port memory, which nobody would free if
    // this raised afterwards.
    const mcu_pin_obj_t *pin = validate_obj_is_free_pin(obj, arg_name);
    digitalio_digitalinout_obj_t *self;
    if (use_port_allocation) {
        self = (digitalio_digitalinout_obj_t *)port_malloc(sizeof *self, false);
        // port_malloc reports failure with a null pointer, so the memory error has to be raised by
        // hand.
        if (self == nullptr) {
            m_malloc_fail(sizeof *self);
        }
        *self = {};
        // Port memory does not come from the object allocator, so the fields are cleared and the
        // type is set here; without the type, proto_of could not find the protocol table.
        self->base.type = &digitalio_digitalinout_type;
    } else {
        self = ov_obj_malloc_with_finaliser(digitalio_digitalinout_obj_t, &digitalio_digitalinout_type);
    }
    // On failure *owns_pin is still false, and the object is deinitialised while its memory is
    // still valid.
    if (common_hal_digitalio_digitalinout_construct(self, pin) != DIGITALINOUT_OK) {
        common_hal_digitalio_digitalinout_deinit(self);
        // Port memory is outside the garbage collector and must be freed before the raise; an
        // object from the other branch is left to the collector.
        if (use_port_allocation) {
            port_free(self);
        }
        ov_arg_error_init_failed(&ov_type_ValueError, arg_name);
    }
    *owns_pin = true;
    return ov_obj_from_ptr(self);
}

// The result is used without a null test by the three functions below, so obj must support the
// protocol. The None that digitalinout_protocol_from_pin may return must be filtered out by the
// caller.
static const digitalinout_p_t *proto_of(ov_obj_t obj) {
    return (const digitalinout_p_t *)ov_proto_get(OV_QSTR_DigitalInOut, obj);
}

void digitalinout_deinit(ov_obj_t obj) { proto_of(obj)->deinit(obj); }

// Passes on whatever code the object's own implementation returns; nothing is raised for a busy
// pin here.
digitalinout_result_t digitalinout_switch_to_output(ov_obj_t obj, bool value, digitalio_drive_mode_t drive_mode) {
    return proto_of(obj)->switch_to_output(obj, value, drive_mode);
}

void digitalinout_set_value(ov_obj_t obj, bool value) { proto_of(obj)->set_value(obj, value); }
