// The Runtime type's properties.  All state lives in the supervisor; the
// object itself is an empty constant.
#include "shared-bindings/supervisor/Runtime.h"

#include "py/argcheck.h"
#include "py/map.h"
#include "py/objfun.h"
#include "py/objtype.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "shared-bindings/supervisor/RunReason.h"
#include "shared-bindings/util/enum.h"
#include "shared-module/displayio/__init__.h"
#include "supervisor/shared/reload.h"
#include "supervisor/shared/run_reason.h"
#include "supervisor/shared/serial.h"
#include "supervisor/shared/status_led.h"

// Builds the attributes of the Runtime object as property objects over supervisor functions and
// variables. A getter evaluates its expression on every read, so values are current and nothing is
// cached here. Setters convert or check the Python value and pass it on. The two macros fit
// together by name: RUNTIME_PROPERTY pastes the name of the getter object that RUNTIME_GETTER, or
// a hand-written getter, has to define before it.
#define RUNTIME_GETTER(name, expr)                                \
    static ov_obj_t runtime_get_##name(ov_obj_t) { return expr; } \
    static OV_DEFINE_CONST_FUN_OBJ_1(runtime_get_##name##_obj, runtime_get_##name)

// The three slots are getter, setter and deleter. Passing OV_ROM_NONE as setter makes the property
// read-only, and the deleter is None for all of them.
#define RUNTIME_PROPERTY(name, setter)                      \
    static const ov_obj_property_t runtime_##name##_obj = { \
        {&ov_type_property}, {OV_ROM_PTR(&runtime_get_##name##_obj), setter, OV_ROM_NONE}}

// This board has no USB host detection: the drive and console are always offered.
RUNTIME_GETTER(usb_connected, ov_const_false);
RUNTIME_PROPERTY(usb_connected, OV_ROM_NONE);

RUNTIME_GETTER(serial_connected, ov_obj_new_bool(serial_connected()));
RUNTIME_PROPERTY(serial_connected, OV_ROM_NONE);

RUNTIME_GETTER(serial_bytes_available, ov_obj_new_int((ov_int_t)serial_bytes_available()));
RUNTIME_PROPERTY(serial_bytes_available, OV_ROM_NONE);

// The supervisor keeps the reason as a number; the lookup returns the RunReason member for it, so
// 3 reads as REPL_RELOAD.
RUNTIME_GETTER(run_reason, tw_enum_find(&supervisor_run_reason_type, supervisor_get_run_reason()));
RUNTIME_PROPERTY(run_reason, OV_ROM_NONE);

// This board has no safe-mode reason enumeration (SafeModeReason is None).
static ov_obj_t runtime_get_safe_mode_reason(ov_obj_t) { ov_raise_NotImplementedError(nullptr); }
// Written by hand, yet it must follow the runtime_get_NAME_obj pattern or the macro on the next
// line will not find it.
static OV_DEFINE_CONST_FUN_OBJ_1(runtime_get_safe_mode_reason_obj, runtime_get_safe_mode_reason);
RUNTIME_PROPERTY(safe_mode_reason, OV_ROM_NONE);

RUNTIME_GETTER(autoreload, ov_obj_new_bool(autoreload_is_enabled()));
static ov_obj_t runtime_set_autoreload(ov_obj_t, ov_obj_t value) {
    // Any object is accepted by its truth value: 1 or a non-empty list enables auto-reload, 0 or
    // None disables it.
    if (ov_obj_is_true(value)) {
        autoreload_enable();
    } else {
        autoreload_disable();
    }
    return ov_const_none;
}
static OV_DEFINE_CONST_FUN_OBJ_2(runtime_set_autoreload_obj, runtime_set_autoreload);
RUNTIME_PROPERTY(autoreload, OV_ROM_PTR(&runtime_set_autoreload_obj));

// No Bluetooth console on this board.
RUNTIME_GETTER(ble_workflow, ov_const_false);
// Raises for every value, even False, which is what the getter reports.
static ov_obj_t runtime_set_ble_workflow(ov_obj_t, ov_obj_t) { ov_raise_NotImplementedError(nullptr); }
static OV_DEFINE_CONST_FUN_OBJ_2(runtime_set_ble_workflow_obj, runtime_set_ble_workflow);
RUNTIME_PROPERTY(ble_workflow, OV_ROM_PTR(&runtime_set_ble_workflow_obj));

RUNTIME_GETTER(rgb_status_brightness, ov_obj_new_int(rgb_status_brightness));
static ov_obj_t runtime_set_rgb_status_brightness(ov_obj_t, ov_obj_t value) {
    // The range check has to come before the cast. An unchecked 256 would wrap to 0 in a uint8_t
    // and turn a too-large value into darkness instead of an error.
    rgb_status_brightness = (uint8_t)ov_arg_validate_int_range(ov_obj_get_int(value), 0, 255, OV_QSTR_brightness);
    return ov_const_none;
}
static OV_DEFINE_CONST_FUN_OBJ_2(runtime_set_rgb_status_brightness_obj, runtime_set_rgb_status_brightness);
RUNTIME_PROPERTY(rgb_status_brightness, OV_ROM_PTR(&runtime_set_rgb_status_brightness_obj));

// The primary display: the one the supervisor keeps showing between runs.
static ov_obj_t runtime_get_display(ov_obj_t) {
    ov_obj_t display = common_hal_displayio_get_primary_display();
    // OV_NO_OBJECT is a marker for C code and not a Python value, so it must be replaced by None
    // before it reaches a program.
    return display == OV_NO_OBJECT ? ov_const_none : display;
}
static OV_DEFINE_CONST_FUN_OBJ_1(runtime_get_display_obj, runtime_get_display);
static ov_obj_t runtime_set_display(ov_obj_t, ov_obj_t value) {
    // The value is passed on as it came; this layer makes no type check.
    common_hal_displayio_set_primary_display(value);
    return ov_const_none;
}
static OV_DEFINE_CONST_FUN_OBJ_2(runtime_set_display_obj, runtime_set_display);
RUNTIME_PROPERTY(display, OV_ROM_PTR(&runtime_set_display_obj));

// The keys are the attribute names a program sees. A property defined above stays out of reach
// until it has a row here.
static const ov_rom_map_elem_t runtime_locals_table[] = {
    {OV_ROM_QSTR(OV_QSTR_usb_connected), OV_ROM_PTR(&runtime_usb_connected_obj)},
    {OV_ROM_QSTR(OV_QSTR_serial_connected), OV_ROM_PTR(&runtime_serial_connected_obj)},
    {OV_ROM_QSTR(OV_QSTR_serial_bytes_available), OV_ROM_PTR(&runtime_serial_bytes_available_obj)},
    {OV_ROM_QSTR(OV_QSTR_run_reason), OV_ROM_PTR(&runtime_run_reason_obj)},
    {OV_ROM_QSTR(OV_QSTR_safe_mode_reason), OV_ROM_PTR(&runtime_safe_mode_reason_obj)},
    {OV_ROM_QSTR(OV_QSTR_autoreload), OV_ROM_PTR(&runtime_autoreload_obj)},
    {OV_ROM_QSTR(OV_QSTR_ble_workflow), OV_ROM_PTR(&runtime_ble_workflow_obj)},
    {OV_ROM_QSTR(OV_QSTR_rgb_status_brightness), OV_ROM_PTR(&runtime_rgb_status_brightness_obj)},
    {OV_ROM_QSTR(OV_QSTR_display), OV_ROM_PTR(&runtime_display_obj)},
};
static OV_DEFINE_CONST_DICT(runtime_locals_dict, runtime_locals_table);

// The type bit announces that the locals hold descriptors, in this case properties whose getters
// and setters must run on attribute access.
OV_DEFINE_CONST_OBJ_TYPE(supervisor_runtime_type, OV_QSTR_Runtime, OV_TYPEBIT_HAS_DESCRIPTORS, locals_dict,
                         (ov_obj_dict_t *)&runtime_locals_dict);

// Holds nothing but its type pointer, so it can be constant even though its attributes are
// assignable: the setters change supervisor state, not this object.
const supervisor_runtime_obj_t supervisor_runtime_obj = {{&supervisor_runtime_type}};
