// The hidden half of every vector shape: its position, shader, transform
// and refresh state, and the drawing operations the Group calls.
//
// Invariant: current_area is the panel area the shape covers under the
// transform and position stored now; ephemeral_dirty_area holds every panel
// area the shape covered since the last finished refresh and no longer
// covers, so repainting both leaves no stale pixel.
#pragma once

#include <cstdint>

#include "py/obj.h"
#include "shared-module/displayio/area.h"
#include "shared-module/displayio/colorspace.h"
#include "shared-module/displayio/transform.h"

// The shape object's geometry, as the VectorShape asks for it.
struct vectorio_ishape_t {
    ov_obj_t shape;
    // The shape's area in its own coordinates (half-open).
    void (*get_area)(void *shape, displayio_area_t *out);
    // The stored colour value (index + 1) at a shape point, 0 outside.
    uint32_t (*get_pixel)(void *shape, int32_t x, int32_t y);
};

struct vectorio_vector_shape_t {
    ov_obj_base_t base;
    vectorio_ishape_t ishape;
    ov_obj_t pixel_shader; // a Palette or ColorConverter
    int16_t x, y;
    displayio_buffer_transform_t absolute_transform; // the group's, or the identity
    displayio_area_t ephemeral_dirty_area;           // where the shape was; empty when nothing
    displayio_area_t current_area;                   // panel area covered now
    bool current_area_dirty;
    bool hidden;
    bool in_group;
};

// The panel point in shape coordinates.
void vectorio_vector_shape_screen_to_shape(const vectorio_vector_shape_t *self, int32_t px, int32_t py, int32_t *sx,
                                           int32_t *sy);
// Recomputes the panel area after any change and remembers the old one.
void common_hal_vectorio_vector_shape_set_dirty(void *self);

bool vectorio_vector_shape_fill_area(void *self, const _displayio_colorspace_t *colorspace,
                                     const displayio_area_t *area, uint32_t *mask, uint32_t *buffer);
bool vectorio_vector_shape_get_dirty_area(void *self, displayio_area_t *out);
void vectorio_vector_shape_update_transform(void *self, const displayio_buffer_transform_t *group_transform);
void vectorio_vector_shape_finish_refresh(void *self);
displayio_area_t *vectorio_vector_shape_get_refresh_areas(void *self, displayio_area_t *tail);
bool vectorio_vector_shape_set_in_group(void *self, bool in_group);
