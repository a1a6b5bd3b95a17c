// The rectangle record: width by height pixels from the shape's position.
//
// Invariant: on_dirty names the one VectorShape drawing this rectangle,
// and it is told of every change of size or colour.
#pragma once

#include <cstdint>

#include "py/obj.h"
#include "shared-module/vectorio/__init__.h"

struct vectorio_rectangle_t {
    ov_obj_base_t base;
    uint16_t width, height;
    uint16_t color_index; // index + 1
    vectorio_event_t on_dirty;
    ov_obj_t draw_protocol_instance;
};
