// The circle record: a radius around the shape's position.
//
// Invariant: on_dirty names the one VectorShape drawing this circle, and
// it is told of every change of radius or colour.
#pragma once

#include <cstdint>

#include "py/obj.h"
#include "shared-module/vectorio/__init__.h"

struct vectorio_circle_t {
    ov_obj_base_t base;
    uint16_t radius;
    uint16_t color_index; // index + 1; 0 never occurs
    vectorio_event_t on_dirty;
    ov_obj_t draw_protocol_instance; // its VectorShape
};
