// vectorio.Circle and its native operations.
#pragma once

#include <cstdint>

#include "py/obj.h"
#include "shared-module/displayio/area.h"
#include "shared-module/vectorio/Circle.h"

// Declares the circle type and the native calls behind it; get_pixel and get_area take void * so
// that they fit the callback slots of a vectorio_ishape_t.
extern const ov_obj_type_t vectorio_circle_type;

void common_hal_vectorio_circle_construct(vectorio_circle_t *self, uint16_t radius, uint16_t color_index);
// TypeError "can only have one parent" when a listener is already set.
void common_hal_vectorio_circle_set_on_dirty(vectorio_circle_t *self, vectorio_event_t on_dirty);
uint32_t common_hal_vectorio_circle_get_pixel(void *self, int32_t x, int32_t y);
void common_hal_vectorio_circle_get_area(void *self, displayio_area_t *out);
uint16_t common_hal_vectorio_circle_get_radius(vectorio_circle_t *self);
// The radius is signed here, unlike in the constructor and the getter, so a negative value from
// the property arrives as negative.
void common_hal_vectorio_circle_set_radius(vectorio_circle_t *self, int16_t radius);
uint16_t common_hal_vectorio_circle_get_color_index(vectorio_circle_t *self);
void common_hal_vectorio_circle_set_color_index(vectorio_circle_t *self, uint16_t color_index);
