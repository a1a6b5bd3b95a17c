// The microcontroller module's functions and table.
#include "shared-bindings/microcontroller/__init__.h"

#include "ports/zephyr-tw/boards/nordic_nrf5340dk/pins.h"
#include "py/argcheck.h"
#include "py/map.h"
#include "py/objfun.h"
#include "py/objmodule.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "shared-bindings/microcontroller/Pin.h"
#include "shared-bindings/microcontroller/Processor.h"
#include "shared-bindings/microcontroller/ResetReason.h"
#include "shared-bindings/util/enum.h"

// Forms the Python face of the microcontroller module. Thin wrappers convert their arguments, call
// the port and return None, and the globals table joins them with the cpu instance, the
// enumeration types, the Pin type and a nested module of pins.
static ov_obj_t mcu_delay_us(ov_obj_t delay_obj) {
    ov_int_t delay = ov_obj_get_int(delay_obj);
    // A zero or negative delay returns at once. Without this test, -1 would be cast to 4294967295
    // microseconds, a wait of over an hour.
    if (delay > 0) {
        common_hal_mcu_delay_us((uint32_t)delay);
    }
    return ov_const_none;
}
static OV_DEFINE_CONST_FUN_OBJ_1(mcu_delay_us_obj, mcu_delay_us);

static ov_obj_t mcu_disable_interrupts() {
    common_hal_mcu_disable_interrupts();
    return ov_const_none;
}
static OV_DEFINE_CONST_FUN_OBJ_0(mcu_disable_interrupts_obj, mcu_disable_interrupts);

static ov_obj_t mcu_enable_interrupts() {
    common_hal_mcu_enable_interrupts();
    return ov_const_none;
}
static OV_DEFINE_CONST_FUN_OBJ_0(mcu_enable_interrupts_obj, mcu_enable_interrupts);

// The members are told apart by identity: anything else is no run mode.
static ov_obj_t mcu_on_next_reset(ov_obj_t run_mode) {
    // The counter is a plain integer so that it can step past RUNMODE_BOOTLOADER (3) to 4 and end
    // the loop. A new run mode must extend this range without a gap.
    for (uint16_t v = RUNMODE_UF2; v <= RUNMODE_BOOTLOADER; ++v) {
        // RunMode.SAFE_MODE matches on the third pass, with v at 2; the integer 2 matches on none,
        // as it is not a member object.
        if (run_mode == tw_enum_find(&mcu_runmode_type, v)) {
            common_hal_mcu_on_next_reset((mcu_runmode_t)v);
            return ov_const_none;
        }
    }
    // This raises, so no return value is needed after it.
    ov_arg_error_invalid(OV_QSTR_run_mode);
}
static OV_DEFINE_CONST_FUN_OBJ_1(mcu_on_next_reset_obj, mcu_on_next_reset);

// Nothing is returned because the port call is declared noreturn.
static ov_obj_t mcu_reset() { common_hal_mcu_reset(); }
static OV_DEFINE_CONST_FUN_OBJ_0(mcu_reset_obj, mcu_reset);

// Wraps the pin table in a module object that is not registered by itself; scripts reach it as
// microcontroller.pin, distinct from the type microcontroller.Pin.
static const ov_obj_module_t mcu_pin_module = {{&ov_type_module}, (ov_obj_dict_t *)&mcu_pin_globals};

// nvm and watchdog are present with the value None, so reading them gives None and not an
// AttributeError.
static const ov_rom_map_elem_t mcu_module_globals_table[] = {
    {OV_ROM_QSTR(OV_QSTR___name__), OV_ROM_QSTR(OV_QSTR_microcontroller)},
    {OV_ROM_QSTR(OV_QSTR_cpu), OV_ROM_PTR(&common_hal_mcu_processor_obj)},
    {OV_ROM_QSTR(OV_QSTR_delay_us), OV_ROM_PTR(&mcu_delay_us_obj)},
    {OV_ROM_QSTR(OV_QSTR_disable_interrupts), OV_ROM_PTR(&mcu_disable_interrupts_obj)},
    {OV_ROM_QSTR(OV_QSTR_enable_interrupts), OV_ROM_PTR(&mcu_enable_interrupts_obj)},
    {OV_ROM_QSTR(OV_QSTR_on_next_reset), OV_ROM_PTR(&mcu_on_next_reset_obj)},
    {OV_ROM_QSTR(OV_QSTR_reset), OV_ROM_PTR(&mcu_reset_obj)},
    {OV_ROM_QSTR(OV_QSTR_nvm), OV_ROM_NONE},
    {OV_ROM_QSTR(OV_QSTR_watchdog), OV_ROM_NONE},
    {OV_ROM_QSTR(OV_QSTR_ResetReason), OV_ROM_PTR(&mcu_reset_reason_type)},
    {OV_ROM_QSTR(OV_QSTR_RunMode), OV_ROM_PTR(&mcu_runmode_type)},
    {OV_ROM_QSTR(OV_QSTR_Pin), OV_ROM_PTR(&mcu_pin_type)},
    {OV_ROM_QSTR(OV_QSTR_pin), OV_ROM_PTR(&mcu_pin_module)},
    {OV_ROM_QSTR(OV_QSTR_Processor), OV_ROM_PTR(&mcu_processor_type)},
};
static OV_DEFINE_CONST_DICT(mcu_module_globals, mcu_module_globals_table);

// A const object at namespace scope has internal linkage in C++; this earlier extern declaration
// gives the definition external linkage.
extern const ov_obj_module_t microcontroller_module;
const ov_obj_module_t microcontroller_module = {{&ov_type_module}, (ov_obj_dict_t *)&mcu_module_globals};
OV_REGISTER_MODULE(OV_QSTR_microcontroller, microcontroller_module);
