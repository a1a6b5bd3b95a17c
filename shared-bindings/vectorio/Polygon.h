// vectorio.Polygon and its native operations.
#pragma once

#include <cstdint>

#include "py/obj.h"
#include "shared-module/displayio/area.h"
#include "shared-module/vectorio/Polygon.h"

extern const ov_obj_type_t vectorio_polygon_type;

// points_list must be a list of (x, y) tuples, at least three.
void common_hal_vectorio_polygon_construct(vectorio_polygon_t *self, ov_obj_t points_list, uint16_t color_index);
// TypeError "can only have one parent" when a listener is already set.
void common_hal_vectorio_polygon_set_on_dirty(vectorio_polygon_t *self, vectorio_event_t on_dirty);
uint32_t common_hal_vectorio_polygon_get_pixel(void *self, int32_t x, int32_t y);
void common_hal_vectorio_polygon_get_area(void *self, displayio_area_t *out);
// A new list of (x, y) tuples.
ov_obj_t common_hal_vectorio_polygon_get_points(vectorio_polygon_t *self);
void common_hal_vectorio_polygon_set_points(vectorio_polygon_t *self, ov_obj_t points_list);
uint16_t common_hal_vectorio_polygon_get_color_index(vectorio_polygon_t *self);
void common_hal_vectorio_polygon_set_color_index(vectorio_polygon_t *self, uint16_t color_index);
