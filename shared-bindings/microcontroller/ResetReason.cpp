// microcontroller.ResetReason, an enumeration of the chip's reset causes.
#include "shared-bindings/microcontroller/ResetReason.h"

#include "py/map.h"
#include "py/qstr.h"
#include "shared-bindings/util/enum.h"

// Builds the ResetReason enumeration from constant objects, each pairing a reset cause's code with
// its Python name. The macro names a member reason_ plus that Python name, and the locals table
// publishes it as an attribute of the type. A new cause therefore needs both a REASON line and a
// table entry.
#define REASON(c_name, q_name) \
    static const tw_enum_obj_t reason_##q_name = TW_ENUM_MEMBER(mcu_reset_reason_type, c_name, OV_QSTR_##q_name)
REASON(RESET_REASON_POWER_ON, POWER_ON);
REASON(RESET_REASON_BROWNOUT, BROWNOUT);
REASON(RESET_REASON_SOFTWARE, SOFTWARE);
REASON(RESET_REASON_DEEP_SLEEP_ALARM, DEEP_SLEEP_ALARM);
REASON(RESET_REASON_RESET_PIN, RESET_PIN);
REASON(RESET_REASON_WATCHDOG, WATCHDOG);
REASON(RESET_REASON_UNKNOWN, UNKNOWN);
REASON(RESET_REASON_RESCUE_DEBUG, RESCUE_DEBUG);

static const ov_rom_map_elem_t reset_reason_locals_table[] = {
    {OV_ROM_QSTR(OV_QSTR_POWER_ON), OV_ROM_PTR(&reason_POWER_ON)},
    {OV_ROM_QSTR(OV_QSTR_BROWNOUT), OV_ROM_PTR(&reason_BROWNOUT)},
    {OV_ROM_QSTR(OV_QSTR_SOFTWARE), OV_ROM_PTR(&reason_SOFTWARE)},
    {OV_ROM_QSTR(OV_QSTR_DEEP_SLEEP_ALARM), OV_ROM_PTR(&reason_DEEP_SLEEP_ALARM)},
    {OV_ROM_QSTR(OV_QSTR_RESET_PIN), OV_ROM_PTR(&reason_RESET_PIN)},
    {OV_ROM_QSTR(OV_QSTR_WATCHDOG), OV_ROM_PTR(&reason_WATCHDOG)},
    {OV_ROM_QSTR(OV_QSTR_UNKNOWN), OV_ROM_PTR(&reason_UNKNOWN)},
    {OV_ROM_QSTR(OV_QSTR_RESCUE_DEBUG), OV_ROM_PTR(&reason_RESCUE_DEBUG)},
};
static OV_DEFINE_CONST_DICT(reset_reason_locals_dict, reset_reason_locals_table);

static void reset_reason_print(const ov_print_t *print, ov_obj_t self, ov_print_kind_t) {
    // The module name is passed in because the member itself is built only from its type, code and
    // own name.
    tw_enum_print(print, OV_QSTR_microcontroller, self);
}

// No make_new is given, so the constants above are the whole set of members.
OV_DEFINE_CONST_OBJ_TYPE(mcu_reset_reason_type, OV_QSTR_ResetReason, 0, print, reset_reason_print, locals_dict,
                         (ov_obj_dict_t *)&reset_reason_locals_dict);
