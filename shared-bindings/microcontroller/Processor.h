// microcontroller.Processor: the chip's frequency, reset reason,
// temperature, unique id and voltage as read-only properties of one
// constant instance, microcontroller.cpu.
#pragma once

#include <cstdint>

#include "py/obj.h"
#include "shared-bindings/microcontroller/ResetReason.h"

struct mcu_processor_obj_t {
    ov_obj_base_t base;
};

extern const ov_obj_type_t mcu_processor_type;
extern const mcu_processor_obj_t common_hal_mcu_processor_obj;

constexpr size_t COMMON_HAL_MCU_PROCESSOR_UID_LENGTH = 8;

uint32_t common_hal_mcu_processor_get_frequency();
mcu_reset_reason_t common_hal_mcu_processor_get_reset_reason();
// NaN when the port cannot tell (the property then gives None).
float common_hal_mcu_processor_get_temperature();
float common_hal_mcu_processor_get_voltage();
// Fills COMMON_HAL_MCU_PROCESSOR_UID_LENGTH bytes (zero-padded).
void common_hal_mcu_processor_get_uid(uint8_t *raw_id);
