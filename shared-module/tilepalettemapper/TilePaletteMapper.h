// The tile palette mapper record: a shader that gives every tile of one
// TileGrid its own mapping from bitmap values to the inputs of an inner
// Palette or ColorConverter.
//
// Invariant: tile_mappings is null until bound; once bound to its one
// grid it holds width_in_tiles * height_in_tiles mappings of
// input_color_count values each, every value valid for the inner shader.
#pragma once

#include <cstdint>

#include "py/obj.h"
#include "shared-module/displayio/colorspace.h"

struct tilepalettemapper_tilepalettemapper_t {
    ov_obj_base_t base;
    ov_obj_t pixel_shader; // Palette or ColorConverter
    ov_obj_t tilegrid;     // None until bound
    uint16_t width_in_tiles, height_in_tiles;
    uint16_t input_color_count;
    uint32_t *tile_mappings; // mapping of tile (x, y) at (y * width + x) * input_color_count
};

// Shades input through the mapping of tile (x_tile, y_tile); a position
// outside the grid is shaded unchanged, a value with no mapping entry
// draws nothing.
void tilepalettemapper_tilepalettemapper_get_color(tilepalettemapper_tilepalettemapper_t *self,
                                                   const _displayio_colorspace_t *colorspace,
                                                   const displayio_input_pixel_t *input,
                                                   displayio_output_pixel_t *output, uint16_t x_tile, uint16_t y_tile);
// Binds the mapper to the grid that takes it as its shader.
void tilepalettemapper_tilepalettemapper_bind(tilepalettemapper_tilepalettemapper_t *self, ov_obj_t tilegrid);
bool tilepalettemapper_tilepalettemapper_needs_refresh(tilepalettemapper_tilepalettemapper_t *self);
void tilepalettemapper_tilepalettemapper_finish_refresh(tilepalettemapper_tilepalettemapper_t *self);
