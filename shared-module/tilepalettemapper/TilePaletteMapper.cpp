// Tile palette mapping: binding to a grid, per-tile mappings and shading
// (see TilePaletteMapper.h).
//
// A bitmap value at or above input_color_count has no entry in any
// mapping; reading one would run into the next tile's mapping (or past
// the array for the last tile), so such a pixel is left undrawn, as a
// palette leaves an index it does not have.
#include "shared-bindings/tilepalettemapper/TilePaletteMapper.h"

#include "py/misc.h"
#include "py/runtime.h"
#include "shared-bindings/displayio/ColorConverter.h"
#include "shared-bindings/displayio/Palette.h"
#include "shared-bindings/displayio/TileGrid.h"

// Leaves the mapper unbound. The mapping array cannot be sized yet, since it depends on the grid's
// dimensions, so it is allocated by the bind call. The inner shader has to be a Palette or a
// ColorConverter: the methods below test for the first and treat anything else as the second.
void common_hal_tilepalettemapper_tilepalettemapper_construct(tilepalettemapper_tilepalettemapper_t *self,
                                                              ov_obj_t pixel_shader, uint16_t input_color_count) {
    self->pixel_shader = pixel_shader;
    self->tilegrid = ov_const_none;
    self->width_in_tiles = 0;
    self->height_in_tiles = 0;
    self->input_color_count = input_color_count;
    self->tile_mappings = nullptr;
}

void tilepalettemapper_tilepalettemapper_bind(tilepalettemapper_tilepalettemapper_t *self, ov_obj_t tilegrid) {
    if (self->tilegrid != ov_const_none) {
        ov_raise_RuntimeError("TilePaletteMapper may only be bound to a TileGrid once");
    }
    auto *grid = (displayio_tilegrid_t *)ov_obj_to_ptr(tilegrid);
    // Multiplied in 64 bits, because three 16-bit factors can reach almost 2^48. The size in
    // bytes, four per value, is checked before the count is narrowed to size_t.
    uint64_t values = (uint64_t)grid->width_in_tiles * grid->height_in_tiles * self->input_color_count;
    if (values * 4 > 0x7FFFFFFFu) {
        m_malloc_fail(0x7FFFFFFFu);
    }
    uint32_t *mappings = m_new(uint32_t, (size_t)values);
    bool palette = ov_obj_is_type(self->pixel_shader, &displayio_palette_type);
    for (size_t i = 0; i < (size_t)values; i++) {
        // Over a Palette each tile starts with the identity mapping, so the grid looks as if it
        // used the palette directly: with 4 input colors the array runs 0, 1, 2, 3, 0, 1 and so
        // on. Over a ColorConverter the values are colors, and all start at 0.
        mappings[i] = palette ? (uint32_t)(i % self->input_color_count) : 0;
    }
    // Stored only once the array is filled. If the allocation fails, the mapper stays unbound, and
    // shading never finds a half-written array.
    self->tile_mappings = mappings;
    self->width_in_tiles = grid->width_in_tiles;
    self->height_in_tiles = grid->height_in_tiles;
    self->tilegrid = tilegrid;
}

// One past the largest value a mapping may hold: the palette's length, or 2^24 for a
// ColorConverter, whose inputs are 24-bit colors.
uint32_t common_hal_tilepalettemapper_tilepalettemapper_get_mapping_limit(tilepalettemapper_tilepalettemapper_t *self) {
    if (ov_obj_is_type(self->pixel_shader, &displayio_palette_type)) {
        return common_hal_displayio_palette_get_len((displayio_palette_t *)ov_obj_to_ptr(self->pixel_shader));
    }
    return 0x1000000;
}

// Returns a pointer into the live array, not a copy, so later changes show through it. The mapper
// must be bound and x, y inside its grid. With 10 tiles per row and 4 input colors, tile (3, 2)
// starts at (2 * 10 + 3) * 4 = 92 and owns entries 92 to 95.
const uint32_t *common_hal_tilepalettemapper_tilepalettemapper_get_mapping(tilepalettemapper_tilepalettemapper_t *self,
                                                                           uint16_t x, uint16_t y) {
    return self->tile_mappings + ((size_t)y * self->width_in_tiles + x) * self->input_color_count;
}

// Count must not exceed input_color_count, or the copy would run into the next tile's mapping; a
// smaller count leaves the remaining entries as they were. The mapper must be bound, since both
// the array and the grid are used.
void common_hal_tilepalettemapper_tilepalettemapper_set_mapping(tilepalettemapper_tilepalettemapper_t *self, uint16_t x,
                                                                uint16_t y, const uint32_t *values, size_t count) {
    uint32_t *mapping = self->tile_mappings + ((size_t)y * self->width_in_tiles + x) * self->input_color_count;
    for (size_t i = 0; i < count; i++) {
        mapping[i] = values[i];
    }
    // Only this tile is redrawn. The refresh query below asks the inner shader alone, so a changed
    // mapping reaches the screen through this mark.
    displayio_tilegrid_mark_tile_dirty((displayio_tilegrid_t *)ov_obj_to_ptr(self->tilegrid), x, y);
}

void tilepalettemapper_tilepalettemapper_get_color(tilepalettemapper_tilepalettemapper_t *self,
                                                   const _displayio_colorspace_t *colorspace,
                                                   const displayio_input_pixel_t *input,
                                                   displayio_output_pixel_t *output, uint16_t x_tile, uint16_t y_tile) {
    // Works on a copy, so the caller's pixel keeps its bitmap value and the other input fields
    // reach the inner shader unchanged.
    displayio_input_pixel_t mapped = *input;
    if (self->tile_mappings != nullptr && x_tile < self->width_in_tiles && y_tile < self->height_in_tiles) {
        if (input->pixel >= self->input_color_count) {
            output->opaque = false;
            return;
        }
        mapped.pixel = common_hal_tilepalettemapper_tilepalettemapper_get_mapping(self, x_tile, y_tile)[input->pixel];
    }
    if (ov_obj_is_type(self->pixel_shader, &displayio_palette_type)) {
        displayio_palette_get_color((displayio_palette_t *)ov_obj_to_ptr(self->pixel_shader), colorspace, &mapped,
                                    output);
    } else {
        displayio_colorconverter_convert((displayio_colorconverter_t *)ov_obj_to_ptr(self->pixel_shader), colorspace,
                                         &mapped, output);
    }
}

// Reports changes of the inner shader only, such as an edited palette color, which can affect
// tiles all over the grid.
bool tilepalettemapper_tilepalettemapper_needs_refresh(tilepalettemapper_tilepalettemapper_t *self) {
    if (ov_obj_is_type(self->pixel_shader, &displayio_palette_type)) {
        return displayio_palette_needs_refresh((displayio_palette_t *)ov_obj_to_ptr(self->pixel_shader));
    }
    return displayio_colorconverter_needs_refresh((displayio_colorconverter_t *)ov_obj_to_ptr(self->pixel_shader));
}

// Passes the end of the refresh on to the inner shader, which holds the state that the query above
// reads; the mapper has none of its own to reset.
void tilepalettemapper_tilepalettemapper_finish_refresh(tilepalettemapper_tilepalettemapper_t *self) {
    if (ov_obj_is_type(self->pixel_shader, &displayio_palette_type)) {
        displayio_palette_finish_refresh((displayio_palette_t *)ov_obj_to_ptr(self->pixel_shader));
    } else {
        displayio_colorconverter_finish_refresh((displayio_colorconverter_t *)ov_obj_to_ptr(self->pixel_shader));
    }
}
