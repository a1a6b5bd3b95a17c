// The tile grid record: a grid of cells, each showing one tile of a
// bitmap through a pixel shader, with the refresh state that lets the
// display send only what changed.
//
// Invariants: tile_width and tile_height are at least 1 and divide the
// bitmap; every cell holds a tile number below tiles_in_bitmap (one byte
// per cell when tiles_in_bitmap < 256, else two); previous_area is the
// panel area the last refresh drew (x1 == x2: never drawn).
#pragma once

#include <cstdint>

#include "py/obj.h"
#include "shared-module/displayio/area.h"
#include "shared-module/displayio/colorspace.h"
#include "shared-module/displayio/transform.h"

struct displayio_tilegrid_t {
    ov_obj_base_t base;
    ov_obj_t bitmap;                    // a Bitmap or an OnDiskBitmap
    ov_obj_t pixel_shader;              // a Palette, ColorConverter or TilePaletteMapper
    int16_t x, y;                       // position in the parent's coordinates
    uint16_t pixel_width, pixel_height; // grid size in bitmap pixels
    uint16_t bitmap_width_in_tiles;
    uint16_t tiles_in_bitmap;
    uint16_t width_in_tiles, height_in_tiles;
    uint16_t tile_width, tile_height;
    uint16_t top_left_x, top_left_y;                        // cell shown at the top-left; the grid wraps
    uint8_t *tiles;                                         // cells, row-major
    const displayio_buffer_transform_t *absolute_transform; // the parent's; null when detached
    displayio_area_t dirty_area;                            // changed cells, in grid pixels
    displayio_area_t previous_area;                         // panel area drawn by the last refresh
    displayio_area_t current_area;                          // panel area covered now
    bool partial_change, full_change, moved, in_group;
    bool flip_x, flip_y, transpose_xy;
    bool hidden, hidden_by_parent, rendered_hidden;
};

// Marks cell (x, y) changed, as storing a tile there does.
void displayio_tilegrid_mark_tile_dirty(displayio_tilegrid_t *self, uint16_t x, uint16_t y);
void displayio_tilegrid_update_transform(displayio_tilegrid_t *self, const displayio_buffer_transform_t *parent);
void displayio_tilegrid_set_hidden_by_parent(displayio_tilegrid_t *self, bool hidden);
// The previously drawn panel area, when there is one.
bool displayio_tilegrid_get_previous_area(displayio_tilegrid_t *self, displayio_area_t *area);
displayio_area_t *displayio_tilegrid_get_refresh_areas(displayio_tilegrid_t *self, displayio_area_t *tail);
bool displayio_tilegrid_fill_area(displayio_tilegrid_t *self, const _displayio_colorspace_t *colorspace,
                                  const displayio_area_t *area, uint32_t *mask, uint32_t *buffer);
void displayio_tilegrid_finish_refresh(displayio_tilegrid_t *self);
