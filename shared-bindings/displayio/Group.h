// displayio.Group and its native operations.
#pragma once

#include <cstdint>

#include "py/obj.h"
#include "shared-module/displayio/Group.h"

// Declares the Group type and the native operations behind it, split so that native_group unwraps
// the Python object once and the functions below work on the resulting pointer.
extern const ov_obj_type_t displayio_group_type;

// The native group behind obj (a Group or an instance of a subclass);
// ValueError "Must be a %q subclass." otherwise.
displayio_group_t *native_group(ov_obj_t obj);

bool common_hal_displayio_group_get_hidden(displayio_group_t *self);
void common_hal_displayio_group_set_hidden(displayio_group_t *self, bool hidden);
uint32_t common_hal_displayio_group_get_scale(displayio_group_t *self);
// The Python constructor and setter let only 1 to 32767 through to the native scale.
void common_hal_displayio_group_set_scale(displayio_group_t *self, uint32_t scale);
int16_t common_hal_displayio_group_get_x(displayio_group_t *self);
void common_hal_displayio_group_set_x(displayio_group_t *self, int16_t x);
int16_t common_hal_displayio_group_get_y(displayio_group_t *self);
void common_hal_displayio_group_set_y(displayio_group_t *self, int16_t y);
// Here index may equal the length, which adds at the end; the bindings give pop, get and set
// offsets of existing layers.
void common_hal_displayio_group_insert(displayio_group_t *self, size_t index, ov_obj_t layer);
size_t common_hal_displayio_group_index(displayio_group_t *self, ov_obj_t layer);
ov_obj_t common_hal_displayio_group_pop(displayio_group_t *self, size_t index);
size_t common_hal_displayio_group_get_len(displayio_group_t *self);
ov_obj_t common_hal_displayio_group_get(displayio_group_t *self, size_t index);
void common_hal_displayio_group_set(displayio_group_t *self, size_t index, ov_obj_t layer);
