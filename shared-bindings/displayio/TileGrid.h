// displayio.TileGrid and its native operations.
#pragma once

#include <cstdint>

#include "py/obj.h"
#include "shared-module/displayio/TileGrid.h"

extern const ov_obj_type_t displayio_tilegrid_type;

// The grid's cells, all default_tile; the sizes are already validated.
void common_hal_displayio_tilegrid_construct(displayio_tilegrid_t *self, ov_obj_t bitmap, uint16_t bitmap_width,
                                             uint16_t bitmap_height, ov_obj_t pixel_shader, uint16_t width,
                                             uint16_t height, uint16_t tile_width, uint16_t tile_height, int16_t x,
                                             int16_t y, uint16_t default_tile);
// The same over caller storage for the cells (never freed by the grid):
// one byte per cell when the bitmap has fewer than 256 tiles, else two.
void common_hal_displayio_tilegrid_construct_over_cells(displayio_tilegrid_t *self, ov_obj_t bitmap,
                                                        uint16_t bitmap_width, uint16_t bitmap_height,
                                                        ov_obj_t pixel_shader, uint16_t width, uint16_t height,
                                                        uint16_t tile_width, uint16_t tile_height, int16_t x, int16_t y,
                                                        uint16_t default_tile, uint8_t *cells);
bool common_hal_displayio_tilegrid_get_hidden(displayio_tilegrid_t *self);
void common_hal_displayio_tilegrid_set_hidden(displayio_tilegrid_t *self, bool hidden);
void common_hal_displayio_tilegrid_set_x(displayio_tilegrid_t *self, int16_t x);
void common_hal_displayio_tilegrid_set_y(displayio_tilegrid_t *self, int16_t y);
void common_hal_displayio_tilegrid_set_flip_x(displayio_tilegrid_t *self, bool flip);
void common_hal_displayio_tilegrid_set_flip_y(displayio_tilegrid_t *self, bool flip);
void common_hal_displayio_tilegrid_set_transpose_xy(displayio_tilegrid_t *self, bool transpose);
void common_hal_displayio_tilegrid_set_pixel_shader(displayio_tilegrid_t *self, ov_obj_t shader);
void common_hal_displayio_tilegrid_set_bitmap(displayio_tilegrid_t *self, ov_obj_t bitmap);
// The cell shown at the top-left (the grid wraps around it): scrolling
// without moving cells.
void common_hal_displayio_tilegrid_set_top_left(displayio_tilegrid_t *self, uint16_t x, uint16_t y);
uint16_t common_hal_displayio_tilegrid_get_tile(displayio_tilegrid_t *self, uint16_t x, uint16_t y);
// ValueError "Tile index out of bounds" for a tile the bitmap does not have.
void common_hal_displayio_tilegrid_set_tile(displayio_tilegrid_t *self, uint16_t x, uint16_t y, uint16_t tile);
