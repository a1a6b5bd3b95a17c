// Starting and ending an interpreter instance.
//
// Invariant: after ov_init every root word of the state is either 0 or a
// value that belongs to this run; nothing from an earlier run survives.
#include "py/ovinit.h"

#include <cstring>

#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objlist.h"
#include "py/qstr.h"
#include "py/state.h"

ov_state_ctx_t ov_state_ctx;

void ov_init() {
    // Clear the root block and the rest of the run state that follows it;
    // the frame stack, stack guard and heap were set up by the caller.
    uint8_t *from = (uint8_t *)&ov_state_ctx.thread.dict_locals;
    uint8_t *to = (uint8_t *)&ov_state_ctx.vm.vm_is_running;
    memset(from, 0, to - from);
    ov_state_ctx.thread.warnings_action = 0;
    qstr_init();
    ov_exceptions_init();
    // sys.modules starts empty; sys.path searches the current directory,
    // the root and /lib (the run cycle may set it again).
    ov_state_ctx.vm.ov_loaded_modules_dict = ov_obj_new_dict(3);
    const ov_obj_t path[3] = {ov_obj_new_qstr(OV_QSTR_), ov_obj_new_qstr(OV_QSTR__slash_),
                              ov_obj_new_qstr(OV_QSTR__slash_lib)};
    ov_state_ctx.vm.ov_sys_path = ov_obj_new_list(3, path);
}

void ov_deinit() {}
