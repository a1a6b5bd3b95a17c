// displayio.OnDiskBitmap and the native operations the TileGrid uses.
#pragma once

#include <cstdint>

#include "py/obj.h"
#include "shared-module/displayio/OnDiskBitmap.h"

extern const ov_obj_type_t displayio_ondiskbitmap_type;

// file: an open byte-mode stream that can seek.  Raises the header errors.
void common_hal_displayio_ondiskbitmap_construct(displayio_ondiskbitmap_t *self, ov_obj_t file);
// A palette index or 0xRRGGBB; 0 outside the image or on a read error.
uint32_t common_hal_displayio_ondiskbitmap_get_pixel(displayio_ondiskbitmap_t *self, int16_t x, int16_t y);
uint16_t common_hal_displayio_ondiskbitmap_get_width(displayio_ondiskbitmap_t *self);
uint16_t common_hal_displayio_ondiskbitmap_get_height(displayio_ondiskbitmap_t *self);
ov_obj_t common_hal_displayio_ondiskbitmap_get_pixel_shader(displayio_ondiskbitmap_t *self);
