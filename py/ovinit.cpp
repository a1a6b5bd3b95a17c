// Starting and ending an interpreter instance.
//
// Invariant: after ov_init every root word of the state is either 0, a
// value that belongs to this run, or a mount record that outlives runs.
#include "py/ovinit.h"

#include <cstring>

#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objlist.h"
#include "py/qstr.h"
#include "py/state.h"

ov_state_ctx_t ov_state_ctx;

void ov_init() {
    // The frame stack, stack guard and heap were set up by the caller, and
    // the mount list outlives runs: everything else starts empty.
    memset((void *)&ov_state_ctx.roots, 0, offsetof(ov_state_roots_t, vfs));
    memset((void *)&ov_state_ctx.run, 0, sizeof ov_state_ctx.run);
    qstr_init();
    ov_exceptions_init();
    // sys.modules starts empty; sys.path searches the current directory,
    // the root and /lib (the run cycle may set it again).
    ov_state_ctx.roots.ov_loaded_modules_dict = ov_obj_new_dict(3);
    const ov_obj_t path[3] = {ov_obj_new_qstr(OV_QSTR_), ov_obj_new_qstr(OV_QSTR__slash_),
                              ov_obj_new_qstr(OV_QSTR__slash_lib)};
    ov_state_ctx.roots.ov_sys_path = ov_obj_new_list(3, path);
}

void ov_deinit() {}
