// A Bluetooth device address: six bytes, least significant first, and the
// address type (public, random static, resolvable or non-resolvable private).
//
// Invariant: bytes is a 6-byte bytes object; type is 0 to 3.
#pragma once

#include <cstdint>

#include "py/obj.h"

enum {
    BLEIO_ADDRESS_TYPE_PUBLIC = 0,
    BLEIO_ADDRESS_TYPE_RANDOM_STATIC = 1,
    BLEIO_ADDRESS_TYPE_RANDOM_PRIVATE_RESOLVABLE = 2,
    BLEIO_ADDRESS_TYPE_RANDOM_PRIVATE_NON_RESOLVABLE = 3,
};

struct bleio_address_obj_t {
    ov_obj_base_t base; // bleio_address_type
    uint8_t type;       // BLEIO_ADDRESS_TYPE_*
    ov_obj_t bytes;     // 6 bytes, least significant first
};

extern const ov_obj_type_t bleio_address_type;

void common_hal_bleio_address_construct(bleio_address_obj_t *self, const uint8_t *bytes, uint8_t address_type);
ov_obj_t common_hal_bleio_address_get_address_bytes(bleio_address_obj_t *self);
uint8_t common_hal_bleio_address_get_type(bleio_address_obj_t *self);
// A new Address object over a copy of the 6 bytes.
ov_obj_t bleio_address_new(const uint8_t *bytes, uint8_t address_type);
