// Rectangle geometry: every pixel from (0, 0) up to (width, height).
#include "shared-bindings/vectorio/Rectangle.h"

#include "py/runtime.h"
#include "shared-module/displayio/transform.h"

// Holds a rectangle's size and colour, and reports its extent and the stored colour at a point.
// The size and colour setters store first and then notify the one registered listener, which can
// read the new extent at once. Construction is silent, since there is no listener yet.
void common_hal_vectorio_rectangle_construct(vectorio_rectangle_t *self, uint16_t width, uint16_t height,
                                             uint16_t color_index) {
    self->width = width;
    self->height = height;
    self->color_index = (uint16_t)(color_index + 1);
    self->on_dirty = {nullptr, nullptr};
}

void common_hal_vectorio_rectangle_set_on_dirty(vectorio_rectangle_t *self, vectorio_event_t on_dirty) {
    if (self->on_dirty.obj != nullptr) {
        ov_raise_TypeError("can only have one parent");
    }
    self->on_dirty = on_dirty;
}

static void changed(vectorio_rectangle_t *self) {
    if (self->on_dirty.obj != nullptr) {
        self->on_dirty.event(self->on_dirty.obj);
    }
}

uint32_t common_hal_vectorio_rectangle_get_pixel(void *obj, int32_t x, int32_t y) {
    auto *self = (vectorio_rectangle_t *)obj;
    // The far bounds are exclusive, so a width or height of 0 rejects every point.
    if (x < 0 || y < 0 || x >= self->width || y >= self->height) {
        return 0;
    }
    return self->color_index;
}

void common_hal_vectorio_rectangle_get_area(void *obj, displayio_area_t *out) {
    auto *self = (vectorio_rectangle_t *)obj;
    out->x1 = 0;
    out->y1 = 0;
    // A side can be as large as 65535, more than a signed 16-bit bound holds, so 40000 is reported
    // as 32767 while get_pixel still compares with the full side.
    out->x2 = displayio_saturate16(self->width);
    out->y2 = displayio_saturate16(self->height);
    out->next = nullptr;
}

uint16_t common_hal_vectorio_rectangle_get_width(vectorio_rectangle_t *self) { return self->width; }
uint16_t common_hal_vectorio_rectangle_get_height(vectorio_rectangle_t *self) { return self->height; }

void common_hal_vectorio_rectangle_set_width(vectorio_rectangle_t *self, int16_t width) {
    // A negative size is taken by its magnitude, so -5 gives 5. Negating in 32 bits turns -32768
    // into 32768, which int16 cannot hold but the uint16 field can.
    self->width = (uint16_t)(width < 0 ? -(int32_t)width : width);
    changed(self);
}

void common_hal_vectorio_rectangle_set_height(vectorio_rectangle_t *self, int16_t height) {
    self->height = (uint16_t)(height < 0 ? -(int32_t)height : height);
    changed(self);
}

uint16_t common_hal_vectorio_rectangle_get_color_index(vectorio_rectangle_t *self) {
    return (uint16_t)(self->color_index - 1);
}

void common_hal_vectorio_rectangle_set_color_index(vectorio_rectangle_t *self, uint16_t color_index) {
    self->color_index = (uint16_t)(color_index + 1);
    changed(self);
}
