// Copies into a bitmap: from another bitmap (or itself) and from a buffer
// of values.
//
// A copy within one bitmap runs backwards along an axis whenever the
// source lies before the destination on it, so no pixel is read after it
// was overwritten.
#include "shared-bindings/bitmaptools/__init__.h"
#include "shared-bindings/displayio/Bitmap.h"

// Writes pixels into a bitmap one at a time, from a rectangle of another bitmap or from
// consecutive buffer elements, passing over values that match a skip index. The bitmap copy clips
// at dest's right and bottom edges, while the buffer copy fills its rectangle as given. Both mark
// the target area dirty before the first write.
void common_hal_bitmaptools_blit(displayio_bitmap_t *dest, displayio_bitmap_t *source, int16_t x, int16_t y,
                                 bitmaptools_rect_t src, bitmaptools_skip_t skip_source_index,
                                 bitmaptools_skip_t skip_dest_index) {
    int32_t w = src.x2 - src.x1, h = src.y2 - src.y1;
    // With dest 100 wide, x = 90 and w = 20, ex is 100 and only 10 columns are copied.
    int32_t ex = x + w < dest->width ? x + w : dest->width;
    int32_t ey = y + h < dest->height ? y + h : dest->height;
    if (ex <= x || ey <= y) {
        return;
    }
    displayio_area_t dirty = {x, y, (int16_t)ex, (int16_t)ey, nullptr};
    displayio_bitmap_set_dirty_area(dest, &dirty);
    int32_t cols = ex - x, rows = ey - y;
    // Copying columns 0..3 to 2..5 forwards would overwrite column 2 before it was read;
    // backwards, column 3 goes to 5 first.
    bool back_x = src.x1 < x, back_y = src.y1 < y;
    for (int32_t j = 0; j < rows; j++) {
        int32_t row = back_y ? rows - 1 - j : j;
        for (int32_t i = 0; i < cols; i++) {
            int32_t col = back_x ? cols - 1 - i : i;
            uint32_t value =
                common_hal_displayio_bitmap_get_pixel(source, (int16_t)(src.x1 + col), (int16_t)(src.y1 + row));
            if (!skip_source_index.none && value == skip_source_index.value) {
                continue;
            }
            int16_t dx = (int16_t)(x + col), dy = (int16_t)(y + row);
            // Each dest pixel is written at most once, so this test sees its value from before the
            // copy.
            if (!skip_dest_index.none && common_hal_displayio_bitmap_get_pixel(dest, dx, dy) == skip_dest_index.value) {
                continue;
            }
            displayio_bitmap_write_pixel(dest, dx, dy, value);
        }
    }
}

void common_hal_bitmaptools_arrayblit(displayio_bitmap_t *self, const void *data, uint8_t element_size,
                                      bitmaptools_rect_t rect, bitmaptools_skip_t skip_index) {
    if (rect.x2 <= rect.x1 || rect.y2 <= rect.y1) {
        return;
    }
    displayio_area_t dirty = {rect.x1, rect.y1, rect.x2, rect.y2, nullptr};
    displayio_bitmap_set_dirty_area(self, &dirty);
    size_t i = 0;
    for (int32_t y = rect.y1; y < rect.y2; y++) {
        // i advances in the loop header, so a skipped value still uses up its buffer element.
        for (int32_t x = rect.x1; x < rect.x2; x++, i++) {
            uint32_t value = element_size == 1   ? ((const uint8_t *)data)[i]
                             : element_size == 2 ? ((const uint16_t *)data)[i]
                                                 : ((const uint32_t *)data)[i];
            // The test uses the unmasked value: with a bitmask of 0xFF, 0x1FF does not match a
            // skip index of 0xFF, although it is stored as 0xFF.
            if (!skip_index.none && value == skip_index.value) {
                continue;
            }
            displayio_bitmap_write_pixel(self, (int16_t)x, (int16_t)y, value & self->bitmask);
        }
    }
}
