// Rotate-and-scale copy between bitmaps.
//
// The destination box comes from the four rotated source corners and is
// clamped to the destination clip while still in floating point, so a
// huge scale can never turn into an out-of-range integer.  The source
// point is stepped incrementally in single precision; a pixel is copied
// when that point lies inside the source clip.
#include <cmath>

#include "shared-bindings/bitmaptools/__init__.h"
#include "shared-bindings/displayio/Bitmap.h"

static float clampf(float v, float lo, float hi) { return v < lo ? lo : v > hi ? hi : v; }

void common_hal_bitmaptools_rotozoom(displayio_bitmap_t *self, int16_t ox, int16_t oy, bitmaptools_rect_t dest_clip,
                                     displayio_bitmap_t *source, int16_t px, int16_t py, bitmaptools_rect_t source_clip,
                                     float angle, float scale, bitmaptools_skip_t skip_index) {
    float s = sinf(angle);
    float c = cosf(angle);
    float corners_x[4] = {0.0f, (float)source->width, 0.0f, (float)source->width};
    float corners_y[4] = {0.0f, 0.0f, (float)source->height, (float)source->height};
    float minx = INFINITY, maxx = -INFINITY, miny = INFINITY, maxy = -INFINITY;
    for (int i = 0; i < 4; i++) {
        float cx = corners_x[i] - px, cy = corners_y[i] - py;
        float x = ox + (cx * c - cy * s) * scale;
        float y = oy + (cx * s + cy * c) * scale;
        minx = x < minx ? x : minx;
        maxx = x > maxx ? x : maxx;
        miny = y < miny ? y : miny;
        maxy = y > maxy ? y : maxy;
    }
    if (dest_clip.x2 <= dest_clip.x1 || dest_clip.y2 <= dest_clip.y1) {
        return;
    }
    // Columns up to clip1 x - 1 and rows up to clip1 y - 1.
    float lo_x = dest_clip.x1, hi_x = (float)(dest_clip.x2 - 1);
    float lo_y = dest_clip.y1, hi_y = (float)(dest_clip.y2 - 1);
    if (maxx < lo_x || minx > hi_x || maxy < lo_y || miny > hi_y) {
        return;
    }
    int32_t x0 = (int32_t)clampf(minx, lo_x, hi_x), x1 = (int32_t)clampf(maxx, lo_x, hi_x);
    int32_t y0 = (int32_t)clampf(miny, lo_y, hi_y), y1 = (int32_t)clampf(maxy, lo_y, hi_y);
    displayio_area_t dirty = {(int16_t)x0, (int16_t)y0, (int16_t)(x1 + 1), (int16_t)(y1 + 1), nullptr};
    displayio_bitmap_set_dirty_area(self, &dirty);

    float du_col = c / scale, dv_col = s / scale;
    float du_row = s / scale, dv_row = c / scale;
    float start_x = (float)(x0 - ox), start_y = (float)(y0 - oy);
    float row_u = px + (start_x * c + start_y * s) / scale;
    float row_v = py + (-start_x * s + start_y * c) / scale;
    for (int32_t y = y0; y <= y1; y++) {
        float u = row_u, v = row_v;
        for (int32_t x = x0; x <= x1; x++) {
            if (u >= source_clip.x1 && u < source_clip.x2 && v >= source_clip.y1 && v < source_clip.y2) {
                uint32_t value = common_hal_displayio_bitmap_get_pixel(source, (int16_t)u, (int16_t)v);
                if (skip_index.none || value != skip_index.value) {
                    displayio_bitmap_write_pixel(self, (int16_t)x, (int16_t)y, value);
                }
            }
            u += du_col;
            v -= dv_col;
        }
        row_u += du_row;
        row_v += dv_row;
    }
}
