// NotImplementedError for the GATT members no GATT database backs here.
#include "shared-bindings/_bleio/gatt_unsupported.h"

#include "py/qstr.h"
#include "py/runtime.h"

static ov_obj_t bleio_gatt_unsupported(size_t, const ov_obj_t *) { ov_raise_NotImplementedError(nullptr); }
OV_DEFINE_CONST_FUN_OBJ_VAR(bleio_gatt_unsupported_obj, 0, bleio_gatt_unsupported);
