// Address storage.
#include "shared-module/_bleio/Address.h"

#include "py/qstr.h"
#include "py/objmalloc.h"
#include "py/objstr.h"

void common_hal_bleio_address_construct(bleio_address_obj_t *self, const uint8_t *bytes, uint8_t address_type) {
    self->bytes = ov_obj_new_bytes(bytes, 6);
    self->type = address_type;
}

ov_obj_t common_hal_bleio_address_get_address_bytes(bleio_address_obj_t *self) { return self->bytes; }

uint8_t common_hal_bleio_address_get_type(bleio_address_obj_t *self) { return self->type; }

ov_obj_t bleio_address_new(const uint8_t *bytes, uint8_t address_type) {
    auto *self = ov_obj_malloc(bleio_address_obj_t, &bleio_address_type);
    self->bytes = ov_const_none;
    common_hal_bleio_address_construct(self, bytes, address_type);
    return ov_obj_from_ptr(self);
}
