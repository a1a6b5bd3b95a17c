// The group record: an ordered list of layers (tile grids, groups and
// vector shapes, the last through their draw protocol),
// back-most first, with its own position and integer scale.
//
// Invariants: a layer is in at most one group (its in_group bit); no group
// contains itself and no chain of groups is deeper than
// DISPLAYIO_GROUP_MAX_DEPTH; the
// absolute transform is valid while in_group and is recomputed from the
// parent's whenever x, y or scale change, never derived by division.
#pragma once

// The deepest nesting of groups: the refresh walks the tree recursively
// on a small machine stack, so a deeper tree is refused when it is built.
constexpr uint32_t DISPLAYIO_GROUP_MAX_DEPTH = 48;

#include <cstdint>

#include "py/obj.h"
#include "shared-module/displayio/area.h"
#include "shared-module/displayio/colorspace.h"
#include "shared-module/displayio/transform.h"

struct displayio_group_t {
    ov_obj_base_t base;
    ov_obj_t members;                                     // list of layers, back-most first
    displayio_buffer_transform_t absolute_transform;      // valid while in_group
    const displayio_buffer_transform_t *parent_transform; // null when detached
    displayio_group_t *parent;                            // the group holding this one, or null
    displayio_area_t dirty_area;                          // uncovered by removed layers
    int16_t x, y;
    uint16_t scale; // 1-32767
    bool item_removed, in_group, hidden, hidden_by_parent, readonly;
};

void displayio_group_construct(displayio_group_t *self, ov_obj_t members, uint32_t scale, int16_t x, int16_t y);
void displayio_group_update_transform(displayio_group_t *self, const displayio_buffer_transform_t *parent);
void displayio_group_set_hidden_by_parent(displayio_group_t *self, bool hidden);
bool displayio_group_get_previous_area(displayio_group_t *self, displayio_area_t *area);
displayio_area_t *displayio_group_get_refresh_areas(displayio_group_t *self, displayio_area_t *tail);
bool displayio_group_fill_area(displayio_group_t *self, const _displayio_colorspace_t *colorspace,
                               const displayio_area_t *area, uint32_t *mask, uint32_t *buffer);
void displayio_group_finish_refresh(displayio_group_t *self);
