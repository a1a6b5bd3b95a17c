// tilepalettemapper.TilePaletteMapper and its native operations.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/obj.h"
#include "shared-module/tilepalettemapper/TilePaletteMapper.h"

extern const ov_obj_type_t tilepalettemapper_tilepalettemapper_type;

void common_hal_tilepalettemapper_tilepalettemapper_construct(tilepalettemapper_tilepalettemapper_t *self,
                                                              ov_obj_t pixel_shader, uint16_t input_color_count);
// One above the largest value a mapping may hold: the palette's length, or 2^24.
uint32_t common_hal_tilepalettemapper_tilepalettemapper_get_mapping_limit(tilepalettemapper_tilepalettemapper_t *self);
// The input_color_count values of tile (x, y); the mapper is bound and (x, y) inside the grid.
const uint32_t *common_hal_tilepalettemapper_tilepalettemapper_get_mapping(tilepalettemapper_tilepalettemapper_t *self,
                                                                           uint16_t x, uint16_t y);
// Stores the first count values of tile (x, y) and marks the tile dirty.
void common_hal_tilepalettemapper_tilepalettemapper_set_mapping(tilepalettemapper_tilepalettemapper_t *self, uint16_t x,
                                                                uint16_t y, const uint32_t *values, size_t count);
