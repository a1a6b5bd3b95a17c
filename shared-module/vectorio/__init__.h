// The drawing protocol through which a Group holds vector shapes without
// knowing their kinds, and the change event a shape sends its VectorShape.
//
// Invariant: the object a Group stores is the shape itself; every
// operation of the table takes the shape's VectorShape, which
// draw_get_protocol_self returns, so a Group never looks inside either.
#pragma once

#include <cstdint>

#include "py/obj.h"
#include "shared-module/displayio/area.h"
#include "shared-module/displayio/colorspace.h"
#include "shared-module/displayio/transform.h"

// A listener: fun(obj) runs whenever the shape's geometry or colour changes.
struct vectorio_event_t {
    void (*event)(void *obj);
    void *obj; // the VectorShape; null when nobody listens
};

struct vectorio_draw_protocol_impl_t {
    bool (*draw_fill_area)(void *self, const _displayio_colorspace_t *colorspace, const displayio_area_t *area,
                           uint32_t *mask, uint32_t *buffer);
    // The union of what the shape drew and what it will draw; false when empty.
    bool (*draw_get_dirty_area)(void *self, displayio_area_t *out);
    void (*draw_update_transform)(void *self, const displayio_buffer_transform_t *group_transform);
    void (*draw_finish_refresh)(void *self);
    displayio_area_t *(*draw_get_refresh_areas)(void *self, displayio_area_t *tail);
    void (*draw_set_dirty)(void *self);
    // Stores the flag and returns the previous one.
    bool (*draw_set_in_group)(void *self, bool in_group);
};

struct vectorio_draw_protocol_t {
    uint16_t name; // OV_QSTR_protocol_draw
    void *(*draw_get_protocol_self)(ov_obj_t shape);
    const vectorio_draw_protocol_impl_t *draw_protocol_impl;
};
