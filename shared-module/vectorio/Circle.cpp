// Circle geometry: the pixel rule and the area it can touch.
//
// Inside when r >= |x| + |y| (the diamond, which keeps small circles
// round), or when both |x| and |y| are within r and x^2 + y^2 <= r^2.
// Squares are taken in 64 bits: two 16-bit squares overflow 32.
#include "shared-bindings/vectorio/Circle.h"

#include "py/runtime.h"
#include "shared-module/displayio/transform.h"

void common_hal_vectorio_circle_construct(vectorio_circle_t *self, uint16_t radius, uint16_t color_index) {
    self->radius = radius;
    self->color_index = (uint16_t)(color_index + 1);
    self->on_dirty = {nullptr, nullptr};
}

void common_hal_vectorio_circle_set_on_dirty(vectorio_circle_t *self, vectorio_event_t on_dirty) {
    if (self->on_dirty.obj != nullptr) {
        ov_raise_TypeError("can only have one parent");
    }
    self->on_dirty = on_dirty;
}

static void changed(vectorio_circle_t *self) {
    if (self->on_dirty.obj != nullptr) {
        self->on_dirty.event(self->on_dirty.obj);
    }
}

uint32_t common_hal_vectorio_circle_get_pixel(void *obj, int32_t x, int32_t y) {
    auto *self = (vectorio_circle_t *)obj;
    int64_t r = self->radius;
    int64_t ax = x < 0 ? -(int64_t)x : x, ay = y < 0 ? -(int64_t)y : y;
    if (r >= ax + ay) {
        return self->color_index;
    }
    if (r >= ax && r >= ay && r * r >= ax * ax + ay * ay) {
        return self->color_index;
    }
    return 0;
}

void common_hal_vectorio_circle_get_area(void *obj, displayio_area_t *out) {
    auto *self = (vectorio_circle_t *)obj;
    int32_t r = self->radius;
    out->x1 = displayio_saturate16(-r - 1);
    out->y1 = displayio_saturate16(-r - 1);
    out->x2 = displayio_saturate16(r + 1);
    out->y2 = displayio_saturate16(r + 1);
    out->next = nullptr;
}

uint16_t common_hal_vectorio_circle_get_radius(vectorio_circle_t *self) { return self->radius; }

void common_hal_vectorio_circle_set_radius(vectorio_circle_t *self, int16_t radius) {
    self->radius = (uint16_t)(radius < 0 ? -(int32_t)radius : radius);
    changed(self);
}

uint16_t common_hal_vectorio_circle_get_color_index(vectorio_circle_t *self) {
    return (uint16_t)(self->color_index - 1);
}

void common_hal_vectorio_circle_set_color_index(vectorio_circle_t *self, uint16_t color_index) {
    self->color_index = (uint16_t)(color_index + 1);
    changed(self);
}
