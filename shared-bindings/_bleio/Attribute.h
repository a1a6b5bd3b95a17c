// The GATT security modes and the checks of an attribute's permissions and
// initial value, shared by Characteristic and Descriptor.
#pragma once

#include "py/obj.h"

enum {
    BLEIO_SECURITY_MODE_NO_ACCESS = 0x00,
    BLEIO_SECURITY_MODE_OPEN = 0x11,
    BLEIO_SECURITY_MODE_ENC_NO_MITM = 0x21,
    BLEIO_SECURITY_MODE_ENC_WITH_MITM = 0x31,
    BLEIO_SECURITY_MODE_LESC_ENC_WITH_MITM = 0x41,
    BLEIO_SECURITY_MODE_SIGNED_NO_MITM = 0x12,
    BLEIO_SECURITY_MODE_SIGNED_WITH_MITM = 0x22,
};

// Both permissions valid, max_length >= 0, and the initial value (None:
// max_length zero bytes when fixed_length, else empty) exactly max_length
// long when fixed_length, else at most that.
void bleio_attribute_validate_value(ov_int_t read_perm, ov_int_t write_perm, ov_int_t max_length, bool fixed_length,
                                    ov_obj_t initial_value);
