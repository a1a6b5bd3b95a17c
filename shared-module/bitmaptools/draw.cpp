// Region fills, flood fill, replacement, lines, polygons and circles.
//
// Coordinates are worked in 32 bits and every pixel goes through the
// pixel writer, which ignores points outside the bitmap; the dirty area
// is each operation's bounding box clipped to the bitmap.
//
// The flood fill colours a pixel when it is queued, not when it is taken
// from the queue: every pixel then enters the queue at most once, so the
// queue never holds more than the bitmap's pixels (queueing all four
// neighbours of every filled pixel would need four times that).  The set
// of filled pixels is the same 4-connected region.
#include "py/misc.h"
#include "py/ovhal.h"
#include "py/runtime.h"
#include "shared-bindings/bitmaptools/__init__.h"
#include "shared-bindings/displayio/Bitmap.h"
#include "supervisor/shared/background_callback.h"

static int32_t min32(int32_t a, int32_t b) { return a < b ? a : b; }
static int32_t max32(int32_t a, int32_t b) { return a > b ? a : b; }

// Marks the inclusive box (x1, y1)-(x2, y2), clipped to the bitmap.
static void mark_box(displayio_bitmap_t *dest, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    int32_t lx = max32(min32(x1, x2), 0), hx = min32(max32(x1, x2) + 1, dest->width);
    int32_t ly = max32(min32(y1, y2), 0), hy = min32(max32(y1, y2) + 1, dest->height);
    if (lx >= hx || ly >= hy) {
        return;
    }
    displayio_area_t area = {(int16_t)lx, (int16_t)ly, (int16_t)hx, (int16_t)hy, nullptr};
    displayio_bitmap_set_dirty_area(dest, &area);
}

static void plot(displayio_bitmap_t *dest, int32_t x, int32_t y, uint32_t value) {
    if (x >= 0 && y >= 0 && x < dest->width && y < dest->height) {
        displayio_bitmap_write_pixel(dest, (int16_t)x, (int16_t)y, value);
    }
}

void common_hal_bitmaptools_fill_region(displayio_bitmap_t *dest, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                                        uint32_t value) {
    int32_t lx = max32(min32(x1, x2), 0), hx = min32(max32(x1, x2), dest->width);
    int32_t ly = max32(min32(y1, y2), 0), hy = min32(max32(y1, y2), dest->height);
    if (lx >= hx || ly >= hy) {
        return;
    }
    displayio_area_t area = {(int16_t)lx, (int16_t)ly, (int16_t)hx, (int16_t)hy, nullptr};
    displayio_bitmap_set_dirty_area(dest, &area);
    for (int32_t y = ly; y < hy; y++) {
        for (int32_t x = lx; x < hx; x++) {
            displayio_bitmap_write_pixel(dest, (int16_t)x, (int16_t)y, value);
        }
    }
}

void common_hal_bitmaptools_replace_color(displayio_bitmap_t *dest, uint32_t old_color, uint32_t new_color) {
    if (old_color == new_color) {
        return;
    }
    displayio_area_t whole = {0, 0, (int16_t)dest->width, (int16_t)dest->height, nullptr};
    displayio_bitmap_set_dirty_area(dest, &whole);
    for (int32_t y = 0; y < dest->height; y++) {
        for (int32_t x = 0; x < dest->width; x++) {
            if (common_hal_displayio_bitmap_get_pixel(dest, (int16_t)x, (int16_t)y) == old_color) {
                displayio_bitmap_write_pixel(dest, (int16_t)x, (int16_t)y, new_color);
            }
        }
    }
}

// A ring of (x, y) points on the heap, grown as needed.
struct fill_queue_t {
    uint32_t *points; // (y << 16) | x
    size_t capacity, head, count;
};

static void queue_push(fill_queue_t *q, int32_t x, int32_t y) {
    if (q->count == q->capacity) {
        size_t grown = q->capacity * 2;
        uint32_t *points = m_new(uint32_t, grown);
        for (size_t i = 0; i < q->count; i++) {
            points[i] = q->points[(q->head + i) % q->capacity];
        }
        m_free(q->points);
        q->points = points;
        q->capacity = grown;
        q->head = 0;
    }
    q->points[(q->head + q->count) % q->capacity] = ((uint32_t)y << 16) | (uint32_t)x;
    q->count++;
}

// The filled pixels' bounding box, marked dirty as it grows, so the
// bitmap is marked for every pixel already written even when growing the
// queue runs out of memory part-way.
struct fill_box_t {
    int32_t lx, ly, hx, hy;
};

static void fill_pixel(displayio_bitmap_t *dest, fill_box_t *box, int32_t x, int32_t y, uint32_t value) {
    if (x < box->lx || x > box->hx || y < box->ly || y > box->hy) {
        box->lx = min32(box->lx, x);
        box->hx = max32(box->hx, x);
        box->ly = min32(box->ly, y);
        box->hy = max32(box->hy, y);
        mark_box(dest, box->lx, box->ly, box->hx, box->hy);
    }
    displayio_bitmap_write_pixel(dest, (int16_t)x, (int16_t)y, value);
}

void common_hal_bitmaptools_boundary_fill(displayio_bitmap_t *dest, int16_t x, int16_t y, uint32_t fill_color_value,
                                          bitmaptools_skip_t replaced_color_value) {
    uint32_t replaced =
        replaced_color_value.none ? common_hal_displayio_bitmap_get_pixel(dest, x, y) : replaced_color_value.value;
    if (replaced == fill_color_value || common_hal_displayio_bitmap_get_pixel(dest, x, y) != replaced) {
        return;
    }
    fill_queue_t q = {m_new(uint32_t, 64), 64, 0, 0};
    fill_box_t box = {x, y, x - 1, y - 1}; // empty, so the first pixel marks itself
    fill_pixel(dest, &box, x, y, fill_color_value);
    queue_push(&q, x, y);
    while (q.count > 0) {
        uint32_t p = q.points[q.head];
        q.head = (q.head + 1) % q.capacity;
        q.count--;
        int32_t px = (int32_t)(p & 0xFFFF), py = (int32_t)(p >> 16);
        const int32_t neighbours[4][2] = {{px, py - 1}, {px - 1, py}, {px + 1, py}, {px, py + 1}};
        for (const auto &n : neighbours) {
            if (n[0] < 0 || n[1] < 0 || n[0] >= dest->width || n[1] >= dest->height) {
                continue;
            }
            if (common_hal_displayio_bitmap_get_pixel(dest, (int16_t)n[0], (int16_t)n[1]) != replaced) {
                continue;
            }
            fill_pixel(dest, &box, n[0], n[1], fill_color_value);
            queue_push(&q, n[0], n[1]);
        }
        background_callback_run_all();
        if (ov_hal_is_interrupted()) {
            // What was coloured stays; the interrupt is raised at the next check.
            break;
        }
    }
    m_free(q.points);
}

static void line(displayio_bitmap_t *dest, int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t value) {
    if (x0 == x1) {
        int32_t lo = max32(min32(y0, y1), 0), hi = min32(max32(y0, y1), dest->height - 1);
        for (int32_t y = lo; y <= hi; y++) {
            plot(dest, x0, y, value);
        }
        return;
    }
    if (y0 == y1) {
        int32_t lo = max32(min32(x0, x1), 0), hi = min32(max32(x0, x1), dest->width - 1);
        for (int32_t x = lo; x <= hi; x++) {
            plot(dest, x, y0, value);
        }
        return;
    }
    int32_t ax = x1 > x0 ? x1 - x0 : x0 - x1, ay = y1 > y0 ? y1 - y0 : y0 - y1;
    bool steep = ay > ax;
    if (steep) {
        int32_t t = x0;
        x0 = y0;
        y0 = t;
        t = x1;
        x1 = y1;
        y1 = t;
    }
    if (x0 > x1) {
        int32_t t = x0;
        x0 = x1;
        x1 = t;
        t = y0;
        y0 = y1;
        y1 = t;
    }
    int32_t dx = x1 - x0, dy = y1 > y0 ? y1 - y0 : y0 - y1;
    int32_t err = dx / 2;
    int32_t ystep = y0 < y1 ? 1 : -1;
    int32_t y = y0;
    for (int32_t x = x0; x <= x1; x++) {
        if (steep) {
            plot(dest, y, x, value);
        } else {
            plot(dest, x, y, value);
        }
        err -= dy;
        if (err < 0) {
            y += ystep;
            err += dx;
        }
    }
}

void common_hal_bitmaptools_draw_line(displayio_bitmap_t *dest, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                                      uint32_t value) {
    mark_box(dest, x1, y1, x2, y2);
    line(dest, x1, y1, x2, y2, value);
}

static int32_t element(const void *data, size_t i, uint8_t size) {
    switch (size) {
        case 1: return ((const int8_t *)data)[i];
        case 2: return ((const int16_t *)data)[i];
        default: return ((const int32_t *)data)[i];
    }
}

// 32-bit elements are limited to the 16-bit coordinate range, so the line
// walk stays short and its arithmetic cannot overflow.
static int32_t coordinate(const void *data, size_t i, uint8_t size) {
    int32_t v = element(data, i, size);
    return v < -32768 ? -32768 : v > 32767 ? 32767 : v;
}

void common_hal_bitmaptools_draw_polygon(displayio_bitmap_t *dest, const void *xs, const void *ys, size_t n,
                                         uint8_t element_size, uint32_t value, bool close) {
    if (n == 0) {
        return;
    }
    int32_t lx = 32767, hx = -32768, ly = 32767, hy = -32768;
    for (size_t i = 0; i < n; i++) {
        int32_t x = coordinate(xs, i, element_size), y = coordinate(ys, i, element_size);
        lx = min32(lx, x);
        hx = max32(hx, x);
        ly = min32(ly, y);
        hy = max32(hy, y);
    }
    mark_box(dest, lx, ly, hx, hy);
    for (size_t i = 0; i + 1 < n; i++) {
        line(dest, coordinate(xs, i, element_size), coordinate(ys, i, element_size),
             coordinate(xs, i + 1, element_size), coordinate(ys, i + 1, element_size), value);
    }
    if (close && n > 1) {
        line(dest, coordinate(xs, n - 1, element_size), coordinate(ys, n - 1, element_size),
             coordinate(xs, 0, element_size), coordinate(ys, 0, element_size), value);
    } else if (n == 1) {
        plot(dest, coordinate(xs, 0, element_size), coordinate(ys, 0, element_size), value);
    }
}

void common_hal_bitmaptools_draw_circle(displayio_bitmap_t *dest, int16_t x, int16_t y, int16_t radius,
                                        uint32_t value) {
    int32_t cx = max32(min32(x, dest->width - 1), 0), cy = max32(min32(y, dest->height - 1), 0);
    int32_t r = radius;
    mark_box(dest, cx - r, cy - r, cx + r, cy + r);
    int32_t i = 0, d = 3 - 2 * r;
    while (r >= i) {
        plot(dest, cx + i, cy + r, value);
        plot(dest, cx - i, cy + r, value);
        plot(dest, cx + i, cy - r, value);
        plot(dest, cx - i, cy - r, value);
        plot(dest, cx + r, cy + i, value);
        plot(dest, cx - r, cy + i, value);
        plot(dest, cx + r, cy - i, value);
        plot(dest, cx - r, cy - i, value);
        if (d > 0) {
            d += 4 * (i - r) + 10;
            r -= 1;
        } else {
            d += 4 * i + 6;
        }
        i += 1;
    }
}
