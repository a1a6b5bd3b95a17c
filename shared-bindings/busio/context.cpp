// The methods every board bus object shares (see context.h).
#include "shared-bindings/busio/context.h"

static ov_obj_t busio_deinit(ov_obj_t) { return ov_const_none; }
OV_DEFINE_CONST_FUN_OBJ_1(busio_deinit_obj, busio_deinit);

static ov_obj_t busio_enter(ov_obj_t self_in) { return self_in; }
OV_DEFINE_CONST_FUN_OBJ_1(busio_enter_obj, busio_enter);

static ov_obj_t busio_exit(size_t, const ov_obj_t *) { return ov_const_none; }
OV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(busio_exit_obj, 1, 4, busio_exit);
