// Placement, dirty tracking and band rendering of vector shapes (see
// VectorShape.h).
//
// Coordinates are worked in 32 bits and saturated only when stored in an
// area, so a shape far off the panel never wraps around onto it.
// A pixel the shader reports as transparent is skipped, as a TileGrid
// skips it: writing the shader's unconverted value would paint garbage.
#include "shared-bindings/vectorio/VectorShape.h"

#include "shared-bindings/displayio/ColorConverter.h"
#include "shared-bindings/displayio/Palette.h"
#include "shared-module/displayio/pixel_store.h"

// Places one shape on the panel and paints it into bands. A change of position, transform,
// visibility or shader ends in set_dirty, which recomputes current_area and folds the place just
// left into ephemeral_dirty_area. A refresh takes its areas from get_refresh_areas, paints through
// fill_area and ends with finish_refresh, which forgets what was dirty. Painting runs the mapping
// of screen_area backwards, taking each panel pixel to shape coordinates to ask for its colour, so
// the two mappings must stay exact inverses.
static const displayio_buffer_transform_t identity_transform = {0, 0, 1, 1, 1, 0, 0, false, false, false};

// Negates a half-open range: pixels a to b - 1 become 1 - b to -a, so [0, 4) turns into [-3, 1).
// The extra shift by -1 in screen_area then makes it [-4, 0).
static void mirror_range(int32_t *lo, int32_t *hi) {
    int32_t a = *lo, b = *hi;
    *lo = 1 - b;
    *hi = 1 - a;
}

// The shape's area on the panel under the stored transform and position.
static void screen_area(vectorio_vector_shape_t *self, displayio_area_t *out) {
    displayio_area_t shape_area;
    self->ishape.get_area((void *)self->ishape.shape, &shape_area);
    int32_t x1 = shape_area.x1, x2 = shape_area.x2, y1 = shape_area.y1, y2 = shape_area.y2;
    const displayio_buffer_transform_t *t = &self->absolute_transform;
    int32_t ox, oy;
    // With the axes swapped, the shape's y runs along panel x, so dx goes with the y position and
    // the y range until the two ranges trade places below.
    if (t->transpose_xy) {
        ox = t->x + (int32_t)t->dx * self->y;
        oy = t->y + (int32_t)t->dy * self->x;
        if (t->dx < 1) {
            mirror_range(&y1, &y2);
            ox -= 1;
        }
        if (t->dy < 1) {
            mirror_range(&x1, &x2);
            oy -= 1;
        }
        int32_t s1 = x1, s2 = x2;
        x1 = y1;
        x2 = y2;
        y1 = s1;
        y2 = s2;
    } else {
        // dx multiplies the position and gives the direction but does not stretch the shape: with
        // t->x = 0, dx = 2 and x = 10, a shape 4 wide covers 20 to 23. With t->x = 100 and dx = -1
        // it covers 86 to 89, its own column 0 at 89.
        ox = t->x + (int32_t)t->dx * self->x;
        oy = t->y + (int32_t)t->dy * self->y;
        if (t->dx < 1) {
            mirror_range(&x1, &x2);
            ox -= 1;
        }
        if (t->dy < 1) {
            mirror_range(&y1, &y2);
            oy -= 1;
        }
    }
    if (x2 < x1) {
        int32_t s = x1;
        x1 = x2;
        x2 = s;
    }
    if (y2 < y1) {
        int32_t s = y1;
        y1 = y2;
        y2 = s;
    }
    out->x1 = displayio_saturate16(x1 + ox);
    out->x2 = displayio_saturate16(x2 + ox);
    out->y1 = displayio_saturate16(y1 + oy);
    out->y2 = displayio_saturate16(y2 + oy);
    out->next = nullptr;
}

// Undoes screen_area for one pixel and has to change together with it. The -v - 1 matches the
// mirrored range there: with t->x = 100, x = 10 and dx = -1, panel 89 gives -1 and so shape 0, and
// panel 86 gives -4 and so shape 3.
void vectorio_vector_shape_screen_to_shape(const vectorio_vector_shape_t *self, int32_t px, int32_t py, int32_t *sx,
                                           int32_t *sy) {
    const displayio_buffer_transform_t *t = &self->absolute_transform;
    if (t->transpose_xy) {
        *sx = py - t->y - (int32_t)self->x * t->dy;
        *sy = px - t->x - (int32_t)self->y * t->dx;
        if (t->dx <= 0) {
            *sy = -*sy - 1;
        }
        if (t->dy <= 0) {
            *sx = -*sx - 1;
        }
    } else {
        *sx = px - t->x - (int32_t)self->x * t->dx;
        *sy = py - t->y - (int32_t)self->y * t->dy;
        if (t->dx <= 0) {
            *sx = -*sx - 1;
        }
        if (t->dy <= 0) {
            *sy = -*sy - 1;
        }
    }
}

void common_hal_vectorio_vector_shape_set_dirty(void *self_in) {
    auto *self = (vectorio_vector_shape_t *)self_in;
    displayio_area_t now;
    screen_area(self, &now);
    if (!displayio_area_equal(&now, &self->current_area)) {
        // The old place is added before current_area is overwritten, or its pixels would stay on
        // the panel. A shape 4 wide that moves from 0 to 10 to 20 between refreshes leaves 0 to 14
        // here, with 20 to 24 as current_area.
        displayio_area_union(&self->ephemeral_dirty_area, &self->current_area, &self->ephemeral_dirty_area);
        displayio_area_copy(&now, &self->current_area);
    }
    // Set even when the area is the same, because a new colour, shader or hidden flag alters
    // pixels without moving the shape.
    self->current_area_dirty = true;
}

void common_hal_vectorio_vector_shape_construct(vectorio_vector_shape_t *self, vectorio_ishape_t ishape,
                                                ov_obj_t pixel_shader, int16_t x, int16_t y) {
    self->ishape = ishape;
    self->pixel_shader = pixel_shader;
    self->x = x;
    self->y = y;
    self->absolute_transform = identity_transform;
    self->ephemeral_dirty_area = {0, 0, 0, 0, nullptr};
    self->current_area = {0, 0, 0, 0, nullptr};
    self->current_area_dirty = false;
    self->hidden = false;
    self->in_group = false;
    // Comes last, since it calls the shape's get_area and reads the position, transform and areas
    // set above; the shape must already be able to report its area.
    common_hal_vectorio_vector_shape_set_dirty(self);
}

// Takes panel coordinates. Neither hidden nor the shader is consulted, so a point whose colour is
// transparent still counts as inside.
bool common_hal_vectorio_vector_shape_contains(vectorio_vector_shape_t *self, int32_t x, int32_t y) {
    int32_t sx, sy;
    vectorio_vector_shape_screen_to_shape(self, x, y, &sx, &sy);
    return self->ishape.get_pixel((void *)self->ishape.shape, sx, sy) != 0;
}

void common_hal_vectorio_vector_shape_set_x(vectorio_vector_shape_t *self, int16_t x) {
    if (self->x == x) {
        return;
    }
    self->x = x;
    common_hal_vectorio_vector_shape_set_dirty(self);
}

void common_hal_vectorio_vector_shape_set_y(vectorio_vector_shape_t *self, int16_t y) {
    if (self->y == y) {
        return;
    }
    self->y = y;
    common_hal_vectorio_vector_shape_set_dirty(self);
}

void common_hal_vectorio_vector_shape_set_location(vectorio_vector_shape_t *self, int16_t x, int16_t y) {
    if (self->x == x && self->y == y) {
        return;
    }
    self->x = x;
    self->y = y;
    common_hal_vectorio_vector_shape_set_dirty(self);
}

void common_hal_vectorio_vector_shape_set_hidden(vectorio_vector_shape_t *self, bool hidden) {
    if (self->hidden == hidden) {
        return;
    }
    self->hidden = hidden;
    common_hal_vectorio_vector_shape_set_dirty(self);
}

void common_hal_vectorio_vector_shape_set_pixel_shader(vectorio_vector_shape_t *self, ov_obj_t shader) {
    self->pixel_shader = shader;
    common_hal_vectorio_vector_shape_set_dirty(self);
}

bool vectorio_vector_shape_fill_area(void *self_in, const _displayio_colorspace_t *colorspace,
                                     const displayio_area_t *area, uint32_t *mask, uint32_t *buffer) {
    auto *self = (vectorio_vector_shape_t *)self_in;
    displayio_area_t overlap;
    if (self->hidden || !displayio_area_compute_overlap(area, &self->current_area, &overlap)) {
        return false;
    }
    // The result stays true only if the shape spans the whole area and leaves no pixel unclaimed
    // in the mask; pixels claimed earlier do not spoil it.
    bool full_coverage = displayio_area_equal(area, &overlap);
    bool palette = ov_obj_is_type(self->pixel_shader, &displayio_palette_type);
    bool converter = ov_obj_is_type(self->pixel_shader, &displayio_colorconverter_type);
    int32_t width = displayio_area_width(area);
    displayio_input_pixel_t input = {};
    displayio_output_pixel_t output;
    void *shape = (void *)self->ishape.shape;
    for (int32_t py = overlap.y1; py < overlap.y2; py++) {
        for (int32_t px = overlap.x1; px < overlap.x2; px++) {
            // There is one mask bit per pixel, row by row from the area's corner: in an area 40
            // wide, row 1 column 5 is offset 45, which is bit 13 of word 1.
            int32_t offset = (py - area->y1) * width + (px - area->x1);
            if (mask[offset / 32] & (1u << (offset % 32))) {
                continue;
            }
            int32_t sx, sy;
            vectorio_vector_shape_screen_to_shape(self, px, py, &sx, &sy);
            uint32_t value = self->ishape.get_pixel(shape, sx, sy);
            if (value == 0) {
                full_coverage = false;
                continue;
            }
            input.pixel = value - 1;
            input.x = (uint16_t)px;
            input.y = (uint16_t)py;
            input.tile_x = (uint16_t)sx;
            input.tile_y = (uint16_t)sy;
            // Reset for each pixel, since output is shared by all passes and an opaque = false
            // left by one pixel could hide the next. A shader of neither type passes the index
            // through.
            output.pixel = input.pixel;
            output.opaque = true;
            if (palette) {
                displayio_palette_get_color((displayio_palette_t *)self->pixel_shader, colorspace, &input, &output);
            } else if (converter) {
                displayio_colorconverter_convert((displayio_colorconverter_t *)self->pixel_shader, colorspace, &input,
                                                 &output);
            }
            if (!output.opaque) {
                full_coverage = false;
                continue;
            }
            mask[offset / 32] |= 1u << (offset % 32);
            displayio_band_store_pixel(colorspace, area, buffer, offset, output.pixel);
        }
    }
    return full_coverage;
}

static bool shader_needs_refresh(ov_obj_t shader) {
    if (ov_obj_is_type(shader, &displayio_palette_type)) {
        return displayio_palette_needs_refresh((displayio_palette_t *)shader);
    }
    if (ov_obj_is_type(shader, &displayio_colorconverter_type)) {
        return displayio_colorconverter_needs_refresh((displayio_colorconverter_t *)shader);
    }
    return false;
}

displayio_area_t *vectorio_vector_shape_get_refresh_areas(void *self_in, displayio_area_t *tail) {
    auto *self = (vectorio_vector_shape_t *)self_in;
    displayio_area_t *eph = &self->ephemeral_dirty_area;
    displayio_area_t *cur = &self->current_area;
    if (!self->current_area_dirty && !shader_needs_refresh(self->pixel_shader)) {
        if (displayio_area_empty(eph)) {
            return tail;
        }
        eph->next = tail;
        return eph;
    }
    // Keeps the area dirty until this shape's finish_refresh, even if the shader stops reporting
    // its change before then.
    self->current_area_dirty = true;
    if (displayio_area_empty(eph)) {
        cur->next = tail;
        return cur;
    }
    displayio_area_t overlap, united;
    uint32_t overlap_size = displayio_area_compute_overlap(eph, cur, &overlap) ? displayio_area_size(&overlap) : 0;
    displayio_area_union(eph, cur, &united);
    uint32_t eph_size = displayio_area_size(eph), cur_size = displayio_area_size(cur);
    uint32_t smaller = eph_size < cur_size ? eph_size : cur_size;
    // Pixels the union would resend that neither area needs.
    int64_t waste = (int64_t)overlap_size + displayio_area_size(&united) - eph_size - cur_size;
    // Two areas are sent when joining them would waste more pixels than the smaller one holds. Two
    // 10 by 10 areas overlapping by half side by side waste 50 + 150 - 200 = 0 and are joined;
    // with a gap of 80 they waste 1000 - 200 = 800, more than 100, and stay apart.
    if ((int64_t)smaller < waste) {
        cur->next = tail;
        eph->next = cur;
        return eph;
    }
    // united is a local, while the caller follows the returned pointer after this function ends,
    // so the result goes into the shape's own record.
    displayio_area_copy(&united, eph);
    eph->next = tail;
    return eph;
}

void vectorio_vector_shape_finish_refresh(void *self_in) {
    auto *self = (vectorio_vector_shape_t *)self_in;
    if (!self->current_area_dirty && displayio_area_empty(&self->ephemeral_dirty_area) &&
        !shader_needs_refresh(self->pixel_shader)) {
        return;
    }
    self->ephemeral_dirty_area = {0, 0, 0, 0, nullptr};
    self->current_area_dirty = false;
    if (ov_obj_is_type(self->pixel_shader, &displayio_palette_type)) {
        displayio_palette_finish_refresh((displayio_palette_t *)self->pixel_shader);
    } else if (ov_obj_is_type(self->pixel_shader, &displayio_colorconverter_type)) {
        displayio_colorconverter_finish_refresh((displayio_colorconverter_t *)self->pixel_shader);
    }
}

bool vectorio_vector_shape_get_dirty_area(void *self_in, displayio_area_t *out) {
    auto *self = (vectorio_vector_shape_t *)self_in;
    displayio_area_union(&self->ephemeral_dirty_area, &self->current_area, out);
    return !displayio_area_empty(out);
}

void vectorio_vector_shape_update_transform(void *self_in, const displayio_buffer_transform_t *group_transform) {
    auto *self = (vectorio_vector_shape_t *)self_in;
    // The transform is copied, so a later change in the group takes effect here only through
    // another call.
    self->absolute_transform = group_transform != nullptr ? *group_transform : identity_transform;
    common_hal_vectorio_vector_shape_set_dirty(self);
}

bool vectorio_vector_shape_set_in_group(void *self_in, bool in_group) {
    auto *self = (vectorio_vector_shape_t *)self_in;
    bool was = self->in_group;
    self->in_group = in_group;
    return was;
}
