// UUID storage: the base UUID, and the 16- and 128-bit views of it.
#include "shared-module/_bleio/UUID.h"

#include <cstring>

static const uint8_t base_uuid[16] = {0xFB, 0x34, 0x9B, 0x5F, 0x80, 0x00, 0x00, 0x80,
                                      0x00, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};

void common_hal_bleio_uuid_construct(bleio_uuid_obj_t *self, uint32_t uuid16, const uint8_t uuid128[16]) {
    if (uuid128 == nullptr) {
        memcpy(self->uuid128, base_uuid, 16);
        self->uuid128[12] = (uint8_t)uuid16;
        self->uuid128[13] = (uint8_t)(uuid16 >> 8);
        self->size = 16;
    } else {
        memcpy(self->uuid128, uuid128, 16);
        self->size = 128;
    }
}

uint32_t common_hal_bleio_uuid_get_uuid16(bleio_uuid_obj_t *self) {
    return self->size == 16 ? (uint32_t)(self->uuid128[12] | (self->uuid128[13] << 8)) : 0;
}

void common_hal_bleio_uuid_get_uuid128(bleio_uuid_obj_t *self, uint8_t out16[16]) { memcpy(out16, self->uuid128, 16); }

uint32_t common_hal_bleio_uuid_get_size(bleio_uuid_obj_t *self) { return self->size; }

void common_hal_bleio_uuid_pack_into(bleio_uuid_obj_t *self, uint8_t *buf) {
    if (self->size == 16) {
        buf[0] = self->uuid128[12];
        buf[1] = self->uuid128[13];
    } else {
        memcpy(buf, self->uuid128, 16);
    }
}

bool bleio_uuid_on_base(const uint8_t uuid128[16]) {
    return memcmp(uuid128, base_uuid, 12) == 0 && uuid128[14] == 0 && uuid128[15] == 0;
}
