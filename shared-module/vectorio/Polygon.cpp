// Polygon geometry: the points, their bounding area and the non-zero
// winding test.
//
// The edge test's cross product of two 16-bit differences needs 33 bits,
// so it is taken in 64.  New points are checked into a fresh array before
// the old one is dropped: a bad list leaves the polygon as it was.
#include "shared-bindings/vectorio/Polygon.h"

#include "py/argcheck.h"
#include "py/misc.h"
#include "py/objlist.h"
#include "py/objtuple.h"
#include "py/qstr.h"
#include "py/runtime.h"

// Keeps a polygon as one flat int16 array and answers two questions about it: its extent and the
// colour at a point. Construction goes through the same checked setter as later changes, and
// clears on_dirty first because that setter ends by notifying it. The points and colour setters
// store their values before they notify, so a listener that asks back for the area sees the new
// state.
void common_hal_vectorio_polygon_construct(vectorio_polygon_t *self, ov_obj_t points_list, uint16_t color_index) {
    self->points_list = nullptr;
    self->len = 0;
    self->color_index = (uint16_t)(color_index + 1);
    self->on_dirty = {nullptr, nullptr};
    common_hal_vectorio_polygon_set_points(self, points_list);
}

// Only one event is kept, so a second listener is refused: replacing the first would leave its
// shape unaware of later changes.
void common_hal_vectorio_polygon_set_on_dirty(vectorio_polygon_t *self, vectorio_event_t on_dirty) {
    if (self->on_dirty.obj != nullptr) {
        ov_raise_TypeError("can only have one parent");
    }
    self->on_dirty = on_dirty;
}

static void changed(vectorio_polygon_t *self) {
    if (self->on_dirty.obj != nullptr) {
        self->on_dirty.event(self->on_dirty.obj);
    }
}

ov_obj_t common_hal_vectorio_polygon_get_points(vectorio_polygon_t *self) {
    size_t n = self->len / 2;
    ov_obj_t list = ov_obj_new_list(0, nullptr);
    for (size_t i = 0; i < n; i++) {
        ov_obj_t pair[2] = {ov_obj_new_int(self->points_list[2 * i]), ov_obj_new_int(self->points_list[2 * i + 1])};
        ov_obj_list_append(list, ov_obj_new_tuple(2, pair));
    }
    return list;
}

void common_hal_vectorio_polygon_set_points(vectorio_polygon_t *self, ov_obj_t points_list) {
    size_t n;
    ov_obj_t *items;
    ov_obj_list_get(points_list, &n, &items);
    if (n < 3) {
        ov_raise_TypeError("Polygon needs at least 3 points");
    }
    // len counts coordinates, not points, in 16 bits: 32767 points give 65534, while 32768 would
    // wrap to 0.
    if (n > 32767) {
        ov_raise_ValueError_varg("%q length must be %d-%d", OV_QSTR_points, 3, 32767);
    }
    auto *points = m_new(int16_t, 2 * n);
    for (size_t i = 0; i < n; i++) {
        ov_obj_t point = items[i];
        if (!ov_obj_is_type(point, &ov_type_tuple)) {
            ov_raise_TypeError_varg("%q must be of type %q, not %q", OV_QSTR_point, OV_QSTR_tuple,
                                    (qstr)ov_obj_get_type(point)->name);
        }
        size_t k;
        ov_obj_t *xy;
        ov_obj_tuple_get(point, &k, &xy);
        ov_arg_validate_length(k, 2, OV_QSTR_point);
        points[2 * i] =
            (int16_t)ov_arg_validate_int_range(ov_arg_validate_type_int(xy[0], OV_QSTR_x), -32768, 32767, OV_QSTR_x);
        points[2 * i + 1] =
            (int16_t)ov_arg_validate_int_range(ov_arg_validate_type_int(xy[1], OV_QSTR_y), -32768, 32767, OV_QSTR_y);
    }
    self->points_list = points;
    self->len = (uint16_t)(2 * n);
    changed(self);
}

// x2 and y2 are the largest vertex coordinates and yet exclusive bounds, because the winding test
// leaves out pixels on a right or bottom edge: a square from 0 to 4 covers pixels 0 to 3. Starting
// from the int16 extremes lets any vertex set all four bounds.
void common_hal_vectorio_polygon_get_area(void *obj, displayio_area_t *out) {
    auto *self = (vectorio_polygon_t *)obj;
    int16_t x1 = 32767, y1 = 32767, x2 = -32768, y2 = -32768;
    for (size_t i = 0; i + 1 < self->len; i += 2) {
        int16_t x = self->points_list[i], y = self->points_list[i + 1];
        x1 = x < x1 ? x : x1;
        x2 = x > x2 ? x : x2;
        y1 = y < y1 ? y : y1;
        y2 = y > y2 ? y : y2;
    }
    *out = {x1, y1, x2, y2, nullptr};
}

uint32_t common_hal_vectorio_polygon_get_pixel(void *obj, int32_t x, int32_t y) {
    auto *self = (vectorio_polygon_t *)obj;
    size_t n = self->len / 2;
    if (n == 0) {
        return 0;
    }
    int32_t winding = 0;
    const int16_t *p = self->points_list;
    for (size_t i = 0; i < n; i++) {
        int64_t x1 = p[2 * i], y1 = p[2 * i + 1];
        size_t j = i + 1 == n ? 0 : i + 1;
        int64_t x2 = p[2 * j], y2 = p[2 * j + 1];
        int64_t side = (x2 - x1) * (y - y1) - (x - x1) * (y2 - y1);
        // An edge counts only if it lies to the right of the point and spans its row, smaller y
        // included and larger y excluded, so a vertex shared by two edges is not counted twice. In
        // the square (0,0) (4,0) (4,4) (0,4), point (1,1) gets side 12 from the edge at x = 4,
        // which adds one; the edge at x = 0 runs back with side 4 and adds nothing, so winding
        // ends at 1.
        if (y1 <= y) {
            if (y < y2 && side > 0) {
                winding++;
            }
        } else if (y2 <= y && side < 0) {
            winding--;
        }
    }
    return winding != 0 ? self->color_index : 0;
}

uint16_t common_hal_vectorio_polygon_get_color_index(vectorio_polygon_t *self) {
    return (uint16_t)(self->color_index - 1);
}

void common_hal_vectorio_polygon_set_color_index(vectorio_polygon_t *self, uint16_t color_index) {
    self->color_index = (uint16_t)(color_index + 1);
    changed(self);
}
