// microcontroller.RunMode: how the board comes up after the next reset.
#pragma once

#include "py/obj.h"

enum mcu_runmode_t : uint8_t {
    RUNMODE_UF2 = 0,
    RUNMODE_NORMAL = 1,
    RUNMODE_SAFE_MODE = 2,
    RUNMODE_BOOTLOADER = 3,
};

extern const ov_obj_type_t mcu_runmode_type;
