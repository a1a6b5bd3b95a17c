// Rectangles of the display layer: half-open x1 <= x < x2, y1 <= y < y2, in
// 16-bit signed coordinates, with a link so refresh code can chain them.
//
// Invariant: a rectangle with x1 == x2 or y1 == y2 is empty, and the helpers
// never copy `next` (lists are built only by whoever owns the records).
#pragma once

#include <cstdint>

struct displayio_area_t {
    int16_t x1, y1;         // inclusive corner
    int16_t x2, y2;         // exclusive corner
    displayio_area_t *next; // next rectangle of a refresh list; null ends it
};

bool displayio_area_empty(const displayio_area_t *a);
// Swap the corners so that x1 <= x2 and y1 <= y2.
void displayio_area_canon(displayio_area_t *a);
// The overlap of a and b into out; false when they do not overlap.
bool displayio_area_compute_overlap(const displayio_area_t *a, const displayio_area_t *b, displayio_area_t *out);
// The bounding box of a and b, an empty one standing for nothing.
void displayio_area_union(const displayio_area_t *a, const displayio_area_t *b, displayio_area_t *out);
void displayio_area_copy(const displayio_area_t *src, displayio_area_t *dst);
uint16_t displayio_area_width(const displayio_area_t *a);
uint16_t displayio_area_height(const displayio_area_t *a);
uint32_t displayio_area_size(const displayio_area_t *a);
bool displayio_area_equal(const displayio_area_t *a, const displayio_area_t *b);
