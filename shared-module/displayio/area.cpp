// Rectangle arithmetic of the display layer (see area.h).
#include "shared-module/displayio/area.h"

// Compares, combines and measures half-open rectangles through their four corner values, leaving
// the list link alone. Emptiness means equal corners on an axis, so a rectangle with swapped
// corners does not count as empty until it has been put in order. The overlap, union and size
// helpers expect ordered corners.
bool displayio_area_empty(const displayio_area_t *a) { return a->x1 == a->x2 || a->y1 == a->y2; }

void displayio_area_canon(displayio_area_t *a) {
    if (a->x2 < a->x1) {
        int16_t t = a->x1;
        a->x1 = a->x2;
        a->x2 = t;
    }
    if (a->y2 < a->y1) {
        int16_t t = a->y1;
        a->y1 = a->y2;
        a->y2 = t;
    }
}

bool displayio_area_compute_overlap(const displayio_area_t *a, const displayio_area_t *b, displayio_area_t *out) {
    int16_t x1 = a->x1 > b->x1 ? a->x1 : b->x1;
    int16_t x2 = a->x2 < b->x2 ? a->x2 : b->x2;
    // Edges that only touch do not overlap: x ranges 0-10 and 10-20 give x1 = x2 = 10 and return
    // false. On false, out is left unwritten.
    if (x1 >= x2) {
        return false;
    }
    int16_t y1 = a->y1 > b->y1 ? a->y1 : b->y1;
    int16_t y2 = a->y2 < b->y2 ? a->y2 : b->y2;
    if (y1 >= y2) {
        return false;
    }
    out->x1 = x1;
    out->x2 = x2;
    out->y1 = y1;
    out->y2 = y2;
    return true;
}

void displayio_area_copy(const displayio_area_t *src, displayio_area_t *dst) {
    dst->x1 = src->x1;
    dst->y1 = src->y1;
    dst->x2 = src->x2;
    dst->y2 = src->y2;
}

void displayio_area_union(const displayio_area_t *a, const displayio_area_t *b, displayio_area_t *out) {
    // An empty input must not stretch the box towards its position, so the other one is copied
    // instead; if both are empty, out gets b.
    if (displayio_area_empty(a)) {
        displayio_area_copy(b, out);
        return;
    }
    if (displayio_area_empty(b)) {
        displayio_area_copy(a, out);
        return;
    }
    out->x1 = a->x1 < b->x1 ? a->x1 : b->x1;
    out->y1 = a->y1 < b->y1 ? a->y1 : b->y1;
    out->x2 = a->x2 > b->x2 ? a->x2 : b->x2;
    out->y2 = a->y2 > b->y2 ? a->y2 : b->y2;
}

uint16_t displayio_area_width(const displayio_area_t *a) { return (uint16_t)(a->x2 - a->x1); }
uint16_t displayio_area_height(const displayio_area_t *a) { return (uint16_t)(a->y2 - a->y1); }
uint32_t displayio_area_size(const displayio_area_t *a) {
    // Widening before multiplying keeps the largest product, 65535 * 65535, within 32 bits.
    return (uint32_t)displayio_area_width(a) * (uint32_t)displayio_area_height(a);
}

bool displayio_area_equal(const displayio_area_t *a, const displayio_area_t *b) {
    return a->x1 == b->x1 && a->y1 == b->y1 && a->x2 == b->x2 && a->y2 == b->y2;
}
