// supervisor.RunReason, an enumeration whose values are the run cycle's
// run reasons (STARTUP 0 .. REPL_RELOAD 3).
#include "shared-bindings/supervisor/RunReason.h"

#include "py/map.h"
#include "py/qstr.h"
#include "shared-bindings/util/enum.h"
#include "supervisor/shared/run_reason.h"

// Defines one constant object for each run reason and puts them in the type's locals, so Python
// reads them as attributes of RunReason. Each object ties a C enumerator to the name it has in
// Python. The run_reason getter in Runtime hands this type to tw_enum_find to turn the
// supervisor's number into a member.
static const tw_enum_obj_t run_reason_startup =
    TW_ENUM_MEMBER(supervisor_run_reason_type, RUN_REASON_STARTUP, OV_QSTR_STARTUP);
static const tw_enum_obj_t run_reason_auto_reload =
    TW_ENUM_MEMBER(supervisor_run_reason_type, RUN_REASON_AUTO_RELOAD, OV_QSTR_AUTO_RELOAD);
static const tw_enum_obj_t run_reason_supervisor_reload =
    TW_ENUM_MEMBER(supervisor_run_reason_type, RUN_REASON_SUPERVISOR_RELOAD, OV_QSTR_SUPERVISOR_RELOAD);
static const tw_enum_obj_t run_reason_repl_reload =
    TW_ENUM_MEMBER(supervisor_run_reason_type, RUN_REASON_REPL_RELOAD, OV_QSTR_REPL_RELOAD);

// A new reason needs both a member object above and a row here.
static const ov_rom_map_elem_t run_reason_locals_table[] = {
    {OV_ROM_QSTR(OV_QSTR_STARTUP), OV_ROM_PTR(&run_reason_startup)},
    {OV_ROM_QSTR(OV_QSTR_AUTO_RELOAD), OV_ROM_PTR(&run_reason_auto_reload)},
    {OV_ROM_QSTR(OV_QSTR_SUPERVISOR_RELOAD), OV_ROM_PTR(&run_reason_supervisor_reload)},
    {OV_ROM_QSTR(OV_QSTR_REPL_RELOAD), OV_ROM_PTR(&run_reason_repl_reload)},
};
static OV_DEFINE_CONST_DICT(run_reason_locals_dict, run_reason_locals_table);

// The print kind is ignored, so str and repr give the same text.
static void run_reason_print(const ov_print_t *print, ov_obj_t self, ov_print_kind_t) {
    tw_enum_print(print, OV_QSTR_supervisor, self);
}

OV_DEFINE_CONST_OBJ_TYPE(supervisor_run_reason_type, OV_QSTR_RunReason, 0, print, run_reason_print, locals_dict,
                         (ov_obj_dict_t *)&run_reason_locals_dict);
