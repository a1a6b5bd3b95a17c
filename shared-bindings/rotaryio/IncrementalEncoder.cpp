// rotaryio.IncrementalEncoder: pin checks, the de-initialised guard and
// the position and divisor properties.
#include "shared-bindings/rotaryio/IncrementalEncoder.h"

#include "ports/zephyr-tw/zephyr_error.h"
#include "py/argcheck.h"
#include "py/map.h"
#include "py/objfun.h"
#include "py/objmalloc.h"
#include "py/objtype.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "shared-bindings/microcontroller/Pin.h"
#include "shared-bindings/util/hardware_object.h"

// Gives Python an encoder object over two pins. Construction checks the pins, allocates the
// object, lets the common-hal layer set it up, and only then applies the divisor. From then on the
// position and divisor properties pass through checked, which raises once the object has been
// released. Explicit deinit, leaving a with block and the garbage collector's finaliser all reach
// the same release function.
static ov_obj_t rotaryio_incrementalencoder_make_new(const ov_obj_type_t *type, size_t n_args, size_t n_kw,
                                                     const ov_obj_t *all_args) {
    // These indexes must follow the order of the allowed table, since the parser fills args by
    // position.
    enum { ARG_pin_a, ARG_pin_b, ARG_divisor };
    // Both pins are required; divisor becomes 4 when it is left out.
    static const ov_arg_t allowed[] = {
        {OV_QSTR_pin_a, OV_ARG_REQUIRED | OV_ARG_OBJ, {}},
        {OV_QSTR_pin_b, OV_ARG_REQUIRED | OV_ARG_OBJ, {}},
        {OV_QSTR_divisor, OV_ARG_INT, {.u_int = 4}},
    };
    ov_arg_val_t args[OV_ARRAY_SIZE(allowed)];
    ov_arg_parse_all_kw_array(n_args, n_kw, all_args, OV_ARRAY_SIZE(allowed), allowed, args);
    // Pins are validated before anything is allocated, so a wrong type or a pin in use raises with
    // no object left behind.
    const mcu_pin_obj_t *pin_a = validate_obj_is_free_pin(args[ARG_pin_a].u_obj, OV_QSTR_pin_a);
    const mcu_pin_obj_t *pin_b = validate_obj_is_free_pin(args[ARG_pin_b].u_obj, OV_QSTR_pin_b);
    // The finaliser lets the collector call __del__, so an encoder that a script merely drops
    // still goes through deinit.
    auto *self = ov_obj_malloc_with_finaliser(rotaryio_incrementalencoder_obj_t, type);
    // Set before construct, which can fail. The object already has a finaliser that leads to
    // deinit, so by then this field must hold a known value and not whatever the memory contained.
    self->pin_a = nullptr;
    int err = common_hal_rotaryio_incrementalencoder_construct(self, pin_a, pin_b);
    // Construct reports failure as a nonzero Zephyr error code instead of raising; it becomes a
    // Python exception here, and the divisor is not set.
    if (err != 0) {
        raise_zephyr_error(err);
    }
    // Uses the same call as the property setter, so a divisor is treated alike at construction and
    // later.
    common_hal_rotaryio_incrementalencoder_set_divisor(self, args[ARG_divisor].u_int);
    return ov_obj_from_ptr(self);
}

static rotaryio_incrementalencoder_obj_t *checked(ov_obj_t self_in) {
    auto *self = (rotaryio_incrementalencoder_obj_t *)self_in;
    // Raising here means callers can use the returned pointer without a test of their own.
    if (common_hal_rotaryio_incrementalencoder_deinited(self)) {
        raise_deinited_error();
    }
    return self;
}

static ov_obj_t rotaryio_incrementalencoder_deinit(ov_obj_t self_in) {
    // Skips checked on purpose of use: deinit can follow an earlier deinit, for instance when the
    // finaliser runs after a with block, so the common-hal function has to accept an object
    // already released.
    common_hal_rotaryio_incrementalencoder_deinit((rotaryio_incrementalencoder_obj_t *)self_in);
    return ov_const_none;
}
static OV_DEFINE_CONST_FUN_OBJ_1(rotaryio_incrementalencoder_deinit_obj, rotaryio_incrementalencoder_deinit);

static ov_obj_t rotaryio_incrementalencoder_enter(ov_obj_t self_in) {
    // Entering a with block on a released encoder raises at once, not at the first use inside it.
    checked(self_in);
    return self_in;
}
static OV_DEFINE_CONST_FUN_OBJ_1(rotaryio_incrementalencoder_enter_obj, rotaryio_incrementalencoder_enter);

static ov_obj_t rotaryio_incrementalencoder_exit(size_t, const ov_obj_t *args) {
    // The arguments after self describe an exception from the with block and are ignored. The
    // result is None, which is false, so such an exception carries on to the caller.
    return rotaryio_incrementalencoder_deinit(args[0]);
}
static OV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(rotaryio_incrementalencoder_exit_obj, 1, 4,
                                           rotaryio_incrementalencoder_exit);

static ov_obj_t rotaryio_incrementalencoder_get_position(ov_obj_t self_in) {
    // The guard runs as the argument is evaluated, so the position of a released encoder is not
    // read.
    return ov_obj_new_int(common_hal_rotaryio_incrementalencoder_get_position(checked(self_in)));
}
static OV_DEFINE_CONST_FUN_OBJ_1(rotaryio_incrementalencoder_get_position_obj,
                                 rotaryio_incrementalencoder_get_position);

static ov_obj_t rotaryio_incrementalencoder_set_position(ov_obj_t self_in, ov_obj_t value) {
    // Both arguments are evaluated before the call, so a released encoder or a value that is not
    // an integer raises with the position unchanged.
    common_hal_rotaryio_incrementalencoder_set_position(checked(self_in), ov_obj_get_int(value));
    return ov_const_none;
}
static OV_DEFINE_CONST_FUN_OBJ_2(rotaryio_incrementalencoder_set_position_obj,
                                 rotaryio_incrementalencoder_set_position);

static ov_obj_t rotaryio_incrementalencoder_get_divisor(ov_obj_t self_in) {
    return ov_obj_new_int(common_hal_rotaryio_incrementalencoder_get_divisor(checked(self_in)));
}
static OV_DEFINE_CONST_FUN_OBJ_1(rotaryio_incrementalencoder_get_divisor_obj, rotaryio_incrementalencoder_get_divisor);

static ov_obj_t rotaryio_incrementalencoder_set_divisor(ov_obj_t self_in, ov_obj_t value) {
    // As for the position, either error is raised before the divisor changes.
    common_hal_rotaryio_incrementalencoder_set_divisor(checked(self_in), ov_obj_get_int(value));
    return ov_const_none;
}
static OV_DEFINE_CONST_FUN_OBJ_2(rotaryio_incrementalencoder_set_divisor_obj, rotaryio_incrementalencoder_set_divisor);

// The slots are getter, setter and deleter; None in the last means the attribute cannot be
// deleted.
static const ov_obj_property_t rotaryio_incrementalencoder_position_obj = {
    {&ov_type_property},
    {OV_ROM_PTR(&rotaryio_incrementalencoder_get_position_obj),
     OV_ROM_PTR(&rotaryio_incrementalencoder_set_position_obj), OV_ROM_NONE}};
static const ov_obj_property_t rotaryio_incrementalencoder_divisor_obj = {
    {&ov_type_property},
    {OV_ROM_PTR(&rotaryio_incrementalencoder_get_divisor_obj), OV_ROM_PTR(&rotaryio_incrementalencoder_set_divisor_obj),
     OV_ROM_NONE}};

// __del__ must stay in this table, because the finaliser requested in make_new finds its function
// by that name.
static const ov_rom_map_elem_t rotaryio_incrementalencoder_locals_table[] = {
    {OV_ROM_QSTR(OV_QSTR_deinit), OV_ROM_PTR(&rotaryio_incrementalencoder_deinit_obj)},
    {OV_ROM_QSTR(OV_QSTR___del__), OV_ROM_PTR(&rotaryio_incrementalencoder_deinit_obj)},
    {OV_ROM_QSTR(OV_QSTR___enter__), OV_ROM_PTR(&rotaryio_incrementalencoder_enter_obj)},
    {OV_ROM_QSTR(OV_QSTR___exit__), OV_ROM_PTR(&rotaryio_incrementalencoder_exit_obj)},
    {OV_ROM_QSTR(OV_QSTR_position), OV_ROM_PTR(&rotaryio_incrementalencoder_position_obj)},
    {OV_ROM_QSTR(OV_QSTR_divisor), OV_ROM_PTR(&rotaryio_incrementalencoder_divisor_obj)},
};
static OV_DEFINE_CONST_DICT(rotaryio_incrementalencoder_locals_dict, rotaryio_incrementalencoder_locals_table);

// Without the descriptor flag, reading position would give the property object, and assigning to
// it would not reach the setter.
OV_DEFINE_CONST_OBJ_TYPE(rotaryio_incrementalencoder_type, OV_QSTR_IncrementalEncoder, OV_TYPEBIT_HAS_DESCRIPTORS,
                         make_new, rotaryio_incrementalencoder_make_new, locals_dict,
                         (ov_obj_dict_t *)&rotaryio_incrementalencoder_locals_dict);
