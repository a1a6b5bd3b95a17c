// Tile grids: cells, transforms, the grid's changed areas and the
// rendering of its pixels into a refresh band (see TileGrid.h).
//
// A bitmap holding exactly one tile on a grid of several cells shows the
// same pixels in every cell, so a change to it repaints the whole grid,
// not only the bitmap's own rectangle in cell (0, 0).
#include "shared-bindings/displayio/TileGrid.h"

#include "py/misc.h"
#include "py/runtime.h"
#include "shared-bindings/displayio/Bitmap.h"
#include "shared-bindings/displayio/ColorConverter.h"
#include "shared-bindings/displayio/OnDiskBitmap.h"
#include "shared-bindings/displayio/Palette.h"
#include "shared-bindings/tilepalettemapper/TilePaletteMapper.h"
#include "shared-module/displayio/pixel_store.h"

// Origin 0 and step 1 leave local coordinates unchanged, so a grid without a parent can use the
// same arithmetic as an attached one.
static const displayio_buffer_transform_t identity_transform = {0, 0, 1, 1, 1, 0, 0, false, false, false};

static const displayio_buffer_transform_t *transform_of(const displayio_tilegrid_t *self) {
    return self->absolute_transform != nullptr ? self->absolute_transform : &identity_transform;
}

// Indices 0 to 255 fit one byte, so cells take two bytes from 256 tiles upwards. Allocation, reads
// and writes must agree on this threshold.
static bool wide_cells(const displayio_tilegrid_t *self) { return self->tiles_in_bitmap >= 256; }

// Integer division drops partial tiles at the right and bottom: a 100 pixel wide bitmap with 16
// pixel tiles has 6 per row. The tile size must already be stored and must not be zero.
static void set_tiles_in_bitmap(displayio_tilegrid_t *self, uint16_t bitmap_width, uint16_t bitmap_height) {
    self->bitmap_width_in_tiles = (uint16_t)(bitmap_width / self->tile_width);
    uint32_t tiles = (uint32_t)self->bitmap_width_in_tiles * (bitmap_height / self->tile_height);
    // Clamping stops a count of 65536 from wrapping to 0, which would make wide_cells choose
    // one-byte cells and set_tile refuse every index.
    self->tiles_in_bitmap = (uint16_t)(tiles > 65535 ? 65535 : tiles);
}

void common_hal_displayio_tilegrid_construct(displayio_tilegrid_t *self, ov_obj_t bitmap, uint16_t bitmap_width,
                                             uint16_t bitmap_height, ov_obj_t pixel_shader, uint16_t width,
                                             uint16_t height, uint16_t tile_width, uint16_t tile_height, int16_t x,
                                             int16_t y, uint16_t default_tile) {
    // The count is worked out here because the cells are allocated before the record is filled in.
    // It must lead to the same cell width as wide_cells: 300 tiles on a 20 by 10 grid need 400
    // bytes.
    uint32_t tiles = (uint32_t)(bitmap_width / tile_width) * (bitmap_height / tile_height);
    size_t cells = (size_t)width * height * (tiles >= 256 ? 2 : 1);
    common_hal_displayio_tilegrid_construct_over_cells(self, bitmap, bitmap_width, bitmap_height, pixel_shader, width,
                                                       height, tile_width, tile_height, x, y, default_tile,
                                                       (uint8_t *)m_malloc(cells));
}

// Keeps cells_storage itself, not a copy, so it must stay alive as long as the grid uses it. It
// must hold width * height cells, of two bytes each when the bitmap has 256 tiles or more, and be
// aligned for uint16_t in that case.
void common_hal_displayio_tilegrid_construct_over_cells(displayio_tilegrid_t *self, ov_obj_t bitmap,
                                                        uint16_t bitmap_width, uint16_t bitmap_height,
                                                        ov_obj_t pixel_shader, uint16_t width, uint16_t height,
                                                        uint16_t tile_width, uint16_t tile_height, int16_t x, int16_t y,
                                                        uint16_t default_tile, uint8_t *cells_storage) {
    self->bitmap = bitmap;
    self->pixel_shader = pixel_shader;
    self->tile_width = tile_width;
    self->tile_height = tile_height;
    set_tiles_in_bitmap(self, bitmap_width, bitmap_height);
    self->width_in_tiles = width;
    self->height_in_tiles = height;
    self->pixel_width = (uint16_t)(width * tile_width);
    self->pixel_height = (uint16_t)(height * tile_height);
    self->x = x;
    self->y = y;
    self->top_left_x = 0;
    self->top_left_y = 0;
    size_t cells = (size_t)width * height;
    size_t cell_bytes = wide_cells(self) ? 2 : 1;
    self->tiles = cells_storage;
    for (size_t i = 0; i < cells; i++) {
        if (cell_bytes == 2) {
            ((uint16_t *)self->tiles)[i] = default_tile;
        } else {
            self->tiles[i] = (uint8_t)default_tile;
        }
    }
    self->absolute_transform = nullptr;
    self->dirty_area = {0, 0, 0, 0, nullptr};
    // An empty previous area (x1 equal to x2) means that nothing is on the panel yet. The refresh
    // methods read it as a first draw.
    self->previous_area = {0, 0, 0, 0, nullptr};
    self->current_area = {0, 0, 0, 0, nullptr};
    self->partial_change = false;
    self->full_change = true;
    self->moved = false;
    self->in_group = false;
    self->flip_x = self->flip_y = self->transpose_xy = false;
    self->hidden = self->hidden_by_parent = self->rendered_hidden = false;
    // Until attached, the grid covers its own pixels from its position.
    self->current_area = {x, y, displayio_saturate16(x + (int32_t)self->pixel_width),
                          displayio_saturate16(y + (int32_t)self->pixel_height), nullptr};
}

// The panel range of a local span along one axis of the parent transform.
static void span(int32_t origin, int32_t step, int32_t start, int32_t length, int16_t *lo, int16_t *hi) {
    // A negative step gives the ends in reverse order, hence the sorting below: origin 10, step
    // -2, start 3 and length 4 give 4 and -4, stored as -4 to 4.
    int32_t a = origin + step * start;
    int32_t b = origin + step * (start + length);
    *lo = displayio_saturate16(a < b ? a : b);
    *hi = displayio_saturate16(a < b ? b : a);
}

// Recomputes one axis of current_area. The grid's own transpose decides which pixel extent lies
// along its x axis, and a transposing parent sends that axis to the panel's y range. A change that
// affects both extents therefore needs update_current_y as well.
static void update_current_x(displayio_tilegrid_t *self) {
    const displayio_buffer_transform_t *t = transform_of(self);
    int32_t w = self->transpose_xy ? self->pixel_height : self->pixel_width;
    if (t->transpose_xy) {
        span(t->y, t->dy, self->x, w, &self->current_area.y1, &self->current_area.y2);
    } else {
        span(t->x, t->dx, self->x, w, &self->current_area.x1, &self->current_area.x2);
    }
}

static void update_current_y(displayio_tilegrid_t *self) {
    const displayio_buffer_transform_t *t = transform_of(self);
    int32_t h = self->transpose_xy ? self->pixel_width : self->pixel_height;
    if (t->transpose_xy) {
        span(t->x, t->dx, self->y, h, &self->current_area.x1, &self->current_area.x2);
    } else {
        span(t->y, t->dy, self->y, h, &self->current_area.y1, &self->current_area.y2);
    }
}

// Attaches the grid to a parent transform, or detaches it when parent is null. The pointer is
// kept, so later x and y changes read the parent's current values, but current_area follows a
// changed parent only when this is called again.
void displayio_tilegrid_update_transform(displayio_tilegrid_t *self, const displayio_buffer_transform_t *parent) {
    self->in_group = parent != nullptr;
    self->absolute_transform = parent;
    if (parent != nullptr) {
        // Marking a move makes the next refresh repaint the old rectangle as well as the new one.
        self->moved = true;
        update_current_x(self);
        update_current_y(self);
    }
}

bool common_hal_displayio_tilegrid_get_hidden(displayio_tilegrid_t *self) { return self->hidden; }

// Hiding needs no change flag, because displayio_tilegrid_get_refresh_areas tests hidden itself
// and hands back the rectangle last drawn. Showing needs full_change so that the grid's pixels are
// painted again.
void common_hal_displayio_tilegrid_set_hidden(displayio_tilegrid_t *self, bool hidden) {
    self->hidden = hidden;
    self->rendered_hidden = false;
    if (!hidden) {
        self->full_change = true;
    }
}

// Kept apart from the grid's own hidden flag, so showing the parent does not reveal a grid that
// was hidden by itself.
void displayio_tilegrid_set_hidden_by_parent(displayio_tilegrid_t *self, bool hidden) {
    self->hidden_by_parent = hidden;
    self->rendered_hidden = false;
    if (!hidden) {
        self->full_change = true;
    }
}

// Gives the rectangle the grid was last recorded as covering. When that is empty it returns false
// and leaves area untouched.
bool displayio_tilegrid_get_previous_area(displayio_tilegrid_t *self, displayio_area_t *area) {
    if (self->previous_area.x1 == self->previous_area.x2) {
        return false;
    }
    displayio_area_copy(&self->previous_area, area);
    return true;
}

void common_hal_displayio_tilegrid_set_x(displayio_tilegrid_t *self, int16_t x) {
    if (self->x == x) {
        return;
    }
    self->moved = true;
    self->x = x;
    // While detached only the position is stored; displayio_tilegrid_update_transform computes the
    // rectangle when the grid is attached.
    if (self->absolute_transform != nullptr) {
        update_current_x(self);
    }
}

void common_hal_displayio_tilegrid_set_y(displayio_tilegrid_t *self, int16_t y) {
    if (self->y == y) {
        return;
    }
    self->moved = true;
    self->y = y;
    if (self->absolute_transform != nullptr) {
        update_current_y(self);
    }
}

// A flip rearranges pixels inside the same rectangle, so a full repaint is enough and nothing
// counts as moved.
void common_hal_displayio_tilegrid_set_flip_x(displayio_tilegrid_t *self, bool flip) {
    if (self->flip_x != flip) {
        self->flip_x = flip;
        self->full_change = true;
    }
}

void common_hal_displayio_tilegrid_set_flip_y(displayio_tilegrid_t *self, bool flip) {
    if (self->flip_y != flip) {
        self->flip_y = flip;
        self->full_change = true;
    }
}

void common_hal_displayio_tilegrid_set_transpose_xy(displayio_tilegrid_t *self, bool transpose) {
    if (self->transpose_xy == transpose) {
        return;
    }
    self->transpose_xy = transpose;
    // A square grid covers the same rectangle after transposing and only needs repainting.
    // Otherwise the extents swap, for example 32 by 16 becomes 16 by 32, and the old rectangle has
    // to be repainted too, which is why that path sets moved.
    if (self->pixel_width == self->pixel_height) {
        self->full_change = true;
        return;
    }
    update_current_x(self);
    update_current_y(self);
    self->moved = true;
}

void common_hal_displayio_tilegrid_set_pixel_shader(displayio_tilegrid_t *self, ov_obj_t shader) {
    self->pixel_shader = shader;
    self->full_change = true;
}

// The tile counts and the cell width stay as they were, so they describe the new bitmap correctly
// only if it has the same dimensions as the old one.
void common_hal_displayio_tilegrid_set_bitmap(displayio_tilegrid_t *self, ov_obj_t bitmap) {
    self->bitmap = bitmap;
    self->full_change = true;
}

void common_hal_displayio_tilegrid_set_top_left(displayio_tilegrid_t *self, uint16_t x, uint16_t y) {
    // Wrapping before the comparison means that scrolling by a whole grid width is no change: on a
    // 10 cell wide grid, 12 becomes 2 and 10 becomes 0.
    x = (uint16_t)(x % self->width_in_tiles);
    y = (uint16_t)(y % self->height_in_tiles);
    if (x == self->top_left_x && y == self->top_left_y) {
        return;
    }
    self->top_left_x = x;
    self->top_left_y = y;
    self->full_change = true;
}

// Cells are stored row by row, and x and y address the stored cell, not the place where scrolling
// shows it. There is no range check here, so both must lie inside the grid.
uint16_t common_hal_displayio_tilegrid_get_tile(displayio_tilegrid_t *self, uint16_t x, uint16_t y) {
    size_t i = (size_t)y * self->width_in_tiles + x;
    return wide_cells(self) ? ((uint16_t *)self->tiles)[i] : self->tiles[i];
}

void common_hal_displayio_tilegrid_set_tile(displayio_tilegrid_t *self, uint16_t x, uint16_t y, uint16_t tile) {
    // Checked before anything is written, so a refused index leaves the grid unchanged. x and y
    // are not checked here.
    if (tile >= self->tiles_in_bitmap) {
        ov_raise_ValueError("Tile index out of bounds");
    }
    size_t i = (size_t)y * self->width_in_tiles + x;
    if (wide_cells(self)) {
        ((uint16_t *)self->tiles)[i] = tile;
    } else {
        self->tiles[i] = (uint8_t)tile;
    }
    displayio_tilegrid_mark_tile_dirty(self, x, y);
}

// Adds the place where a stored cell is currently shown to the pending partial change. It undoes
// the top_left scroll that displayio_tilegrid_fill_area applies.
void displayio_tilegrid_mark_tile_dirty(displayio_tilegrid_t *self, uint16_t x, uint16_t y) {
    int32_t tx = ((int32_t)x - self->top_left_x) % self->width_in_tiles;
    // The remainder of a negative number is negative in C++. With 10 columns and top_left_x 3,
    // cell 1 gives -2 and then 8, and drawing column 8 reads cell (8 + 3) % 10 = 1.
    if (tx < 0) {
        tx += self->width_in_tiles;
    }
    int32_t ty = ((int32_t)y - self->top_left_y) % self->height_in_tiles;
    if (ty < 0) {
        ty += self->height_in_tiles;
    }
    // The rectangle is in the grid's own unscaled pixels, before flips and transposes;
    // displayio_tilegrid_get_refresh_areas converts it to panel coordinates.
    displayio_area_t cell = {(int16_t)(tx * self->tile_width), (int16_t)(ty * self->tile_height),
                             (int16_t)((tx + 1) * self->tile_width), (int16_t)((ty + 1) * self->tile_height), nullptr};
    // Without a pending partial change, dirty_area holds leftovers from an earlier refresh,
    // perhaps in panel coordinates, so it must be overwritten and not joined.
    if (self->partial_change) {
        displayio_area_union(&self->dirty_area, &cell, &self->dirty_area);
    } else {
        displayio_area_copy(&cell, &self->dirty_area);
    }
    self->partial_change = true;
}

// A shader of another type, such as None, has no change flag to ask and counts as unchanged.
static bool shader_needs_refresh(ov_obj_t shader) {
    if (ov_obj_is_type(shader, &displayio_palette_type)) {
        return displayio_palette_needs_refresh((displayio_palette_t *)shader);
    }
    if (ov_obj_is_type(shader, &displayio_colorconverter_type)) {
        return displayio_colorconverter_needs_refresh((displayio_colorconverter_t *)shader);
    }
    if (ov_obj_is_type(shader, &tilepalettemapper_tilepalettemapper_type)) {
        return tilepalettemapper_tilepalettemapper_needs_refresh((tilepalettemapper_tilepalettemapper_t *)shader);
    }
    return false;
}

// Puts the areas this grid needs repainted in front of tail and returns the new head, or tail
// itself when there are none. The cases run from hidden through moved and full to partial, and the
// first that applies wins. The list nodes are fields of the grid, so they must not be altered
// while the list is in use. Change flags stay set until displayio_tilegrid_finish_refresh.
displayio_area_t *displayio_tilegrid_get_refresh_areas(displayio_tilegrid_t *self, displayio_area_t *tail) {
    bool first_draw = self->previous_area.x1 == self->previous_area.x2;
    if (self->hidden || self->hidden_by_parent) {
        self->rendered_hidden = true;
        // A hidden grid that is still on the panel reports its old rectangle, so that what lies
        // behind it is drawn there.
        if (!first_draw) {
            self->previous_area.next = tail;
            return &self->previous_area;
        }
        return tail;
    }
    if (self->moved && !first_draw) {
        displayio_area_union(&self->previous_area, &self->current_area, &self->dirty_area);
        // One joined rectangle is used unless it exceeds twice the grid's unscaled pixel count. A
        // 16 by 16 grid moved 4 pixels sideways gives 20 * 16 = 320, within 512, so one area is
        // returned. Moved 100 pixels it gives 116 * 16 = 1856, so the new and old rectangles are
        // listed separately.
        if (displayio_area_size(&self->dirty_area) > 2u * self->pixel_width * self->pixel_height) {
            self->previous_area.next = tail;
            self->current_area.next = &self->previous_area;
            return &self->current_area;
        }
        self->dirty_area.next = tail;
        return &self->dirty_area;
    }
    if (ov_obj_is_type(self->bitmap, &displayio_bitmap_type)) {
        auto *bitmap = (displayio_bitmap_t *)self->bitmap;
        // With a null tail, a non-null result means that the bitmap itself has changes.
        if (displayio_bitmap_get_refresh_areas(bitmap, nullptr) != nullptr) {
            // With a single tile in a single cell, bitmap coordinates equal the grid's local
            // pixels, so the bitmap's changed area can be joined directly. With more cells or
            // tiles, one bitmap pixel may show in several places or none, so the whole grid is
            // repainted.
            if (self->tiles_in_bitmap == 1 && self->width_in_tiles == 1 && self->height_in_tiles == 1) {
                if (self->partial_change) {
                    displayio_area_union(&self->dirty_area, &bitmap->dirty_area, &self->dirty_area);
                } else {
                    displayio_area_copy(&bitmap->dirty_area, &self->dirty_area);
                }
                self->partial_change = true;
            } else {
                self->full_change = true;
            }
        }
    }
    // A shader change can affect any pixel, so it counts as a full change.
    self->full_change = self->full_change || shader_needs_refresh(self->pixel_shader);
    if (self->full_change || first_draw) {
        self->current_area.next = tail;
        return &self->current_area;
    }
    if (self->partial_change) {
        // From here dirty_area is turned from local pixels into panel coordinates, in the order
        // flip, transpose, then offset and scale.
        const displayio_buffer_transform_t *t = transform_of(self);
        int32_t X = self->x, Y = self->y;
        // A transposing parent lays the grid's y position along the panel's x axis, so the two
        // positions change places.
        if (t->transpose_xy) {
            int32_t s = X;
            X = Y;
            Y = s;
        }
        int32_t x1 = self->dirty_area.x1, x2 = self->dirty_area.x2;
        // Mirroring reverses the ends: columns 0 to 16 of a 160 pixel wide grid become 160 and
        // 144. The minimum and maximum taken below put them back in order.
        if (self->flip_x) {
            x1 = self->pixel_width - x1;
            x2 = self->pixel_width - x2;
        }
        int32_t y1 = self->dirty_area.y1, y2 = self->dirty_area.y2;
        if (self->flip_y) {
            y1 = self->pixel_height - y1;
            y2 = self->pixel_height - y2;
        }
        // The grid's transpose and the parent's cancel out when both are set, so the axes swap
        // only when they differ.
        if (self->transpose_xy != t->transpose_xy) {
            int32_t s1 = x1, s2 = x2;
            x1 = y1;
            x2 = y2;
            y1 = s1;
            y2 = s2;
        }
        // The step carries both scale and direction. With origin 0, step 2 and X 5, columns 16 to
        // 32 land on 42 to 74.
        int32_t ax = t->x + (X + x1) * t->dx, bx = t->x + (X + x2) * t->dx;
        int32_t ay = t->y + (Y + y1) * t->dy, by = t->y + (Y + y2) * t->dy;
        self->dirty_area.x1 = displayio_saturate16(ax < bx ? ax : bx);
        self->dirty_area.x2 = displayio_saturate16(ax < bx ? bx : ax);
        self->dirty_area.y1 = displayio_saturate16(ay < by ? ay : by);
        self->dirty_area.y2 = displayio_saturate16(ay < by ? by : ay);
        self->dirty_area.next = tail;
        return &self->dirty_area;
    }
    return tail;
}

// source mapped inside whole by the given mirrors and transpose.
static void transform_within(bool mirror_x, bool mirror_y, bool transpose_xy, const displayio_area_t *source,
                             const displayio_area_t *whole, displayio_area_t *out) {
    // Mirroring reflects the range about the middle of whole: 12 to 20 inside 10 to 50 becomes 40
    // to 48.
    if (mirror_x) {
        out->x1 = (int16_t)(whole->x1 + whole->x2 - source->x2);
        out->x2 = (int16_t)(whole->x1 + whole->x2 - source->x1);
    } else {
        out->x1 = source->x1;
        out->x2 = source->x2;
    }
    if (mirror_y) {
        out->y1 = (int16_t)(whole->y1 + whole->y2 - source->y2);
        out->y2 = (int16_t)(whole->y1 + whole->y2 - source->y1);
    } else {
        out->y1 = source->y1;
        out->y2 = source->y2;
    }
    // Offsets from the top left corner of whole are exchanged between the axes. With that corner
    // at (10, 20), an x range of 15 to 18 becomes the y range 25 to 28. The y values are saved
    // first because they are overwritten before x is computed.
    if (transpose_xy) {
        int16_t y1 = out->y1, y2 = out->y2;
        out->y1 = (int16_t)(out->x1 + whole->y1 - whole->x1);
        out->y2 = (int16_t)(out->x2 + whole->y1 - whole->x1);
        out->x1 = (int16_t)(y1 + whole->x1 - whole->y1);
        out->x2 = (int16_t)(y2 + whole->x1 - whole->y1);
    }
}

// Draws the part of the grid inside area into buffer. mask has one bit per pixel of area, and a
// set bit means the pixel is already taken and is left alone. The loops walk the grid's pixels in
// its own orientation, while start, strides and shifts place each one in the band. Returns true
// only if the grid covers the whole area and no pixel it tried to draw was transparent.
bool displayio_tilegrid_fill_area(displayio_tilegrid_t *self, const _displayio_colorspace_t *colorspace,
                                  const displayio_area_t *area, uint32_t *mask, uint32_t *buffer) {
    if (self->tiles == nullptr || self->hidden || self->hidden_by_parent) {
        return false;
    }
    displayio_area_t overlap;
    if (!displayio_area_compute_overlap(area, &self->current_area, &overlap)) {
        return false;
    }
    const displayio_buffer_transform_t *t = transform_of(self);
    bool flip_x = self->flip_x, flip_y = self->flip_y;
    bool transposes_differ = self->transpose_xy != t->transpose_xy;
    // Flips belong to the grid's own axes, but the strides below belong to the panel's, so a net
    // transpose exchanges them.
    if (transposes_differ) {
        bool s = flip_x;
        flip_x = flip_y;
        flip_y = s;
    }
    int32_t width = displayio_area_width(area), height = displayio_area_height(area);
    int32_t start = 0, x_stride = 1, y_stride = width;
    // A mirroring parent and a flip on the same axis cancel each other.
    bool x_reversed = (t->dx < 0) != flip_x;
    bool y_reversed = (t->dy < 0) != flip_y;
    // Walking a reversed axis starts at its far end and steps backwards. For an 8 by 4 area
    // reversed both ways, start is 7 + 24 = 31, the last pixel.
    if (x_reversed) {
        start = width - 1;
        x_stride = -1;
    }
    if (y_reversed) {
        start += (height - 1) * width;
        y_stride = -width;
    }
    bool full_coverage = displayio_area_equal(area, &overlap);
    displayio_area_t transformed;
    // Maps the visible overlap back into the grid's orientation. The resulting loop bounds are
    // relative to the grid's corner and still count scaled pixels.
    transform_within(x_reversed, y_reversed, transposes_differ, &overlap, &self->current_area, &transformed);
    int32_t start_x = transformed.x1 - self->current_area.x1, end_x = transformed.x2 - self->current_area.x1;
    int32_t start_y = transformed.y1 - self->current_area.y1, end_y = transformed.y2 - self->current_area.y1;
    // The shift is the gap between area and overlap on the side where the walk starts. For area 0
    // to 100 and overlap 20 to 60 it is 20 going forwards and 40 when reversed.
    int32_t x_shift = x_reversed ? area->x2 - overlap.x2 : overlap.x1 - area->x1;
    int32_t y_shift = y_reversed ? area->y2 - overlap.y2 : overlap.y1 - area->y1;
    // Under a net transpose, a step along the grid's x moves one row in the buffer, so strides and
    // shifts change axes together.
    if (transposes_differ) {
        int32_t s = x_stride;
        x_stride = y_stride;
        y_stride = s;
        s = x_shift;
        x_shift = y_shift;
        y_shift = s;
    }
    // Guards the divisions below against a scale of zero.
    int32_t scale = t->scale > 0 ? t->scale : 1;
    bool is_bitmap = ov_obj_is_type(self->bitmap, &displayio_bitmap_type);
    bool on_disk = ov_obj_is_type(self->bitmap, &displayio_ondiskbitmap_type);
    bool mapper = ov_obj_is_type(self->pixel_shader, &tilepalettemapper_tilepalettemapper_type);
    bool palette = ov_obj_is_type(self->pixel_shader, &displayio_palette_type);
    bool converter = ov_obj_is_type(self->pixel_shader, &displayio_colorconverter_type);
    bool wide = wide_cells(self);
    displayio_input_pixel_t input;
    displayio_output_pixel_t output;
    for (int32_t y = start_y; y < end_y; y++) {
        // For an area 8 pixels wide with no reversal or transpose, x_shift 2 and y_shift 1, the
        // first pixel lands at 1 * 8 + 2 = 10.
        int32_t row_start = start + (y - start_y + y_shift) * y_stride;
        int32_t local_y = y / scale;
        for (int32_t x = start_x; x < end_x; x++) {
            int32_t offset = row_start + (x - start_x + x_shift) * x_stride;
            // Testing the mask first avoids fetching and converting a pixel that would not be
            // seen.
            if (mask[offset / 32] & (1u << (offset % 32))) {
                continue;
            }
            // Scaling repeats pixels: at scale 2, x 6 and x 7 both show local column 3.
            int32_t local_x = x / scale;
            // Adding top_left and wrapping turns the shown position into a stored cell.
            uint32_t column = (uint32_t)(local_x / self->tile_width + self->top_left_x) % self->width_in_tiles;
            uint32_t row = (uint32_t)(local_y / self->tile_height + self->top_left_y) % self->height_in_tiles;
            size_t cell = (size_t)row * self->width_in_tiles + column;
            uint32_t tile = wide ? ((uint16_t *)self->tiles)[cell] : self->tiles[cell];
            input.tile = (uint8_t)tile;
            // Tiles are numbered row by row through the bitmap. With 4 tiles of 16 pixels per row,
            // tile 7 starts at (48, 16), and local_x 37 adds 37 % 16 = 5, giving tile_x 53.
            input.tile_x =
                (uint16_t)((tile % self->bitmap_width_in_tiles) * self->tile_width + local_x % self->tile_width);
            input.tile_y =
                (uint16_t)((tile / self->bitmap_width_in_tiles) * self->tile_height + local_y % self->tile_height);
            input.x = (uint16_t)(self->current_area.x1 + x);
            input.y = (uint16_t)(self->current_area.y1 + y);
            input.pixel =
                is_bitmap ? common_hal_displayio_bitmap_get_pixel((displayio_bitmap_t *)self->bitmap,
                                                                  (int16_t)input.tile_x, (int16_t)input.tile_y)
                : on_disk ? common_hal_displayio_ondiskbitmap_get_pixel((displayio_ondiskbitmap_t *)self->bitmap,
                                                                        (int16_t)input.tile_x, (int16_t)input.tile_y)
                          : 0;
            // Without a known shader the raw pixel value is drawn as it is. Setting opaque here
            // also matters for palettes, whose cached path does not write it.
            output.pixel = input.pixel;
            output.opaque = true;
            if (mapper) {
                tilepalettemapper_tilepalettemapper_get_color(
                    (tilepalettemapper_tilepalettemapper_t *)self->pixel_shader, colorspace, &input, &output,
                    (uint16_t)column, (uint16_t)row);
            } else if (palette) {
                displayio_palette_get_color((displayio_palette_t *)self->pixel_shader, colorspace, &input, &output);
            } else if (converter) {
                displayio_colorconverter_convert((displayio_colorconverter_t *)self->pixel_shader, colorspace, &input,
                                                 &output);
            }
            // The mask bit stays clear, so a layer drawn later can still fill this pixel.
            if (!output.opaque) {
                full_coverage = false;
                continue;
            }
            mask[offset / 32] |= 1u << (offset % 32);
            displayio_band_store_pixel(colorspace, area, buffer, offset, output.pixel);
        }
    }
    return full_coverage;
}

// Records what is now on the panel and clears the change flags. Shaders and bitmaps can be shared
// between grids, so this must wait until every grid in the refresh has reported its areas, or a
// change would be lost for the others.
void displayio_tilegrid_finish_refresh(displayio_tilegrid_t *self) {
    bool first_draw = self->previous_area.x1 == self->previous_area.x2;
    bool hidden = self->hidden || self->hidden_by_parent;
    if (!first_draw && hidden) {
        // Emptying the area records that a drawn grid is gone from the panel, so showing it again
        // counts as a first draw.
        self->previous_area.x2 = self->previous_area.x1;
    } else if (self->moved || first_draw) {
        displayio_area_copy(&self->current_area, &self->previous_area);
    }
    self->partial_change = false;
    self->full_change = false;
    self->moved = false;
    if (ov_obj_is_type(self->pixel_shader, &displayio_palette_type)) {
        displayio_palette_finish_refresh((displayio_palette_t *)self->pixel_shader);
    } else if (ov_obj_is_type(self->pixel_shader, &displayio_colorconverter_type)) {
        displayio_colorconverter_finish_refresh((displayio_colorconverter_t *)self->pixel_shader);
    } else if (ov_obj_is_type(self->pixel_shader, &tilepalettemapper_tilepalettemapper_type)) {
        tilepalettemapper_tilepalettemapper_finish_refresh((tilepalettemapper_tilepalettemapper_t *)self->pixel_shader);
    }
    if (ov_obj_is_type(self->bitmap, &displayio_bitmap_type)) {
        displayio_bitmap_finish_refresh((displayio_bitmap_t *)self->bitmap);
    }
}
