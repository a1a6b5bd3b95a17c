// The checks and dirty mark that open every filter's pixel loop.
#include "shared-module/bitmapfilter/pixel.h"

#include "py/runtime.h"
#include "shared-bindings/util/hardware_object.h"

// Rejects a bitmap that has no data or whose values are not 16 bits wide. The prepare step runs
// this check first, so a bitmap that fails it is not marked dirty.
void bitmapfilter_check(displayio_bitmap_t *bitmap) {
    if (bitmap->data == nullptr) {
        raise_deinited_error();
    }
    if (bitmap->bits_per_value != 16) {
        ov_raise_ValueError("unsupported bitmap depth");
    }
}

void bitmapfilter_prepare(displayio_bitmap_t *bitmap) {
    bitmapfilter_check(bitmap);
    displayio_area_t whole = {0, 0, (int16_t)bitmap->width, (int16_t)bitmap->height, nullptr};
    displayio_bitmap_set_dirty_area(bitmap, &whole);
}
