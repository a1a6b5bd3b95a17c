// _bleio.Attribute: the security-mode constants, their check, and the
// value checks characteristics and descriptors share.
#include "shared-bindings/_bleio/Attribute.h"

#include "py/qstr.h"
#include "py/argcheck.h"
#include "py/map.h"
#include "py/objstr.h"
#include "py/objtype.h"
#include "py/runtime.h"
#include "shared-bindings/_bleio/__init__.h"

// Checks the permissions and initial value of a GATT attribute and publishes the accepted modes as
// class constants. The value check first puts both permissions through the mode check, then
// measures the initial value against max_length. Nothing is returned, so a bad argument shows up
// only as a raised error. The mode codes have gaps between them, so they are matched one by one,
// and a new mode needs both a case here and a row in the table.
void bleio_attribute_validate_security_mode(ov_int_t mode) {
    switch (mode) {
        case BLEIO_SECURITY_MODE_NO_ACCESS:
        case BLEIO_SECURITY_MODE_OPEN:
        case BLEIO_SECURITY_MODE_ENC_NO_MITM:
        case BLEIO_SECURITY_MODE_ENC_WITH_MITM:
        case BLEIO_SECURITY_MODE_LESC_ENC_WITH_MITM:
        case BLEIO_SECURITY_MODE_SIGNED_NO_MITM:
        case BLEIO_SECURITY_MODE_SIGNED_WITH_MITM: return;
        default: ov_arg_error_invalid(OV_QSTR_security_mode);
    }
}

void bleio_attribute_validate_value(ov_int_t read_perm, ov_int_t write_perm, ov_int_t max_length, bool fixed_length,
                                    ov_obj_t initial_value) {
    bleio_attribute_validate_security_mode(read_perm);
    bleio_attribute_validate_security_mode(write_perm);
    // This must come before the casts to size_t below, which would turn a negative max_length into
    // a huge limit.
    ov_arg_validate_int_min(max_length, 0, OV_QSTR_max_length);
    size_t len = 0;
    if (initial_value == ov_const_none) {
        // None has no buffer to measure, so its length is worked out: with max_length 20 it counts
        // as 20 when fixed_length is set and 0 otherwise, and passes the matching check below
        // either way.
        len = fixed_length && max_length > 0 ? (size_t)max_length : 0;
    } else {
        ov_buffer_info_t info;
        ov_get_buffer(initial_value, &info, OV_BUF_WANT_READ | OV_BUF_RAISE_IF_ABSENT);
        len = info.len;
    }
    // With max_length 20, a 5-byte value is refused when fixed_length is set and accepted when it
    // is not.
    if (fixed_length) {
        ov_arg_validate_length(len, (size_t)max_length, OV_QSTR_initial_value);
    } else {
        ov_arg_validate_length_max(len, (size_t)max_length, OV_QSTR_initial_value);
    }
}

static const ov_rom_map_elem_t bleio_attribute_locals_table[] = {
    {OV_ROM_QSTR(OV_QSTR_NO_ACCESS), OV_ROM_INT(BLEIO_SECURITY_MODE_NO_ACCESS)},
    {OV_ROM_QSTR(OV_QSTR_OPEN), OV_ROM_INT(BLEIO_SECURITY_MODE_OPEN)},
    {OV_ROM_QSTR(OV_QSTR_ENCRYPT_NO_MITM), OV_ROM_INT(BLEIO_SECURITY_MODE_ENC_NO_MITM)},
    {OV_ROM_QSTR(OV_QSTR_ENCRYPT_WITH_MITM), OV_ROM_INT(BLEIO_SECURITY_MODE_ENC_WITH_MITM)},
    {OV_ROM_QSTR(OV_QSTR_LESC_ENCRYPT_WITH_MITM), OV_ROM_INT(BLEIO_SECURITY_MODE_LESC_ENC_WITH_MITM)},
    {OV_ROM_QSTR(OV_QSTR_SIGNED_NO_MITM), OV_ROM_INT(BLEIO_SECURITY_MODE_SIGNED_NO_MITM)},
    {OV_ROM_QSTR(OV_QSTR_SIGNED_WITH_MITM), OV_ROM_INT(BLEIO_SECURITY_MODE_SIGNED_WITH_MITM)},
};
static OV_DEFINE_CONST_DICT(bleio_attribute_locals_dict, bleio_attribute_locals_table);

OV_DEFINE_CONST_OBJ_TYPE(bleio_attribute_type, OV_QSTR_Attribute, 0, locals_dict,
                         (ov_obj_dict_t *)&bleio_attribute_locals_dict);
