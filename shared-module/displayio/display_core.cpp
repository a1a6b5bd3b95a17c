// The display core shared by every display kind (see display_core.h).
#include "shared-module/displayio/display_core.h"

// Keeps what a display needs whatever its bus: the pixel format, the rotation transform, the root
// group and the refresh state. Changing the rotation or the root marks the whole panel for redraw.
// A refresh then runs in a fixed order: start, get the areas, clip and fill each one, finish.
// Areas are in native panel coordinates, while width and height are those seen after rotation.
void displayio_display_core_construct(displayio_display_core_t *self, uint16_t width, uint16_t height, int32_t rotation,
                                      uint8_t depth, bool grayscale, bool pixels_in_byte_share_row,
                                      uint8_t bytes_per_cell, bool reverse_pixels_in_byte, bool reverse_bytes_in_word) {
    // Clears the tri-, four-, six- and seven-colour flags and both hues, which this constructor
    // takes no arguments for.
    self->colorspace = {};
    self->colorspace.depth = depth;
    self->colorspace.grayscale = grayscale;
    // Leaves the top depth bits of an 8-bit luma: a shift of 7 for depth 1, and none from depth 8
    // up.
    self->colorspace.grayscale_bit = (uint8_t)(depth < 8 ? 8 - depth : 0);
    self->colorspace.pixels_in_byte_share_row = pixels_in_byte_share_row;
    self->colorspace.bytes_per_cell = bytes_per_cell;
    self->colorspace.reverse_pixels_in_byte = reverse_pixels_in_byte;
    self->colorspace.reverse_bytes_in_word = reverse_bytes_in_word;
    // Must be null before the rotation is set below, which passes the transform on to any group it
    // finds.
    self->current_group = nullptr;
    self->last_refresh = 0;
    self->full_refresh = true;
    self->refresh_in_progress = false;
    self->width = width;
    self->height = height;
    self->rotation = 0;
    // transpose_xy has to be false here, so that the set_rotation call reads the width and height
    // just stored as the native size.
    self->transform = {0, 0, 1, 1, 1, width, height, false, false, false};
    displayio_display_core_set_rotation(self, rotation);
}

// Undoes the swap made by a quarter turn: a 128 by 64 panel turned by 90 has width 64 and height
// 128, and this still gives 128.
uint16_t displayio_display_core_native_width(const displayio_display_core_t *self) {
    return self->transform.transpose_xy ? self->height : self->width;
}
uint16_t displayio_display_core_native_height(const displayio_display_core_t *self) {
    return self->transform.transpose_xy ? self->width : self->height;
}

void displayio_display_core_set_rotation(displayio_display_core_t *self, int32_t rotation) {
    // The native size is read before the transform is reset, since it depends on the old
    // transpose_xy.
    uint16_t native_w = displayio_display_core_native_width(self);
    uint16_t native_h = displayio_display_core_native_height(self);
    // -90 is 270: reduce onto the circle first, so a negative angle swaps
    // the axes like its positive twin does.
    rotation %= 360;
    // The C++ remainder keeps the sign, so -90 is still -90 here and becomes 270.
    if (rotation < 0) {
        rotation += 360;
    }
    self->rotation = (uint16_t)rotation;
    displayio_buffer_transform_t *t = &self->transform;
    *t = {0, 0, 1, 1, 1, 0, 0, false, false, false};
    if (rotation == 180) {
        t->mirror_x = t->mirror_y = true;
    } else if (rotation != 0) {
        // Callers should pass multiples of 90: whatever is not 0, 180 or 270 takes the 90-degree
        // path.
        t->transpose_xy = true;
        if (rotation == 270) {
            t->mirror_y = true;
        } else {
            t->mirror_x = true;
        }
    }
    uint16_t w = t->transpose_xy ? native_h : native_w;
    uint16_t h = t->transpose_xy ? native_w : native_h;
    self->width = w;
    self->height = h;
    t->width = w;
    t->height = h;
    // The panel area is in native coordinates, which is where pixels go.
    self->area = {0, 0, (int16_t)native_w, (int16_t)native_h, nullptr};
    // A mirrored axis starts at the far native edge and steps backwards: 180 degrees on a 128 by
    // 64 panel gives x 128, y 64 and both steps -1.
    if (t->mirror_x) {
        t->x = (int16_t)native_w;
        t->dx = -1;
    }
    if (t->mirror_y) {
        t->y = (int16_t)native_h;
        t->dy = -1;
    }
    // The group tree has to be told, because its transforms were worked out from the old rotation.
    if (self->current_group != nullptr) {
        displayio_group_update_transform(self->current_group, t);
    }
    self->full_refresh = true;
}

bool displayio_display_core_set_root_group(displayio_display_core_t *self, displayio_group_t *root) {
    // Setting the same root again succeeds without forcing a redraw.
    if (root == self->current_group) {
        return true;
    }
    // A group may have only one parent or display. The test comes before any change, so a false
    // return leaves the current root attached.
    if (root != nullptr && root->in_group) {
        return false;
    }
    // The old root is detached and its in_group flag cleared, so it can be used elsewhere
    // afterwards.
    if (self->current_group != nullptr) {
        displayio_group_update_transform(self->current_group, nullptr);
        self->current_group->in_group = false;
    }
    if (root != nullptr) {
        displayio_group_update_transform(root, &self->transform);
        root->in_group = true;
    }
    self->current_group = root;
    self->full_refresh = true;
    return true;
}

bool displayio_display_core_start_refresh(displayio_display_core_t *self, uint64_t now_ms) {
    // Guards against nested refreshes; the flag stays set until
    // displayio_display_core_finish_refresh.
    if (self->refresh_in_progress) {
        return false;
    }
    self->refresh_in_progress = true;
    self->last_refresh = now_ms;
    return true;
}

void displayio_display_core_finish_refresh(displayio_display_core_t *self, uint64_t now_ms) {
    // The group tree ends its own refresh too, then the full-redraw mark is dropped so later
    // refreshes go by the tree's changed areas.
    if (self->current_group != nullptr) {
        displayio_group_finish_refresh(self->current_group);
    }
    self->full_refresh = false;
    self->refresh_in_progress = false;
    self->last_refresh = now_ms;
}

const displayio_area_t *displayio_display_core_get_refresh_areas(displayio_display_core_t *self) {
    if (self->full_refresh) {
        // The panel area stands alone as the whole list, so any link left in it is cut. The caller
        // gets a pointer into self, not a copy.
        self->area.next = nullptr;
        return &self->area;
    }
    if (self->current_group == nullptr) {
        return nullptr;
    }
    return displayio_group_get_refresh_areas(self->current_group, nullptr);
}

bool displayio_display_core_clip_area(const displayio_display_core_t *self, const displayio_area_t *area,
                                      displayio_area_t *clipped) {
    if (!displayio_area_compute_overlap(&self->area, area, clipped)) {
        return false;
    }
    const _displayio_colorspace_t *cs = &self->colorspace;
    if (cs->depth < 8) {
        // Sub-byte pixels can only be written in whole cells, so the packed axis is widened to
        // cell edges: at depth 1 with one byte per cell, 3 to 13 becomes 0 to 16.
        int32_t unit = (8 / cs->depth) * (cs->bytes_per_cell > 0 ? cs->bytes_per_cell : 1);
        int16_t *lo = cs->pixels_in_byte_share_row ? &clipped->x1 : &clipped->y1;
        int16_t *hi = cs->pixels_in_byte_share_row ? &clipped->x2 : &clipped->y2;
        *lo = (int16_t)(*lo / unit * unit);
        // An end already on a cell edge stays put; adding a cell regardless would send one too
        // many.
        if (*hi % unit != 0) {
            *hi = (int16_t)((*hi / unit + 1) * unit);
        }
    }
    return true;
}

bool displayio_display_core_fill_area(displayio_display_core_t *self, const displayio_area_t *area, uint32_t *mask,
                                      uint32_t *buffer) {
    // With no root group, mask and buffer are left as the caller prepared them.
    if (self->current_group == nullptr) {
        return false;
    }
    return displayio_group_fill_area(self->current_group, &self->colorspace, area, mask, buffer);
}
