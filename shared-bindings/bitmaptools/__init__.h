// Module bitmaptools: drawing and pixel-moving operations on Bitmaps.
// The bindings check every argument; these operations trust them.
//
// Invariant: every operation writes through the bitmap's pixel writer and
// marks what it changed dirty before writing, so a display showing the
// bitmap repaints it, and a read-only bitmap refuses before any change.
#pragma once

#include <cstdint>

#include "py/obj.h"
#include "shared-module/displayio/Bitmap.h"
#include "shared-module/displayio/ColorConverter.h"

enum bitmaptools_blendmode_t : uint8_t { BITMAPTOOLS_BLENDMODE_NORMAL = 0, BITMAPTOOLS_BLENDMODE_SCREEN = 1 };
enum bitmaptools_dither_algorithm_t : uint8_t {
    BITMAPTOOLS_DITHER_ATKINSON = 0,
    BITMAPTOOLS_DITHER_FLOYD_STENBERG = 1,
};

extern const ov_obj_type_t bitmaptools_blendmode_type;
extern const ov_obj_type_t bitmaptools_dither_algorithm_type;

// A rectangle of a bitmap, x1 <= x2 and y1 <= y2.
struct bitmaptools_rect_t {
    int16_t x1, y1, x2, y2;
};

// An optional pixel value: `none` means no value was given.
struct bitmaptools_skip_t {
    uint32_t value;
    bool none;
};

void common_hal_bitmaptools_rotozoom(displayio_bitmap_t *self, int16_t ox, int16_t oy, bitmaptools_rect_t dest_clip,
                                     displayio_bitmap_t *source, int16_t px, int16_t py, bitmaptools_rect_t source_clip,
                                     float angle, float scale, bitmaptools_skip_t skip_index);
void common_hal_bitmaptools_blit(displayio_bitmap_t *dest, displayio_bitmap_t *source, int16_t x, int16_t y,
                                 bitmaptools_rect_t source_rect, bitmaptools_skip_t skip_source_index,
                                 bitmaptools_skip_t skip_dest_index);
// data holds at least the rectangle's pixel count of element_size-byte values.
void common_hal_bitmaptools_arrayblit(displayio_bitmap_t *self, const void *data, uint8_t element_size,
                                      bitmaptools_rect_t rect, bitmaptools_skip_t skip_index);
void common_hal_bitmaptools_fill_region(displayio_bitmap_t *dest, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                                        uint32_t value);
void common_hal_bitmaptools_boundary_fill(displayio_bitmap_t *dest, int16_t x, int16_t y, uint32_t fill_color_value,
                                          bitmaptools_skip_t replaced_color_value);
void common_hal_bitmaptools_draw_line(displayio_bitmap_t *dest, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                                      uint32_t value);
// xs and ys hold n signed elements of element_size bytes each.
void common_hal_bitmaptools_draw_polygon(displayio_bitmap_t *dest, const void *xs, const void *ys, size_t n,
                                         uint8_t element_size, uint32_t value, bool close);
void common_hal_bitmaptools_draw_circle(displayio_bitmap_t *dest, int16_t x, int16_t y, int16_t radius, uint32_t value);
void common_hal_bitmaptools_replace_color(displayio_bitmap_t *dest, uint32_t old_color, uint32_t new_color);
// mask: null, or an 8-bit bitmap of the same size.
void common_hal_bitmaptools_alphablend(displayio_bitmap_t *dest, displayio_bitmap_t *source1,
                                       displayio_bitmap_t *source2, displayio_colorspace_t colorspace, float factor1,
                                       float factor2, bitmaptools_blendmode_t blendmode,
                                       bitmaptools_skip_t skip_source1_index, bitmaptools_skip_t skip_source2_index,
                                       displayio_bitmap_t *mask);
void common_hal_bitmaptools_readinto(displayio_bitmap_t *self, ov_obj_t file, int bits_per_pixel, int element_size,
                                     bool reverse_pixels_in_element, bool swap_bytes_in_element, bool reverse_rows);
void common_hal_bitmaptools_dither(displayio_bitmap_t *dest, displayio_bitmap_t *source,
                                   displayio_colorspace_t colorspace, bitmaptools_dither_algorithm_t algorithm);
