// The Processor type's read-only properties over the port's values.
#include "shared-bindings/microcontroller/Processor.h"

#include <cmath>

#include "py/map.h"
#include "py/objarray.h"
#include "py/objfun.h"
#include "py/objtype.h"
#include "py/qstr.h"
#include "shared-bindings/util/enum.h"

// Exposes the chip's readings to Python as read-only attributes. Each getter ignores its instance
// argument, calls the port and converts the result to a Python object. The macro, placed after a
// getter named processor_get_ plus the property name, wraps it in a function object and a property
// whose setter and deleter are None, which makes it read-only. The locals table then publishes the
// properties on the type.
#define PROCESSOR_PROPERTY(name)                                                        \
    static OV_DEFINE_CONST_FUN_OBJ_1(processor_get_##name##_obj, processor_get_##name); \
    static const ov_obj_property_t processor_##name##_obj = {                           \
        {&ov_type_property}, {OV_ROM_PTR(&processor_get_##name##_obj), OV_ROM_NONE, OV_ROM_NONE}}

// NaN does not equal itself, so it takes isnan and not a comparison to spot the port's sign for no
// reading.
static ov_obj_t float_or_none(float f) { return std::isnan(f) ? ov_const_none : ov_obj_new_float(f); }

static ov_obj_t processor_get_frequency(ov_obj_t) {
    return ov_obj_new_int_from_uint(common_hal_mcu_processor_get_frequency());
}
PROCESSOR_PROPERTY(frequency);

static ov_obj_t processor_get_reset_reason(ov_obj_t) {
    return tw_enum_find(&mcu_reset_reason_type, common_hal_mcu_processor_get_reset_reason());
}
PROCESSOR_PROPERTY(reset_reason);

static ov_obj_t processor_get_temperature(ov_obj_t) {
    return float_or_none(common_hal_mcu_processor_get_temperature());
}
PROCESSOR_PROPERTY(temperature);

static ov_obj_t processor_get_uid(ov_obj_t) {
    // sizeof below gives the full 8 bytes because raw_id is a local array; through a pointer
    // parameter it would give the pointer's size.
    uint8_t raw_id[COMMON_HAL_MCU_PROCESSOR_UID_LENGTH];
    common_hal_mcu_processor_get_uid(raw_id);
    return ov_obj_new_bytearray(sizeof raw_id, raw_id);
}
PROCESSOR_PROPERTY(uid);

static ov_obj_t processor_get_voltage(ov_obj_t) { return float_or_none(common_hal_mcu_processor_get_voltage()); }
PROCESSOR_PROPERTY(voltage);

static const ov_rom_map_elem_t processor_locals_table[] = {
    {OV_ROM_QSTR(OV_QSTR_frequency), OV_ROM_PTR(&processor_frequency_obj)},
    {OV_ROM_QSTR(OV_QSTR_reset_reason), OV_ROM_PTR(&processor_reset_reason_obj)},
    {OV_ROM_QSTR(OV_QSTR_temperature), OV_ROM_PTR(&processor_temperature_obj)},
    {OV_ROM_QSTR(OV_QSTR_uid), OV_ROM_PTR(&processor_uid_obj)},
    {OV_ROM_QSTR(OV_QSTR_voltage), OV_ROM_PTR(&processor_voltage_obj)},
};
static OV_DEFINE_CONST_DICT(processor_locals_dict, processor_locals_table);

// The descriptor flag makes attribute lookup run a property's getter instead of handing back the
// property object.
OV_DEFINE_CONST_OBJ_TYPE(mcu_processor_type, OV_QSTR_Processor, OV_TYPEBIT_HAS_DESCRIPTORS, locals_dict,
                         (ov_obj_dict_t *)&processor_locals_dict);

// It holds no state beyond its type pointer, so one constant object serves each use of the cpu
// attribute.
const mcu_processor_obj_t common_hal_mcu_processor_obj = {{&mcu_processor_type}};
