// What every display kind shares: the panel size and rotation, the native
// colour space, the root group and the refresh bookkeeping.
//
// Invariant: rotation is one of 0, 90, 180, 270 (any other value, negative
// ones included, is reduced onto them), and width/height are the panel as
// the program sees it, exchanged for 90 and 270.
#pragma once

#include <cstdint>

#include "shared-module/displayio/Group.h"
#include "shared-module/displayio/area.h"
#include "shared-module/displayio/colorspace.h"
#include "shared-module/displayio/transform.h"

struct displayio_display_core_t {
    displayio_group_t *current_group;       // root group shown, or null
    uint64_t last_refresh;                  // tick (ms) of the last refresh
    displayio_buffer_transform_t transform; // rotation; parent of the root group
    displayio_area_t area;                  // the whole panel in rotated coordinates
    uint16_t width, height;                 // as the program sees them
    uint16_t rotation;                      // degrees
    _displayio_colorspace_t colorspace;
    bool full_refresh;        // redraw the whole panel next time
    bool refresh_in_progress; // re-entry guard
};

void displayio_display_core_construct(displayio_display_core_t *self, uint16_t width, uint16_t height, int32_t rotation,
                                      uint8_t depth, bool grayscale, bool pixels_in_byte_share_row,
                                      uint8_t bytes_per_cell, bool reverse_pixels_in_byte, bool reverse_bytes_in_word);
// Width and height of the panel in its native orientation.
uint16_t displayio_display_core_native_width(const displayio_display_core_t *self);
uint16_t displayio_display_core_native_height(const displayio_display_core_t *self);
void displayio_display_core_set_rotation(displayio_display_core_t *self, int32_t rotation);
// False when the group is already shown elsewhere or in a group.
bool displayio_display_core_set_root_group(displayio_display_core_t *self, displayio_group_t *root);
bool displayio_display_core_start_refresh(displayio_display_core_t *self, uint64_t now_ms);
void displayio_display_core_finish_refresh(displayio_display_core_t *self, uint64_t now_ms);
// The areas to send: the whole panel after a full-refresh request, else
// what the tree changed.
const displayio_area_t *displayio_display_core_get_refresh_areas(displayio_display_core_t *self);
// area on the panel, widened to whole bytes on sub-byte panels; false when off it.
bool displayio_display_core_clip_area(const displayio_display_core_t *self, const displayio_area_t *area,
                                      displayio_area_t *clipped);
// Renders the tree into a band buffer; true when the tree covered it all.
bool displayio_display_core_fill_area(displayio_display_core_t *self, const displayio_area_t *area, uint32_t *mask,
                                      uint32_t *buffer);
