// vectorio.Rectangle and its native operations.
#pragma once

#include <cstdint>

#include "py/obj.h"
#include "shared-module/displayio/area.h"
#include "shared-module/vectorio/Rectangle.h"

// Declares the rectangle type and its native calls, which fall into two groups: the callbacks that
// a VectorShape uses to draw it, and the accessors behind the Python properties.
extern const ov_obj_type_t vectorio_rectangle_type;

void common_hal_vectorio_rectangle_construct(vectorio_rectangle_t *self, uint16_t width, uint16_t height,
                                             uint16_t color_index);
// TypeError "can only have one parent" when a listener is already set.
void common_hal_vectorio_rectangle_set_on_dirty(vectorio_rectangle_t *self, vectorio_event_t on_dirty);
// This and get_area take void * to match the callback slots of vectorio_ishape_t; self must still
// point to a vectorio_rectangle_t.
uint32_t common_hal_vectorio_rectangle_get_pixel(void *self, int32_t x, int32_t y);
void common_hal_vectorio_rectangle_get_area(void *self, displayio_area_t *out);
uint16_t common_hal_vectorio_rectangle_get_width(vectorio_rectangle_t *self);
// Signed, although the getter is unsigned, because the property lets negative values through to
// this call.
void common_hal_vectorio_rectangle_set_width(vectorio_rectangle_t *self, int16_t width);
uint16_t common_hal_vectorio_rectangle_get_height(vectorio_rectangle_t *self);
void common_hal_vectorio_rectangle_set_height(vectorio_rectangle_t *self, int16_t height);
uint16_t common_hal_vectorio_rectangle_get_color_index(vectorio_rectangle_t *self);
void common_hal_vectorio_rectangle_set_color_index(vectorio_rectangle_t *self, uint16_t color_index);
