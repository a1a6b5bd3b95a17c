// microcontroller.RunMode, an enumeration of the run modes for the next reset.
#include "shared-bindings/microcontroller/RunMode.h"

#include "py/map.h"
#include "py/qstr.h"
#include "shared-bindings/util/enum.h"

// Defines the RunMode members as constant objects and publishes them as attributes of the type
// through the locals table. Their codes come from mcu_runmode_t and run from 0 to 3 without a gap,
// which on_next_reset relies on when it walks them to recognise its argument.
static const tw_enum_obj_t runmode_uf2 = TW_ENUM_MEMBER(mcu_runmode_type, RUNMODE_UF2, OV_QSTR_UF2);
static const tw_enum_obj_t runmode_normal = TW_ENUM_MEMBER(mcu_runmode_type, RUNMODE_NORMAL, OV_QSTR_NORMAL);
static const tw_enum_obj_t runmode_safe_mode = TW_ENUM_MEMBER(mcu_runmode_type, RUNMODE_SAFE_MODE, OV_QSTR_SAFE_MODE);
static const tw_enum_obj_t runmode_bootloader =
    TW_ENUM_MEMBER(mcu_runmode_type, RUNMODE_BOOTLOADER, OV_QSTR_BOOTLOADER);

static const ov_rom_map_elem_t runmode_locals_table[] = {
    {OV_ROM_QSTR(OV_QSTR_UF2), OV_ROM_PTR(&runmode_uf2)},
    {OV_ROM_QSTR(OV_QSTR_NORMAL), OV_ROM_PTR(&runmode_normal)},
    {OV_ROM_QSTR(OV_QSTR_SAFE_MODE), OV_ROM_PTR(&runmode_safe_mode)},
    {OV_ROM_QSTR(OV_QSTR_BOOTLOADER), OV_ROM_PTR(&runmode_bootloader)},
};
static OV_DEFINE_CONST_DICT(runmode_locals_dict, runmode_locals_table);

static void runmode_print(const ov_print_t *print, ov_obj_t self, ov_print_kind_t) {
    // Printing is shared with ResetReason; both name microcontroller as the module the type
    // belongs to.
    tw_enum_print(print, OV_QSTR_microcontroller, self);
}

OV_DEFINE_CONST_OBJ_TYPE(mcu_runmode_type, OV_QSTR_RunMode, 0, print, runmode_print, locals_dict,
                         (ov_obj_dict_t *)&runmode_locals_dict);
