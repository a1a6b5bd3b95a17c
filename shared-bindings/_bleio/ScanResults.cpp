// _bleio.ScanResults: an iterator of ScanEntry objects over the scan ring.
#include "shared-module/_bleio/ScanResults.h"

#include "py/qstr.h"
#include "py/objtype.h"

static ov_obj_t bleio_scanresults_iternext(ov_obj_t self) {
    return common_hal_bleio_scanresults_next((bleio_scanresults_obj_t *)self);
}

OV_DEFINE_CONST_OBJ_TYPE(bleio_scanresults_type, OV_QSTR_ScanResults, OV_TYPEBIT_SELF_ITERATOR, iternext,
                         bleio_scanresults_iternext);
