// The polygon record: a closed path of 16-bit points, filled by the
// non-zero winding rule.
//
// Invariant: points_list holds len int16 values, x and y alternating,
// len = 2 * points with at least three points.
#pragma once

#include <cstdint>

#include "py/obj.h"
#include "shared-module/vectorio/__init__.h"

struct vectorio_polygon_t {
    ov_obj_base_t base;
    int16_t *points_list;
    uint16_t len;
    uint16_t color_index; // index + 1
    vectorio_event_t on_dirty;
    ov_obj_t draw_protocol_instance;
};
