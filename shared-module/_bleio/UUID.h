// A Bluetooth UUID: 16 stored bytes, least significant first (the reverse
// of the written form), and its size.  A 16-bit UUID is kept on the
// Bluetooth base UUID with its value in bytes 12 and 13.
//
// Invariant: size is 16 or 128; a size-16 UUID's other bytes are the base.
#pragma once

#include <cstdint>

#include "py/obj.h"

struct bleio_uuid_obj_t {
    ov_obj_base_t base;  // bleio_uuid_type
    uint8_t uuid128[16]; // least significant byte first
    uint8_t size;        // 16 or 128
};

extern const ov_obj_type_t bleio_uuid_type;

// uuid128 null: a 16-bit UUID of value uuid16; else the 16 bytes given.
void common_hal_bleio_uuid_construct(bleio_uuid_obj_t *self, uint32_t uuid16, const uint8_t uuid128[16]);
uint32_t common_hal_bleio_uuid_get_uuid16(bleio_uuid_obj_t *self);
void common_hal_bleio_uuid_get_uuid128(bleio_uuid_obj_t *self, uint8_t out16[16]);
uint32_t common_hal_bleio_uuid_get_size(bleio_uuid_obj_t *self);
// Writes size / 8 bytes: the value low byte first, or the 16 stored bytes.
void common_hal_bleio_uuid_pack_into(bleio_uuid_obj_t *self, uint8_t *buf);
// True when the stored bytes are the base UUID around bytes 12 and 13.
bool bleio_uuid_on_base(const uint8_t uuid128[16]);
