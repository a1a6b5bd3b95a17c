// Groups: membership, transforms, hiding, and the group's share of the
// refresh (collecting changed areas, rendering front to back).
#include "shared-bindings/displayio/Group.h"

#include "py/gc.h"
#include "py/objlist.h"
#include "py/objtype.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "shared-bindings/displayio/TileGrid.h"
#include "shared-module/vectorio/__init__.h"

// A layer's native record, or null for anything that is neither kind.
static displayio_tilegrid_t *as_tilegrid(ov_obj_t layer) {
    return (displayio_tilegrid_t *)ov_obj_cast_to_native_base(layer, &displayio_tilegrid_type);
}
static displayio_group_t *as_group(ov_obj_t layer) {
    return (displayio_group_t *)ov_obj_cast_to_native_base(layer, &displayio_group_type);
}

// A vector shape's drawing operations and the record they work on, or
// null for anything that does not draw through the protocol.
struct draw_layer_t {
    const vectorio_draw_protocol_impl_t *impl;
    void *self;
};
// Fills out only when it returns true. Callers test for a tile grid and a group first, so this is
// the last kind tried.
static bool as_shape(ov_obj_t layer, draw_layer_t *out) {
    auto *proto = (const vectorio_draw_protocol_t *)ov_proto_get(OV_QSTR_protocol_draw, layer);
    if (proto == nullptr) {
        return false;
    }
    out->impl = proto->draw_protocol_impl;
    out->self = proto->draw_get_protocol_self(layer);
    return true;
}

// Gives direct access to the list's storage, which is how group_set can replace a member by plain
// assignment. Fetch the pointer again after an insert or a pop instead of keeping it.
static void members_of(displayio_group_t *self, size_t *len, ov_obj_t **items) {
    ov_obj_list_get(self->members, len, items);
}

void displayio_group_construct(displayio_group_t *self, ov_obj_t members, uint32_t scale, int16_t x, int16_t y) {
    self->members = members;
    self->x = x;
    self->y = y;
    self->scale = (uint16_t)scale;
    // A neutral transform for a group with no parent yet. Layers added meanwhile are given this
    // record's address, and receive the real values when the group is attached.
    self->absolute_transform = {0, 0, 1, 1, 1, 0, 0, false, false, false};
    self->parent_transform = nullptr;
    self->parent = nullptr;
    self->dirty_area = {0, 0, 0, 0, nullptr};
    self->item_removed = false;
    self->in_group = false;
    self->hidden = false;
    self->hidden_by_parent = false;
    self->readonly = false;
}

static void check_writable(displayio_group_t *self) {
    if (self->readonly) {
        ov_raise_RuntimeError("Read-only");
    }
}

static void update_child_transforms(displayio_group_t *self) {
    // A detached group has no valid position to pass on. Its members keep their old transforms
    // until it is attached again, when update_transform comes through here with a parent.
    if (!self->in_group) {
        return;
    }
    size_t n;
    ov_obj_t *items;
    members_of(self, &n, &items);
    for (size_t i = 0; i < n; i++) {
        if (displayio_tilegrid_t *grid = as_tilegrid(items[i])) {
            displayio_tilegrid_update_transform(grid, &self->absolute_transform);
        } else if (displayio_group_t *group = as_group(items[i])) {
            displayio_group_update_transform(group, &self->absolute_transform);
        } else if (draw_layer_t shape; as_shape(items[i], &shape)) {
            shape.impl->draw_update_transform(shape.self, &self->absolute_transform);
        }
    }
}

// Derives this group's absolute transform from its parent's. The parent pointer is followed
// unchecked, so callers first make sure that the group is attached.
static void compute_transform(displayio_group_t *self) {
    const displayio_buffer_transform_t *p = self->parent_transform;
    int32_t gx = self->x, gy = self->y;
    // Under a transposed parent the group's own x runs along the parent's y, so the offsets change
    // places before they are applied.
    if (p->transpose_xy) {
        int32_t t = gx;
        gx = gy;
        gy = t;
    }
    displayio_buffer_transform_t *t = &self->absolute_transform;
    // The offset is scaled and signed by the parent's step. With parent x = 100, dx = -1 and group
    // x = 5, the result is 95; with dx = 2 it is 110. The product is formed in 32 bits and then
    // saturated to fit the 16-bit field.
    t->x = displayio_saturate16(p->x + (int32_t)p->dx * gx);
    t->y = displayio_saturate16(p->y + (int32_t)p->dy * gy);
    t->dx = displayio_scale_step(p->dx, self->scale);
    t->dy = displayio_scale_step(p->dy, self->scale);
    t->scale = (uint16_t)displayio_scale_step(p->scale, self->scale);
    t->width = p->width;
    t->height = p->height;
    t->mirror_x = p->mirror_x;
    t->mirror_y = p->mirror_y;
    t->transpose_xy = p->transpose_xy;
}

// Attaches the group below a parent transform, or detaches it when given null. The pointer itself
// is kept, so the parent's record must outlive the attachment; later moves and scale changes of
// this group read it again.
void displayio_group_update_transform(displayio_group_t *self, const displayio_buffer_transform_t *parent) {
    self->in_group = parent != nullptr;
    self->parent_transform = parent;
    // The group's own transform has to be ready before the members are updated, because theirs are
    // built on it.
    if (parent != nullptr) {
        compute_transform(self);
    }
    update_child_transforms(self);
}

bool common_hal_displayio_group_get_hidden(displayio_group_t *self) { return self->hidden; }

// Passes a visibility change down the tree. Nested groups apply their own hidden flag on the way,
// so a subtree hidden in its own right is not walked again.
static void hide_children(displayio_group_t *self, bool hidden) {
    size_t n;
    ov_obj_t *items;
    members_of(self, &n, &items);
    for (size_t i = 0; i < n; i++) {
        if (displayio_tilegrid_t *grid = as_tilegrid(items[i])) {
            displayio_tilegrid_set_hidden_by_parent(grid, hidden);
        } else if (displayio_group_t *group = as_group(items[i])) {
            displayio_group_set_hidden_by_parent(group, hidden);
        } else if (draw_layer_t shape; as_shape(items[i], &shape)) {
            // Rendering skips a hidden group's shapes; the shape only has
            // to be repainted.
            shape.impl->draw_set_dirty(shape.self);
        }
    }
}

void common_hal_displayio_group_set_hidden(displayio_group_t *self, bool hidden) {
    check_writable(self);
    if (self->hidden == hidden) {
        return;
    }
    self->hidden = hidden;
    // When an ancestor already hides this group, its members are hidden anyway. Showing it must
    // not reveal them, so only the flag changes.
    if (!self->hidden_by_parent) {
        hide_children(self, hidden);
    }
}

// The counterpart of set_hidden for changes coming from above. It makes no read-only check, so a
// read-only group still follows its parent's visibility.
void displayio_group_set_hidden_by_parent(displayio_group_t *self, bool hidden) {
    if (self->hidden_by_parent == hidden) {
        return;
    }
    self->hidden_by_parent = hidden;
    // If the group is hidden by its own flag, its members already are too, and they must stay so
    // when the parent is shown again.
    if (!self->hidden) {
        hide_children(self, hidden);
    }
}

uint32_t common_hal_displayio_group_get_scale(displayio_group_t *self) { return self->scale; }

void common_hal_displayio_group_set_scale(displayio_group_t *self, uint32_t scale) {
    check_writable(self);
    if (self->scale == scale) {
        return;
    }
    self->scale = (uint16_t)scale;
    // While detached, the new scale is merely stored; update_transform works it in when the group
    // gets a parent. The x and y setters follow the same scheme.
    if (self->in_group) {
        compute_transform(self);
        update_child_transforms(self);
    }
}

int16_t common_hal_displayio_group_get_x(displayio_group_t *self) { return self->x; }
int16_t common_hal_displayio_group_get_y(displayio_group_t *self) { return self->y; }

void common_hal_displayio_group_set_x(displayio_group_t *self, int16_t x) {
    check_writable(self);
    if (self->x == x) {
        return;
    }
    self->x = x;
    if (self->in_group) {
        compute_transform(self);
        update_child_transforms(self);
    }
}

void common_hal_displayio_group_set_y(displayio_group_t *self, int16_t y) {
    check_writable(self);
    if (self->y == y) {
        return;
    }
    self->y = y;
    if (self->in_group) {
        compute_transform(self);
        update_child_transforms(self);
    }
}

// Levels of groups from g down to its deepest group, counting g; stops
// counting past the limit so the walk itself stays shallow.
static uint32_t group_height(displayio_group_t *g, uint32_t limit) {
    // At the limit the answer is 1 without looking further. The result can reach limit + 1 at
    // most, which is enough for check_group_fits to see that a tree is too deep.
    if (limit == 0) {
        return 1;
    }
    uint32_t deepest = 0;
    size_t n;
    ov_obj_t *items;
    members_of(g, &n, &items);
    for (size_t i = 0; i < n && deepest < limit; i++) {
        if (displayio_group_t *child = as_group(items[i])) {
            uint32_t h = group_height(child, limit - 1);
            deepest = h > deepest ? h : deepest;
        }
    }
    return deepest + 1;
}

// Refuses a group that is self or one of its ancestors, and one that
// would make the tree too deep.
static void check_group_fits(displayio_group_t *self, displayio_group_t *layer) {
    uint32_t depth = 0;
    // Walks the parent links from self upwards. A detached top-level ancestor does not have
    // in_group set, so the caller's in_group test would let it through and form a cycle; this
    // comparison catches it, as well as adding a group to itself.
    for (displayio_group_t *g = self; g != nullptr; g = g->parent) {
        if (g == layer) {
            ov_raise_ValueError("Layer already in a group");
        }
        depth++;
    }
    // Adds the levels from the top down to self to those the new subtree brings: self at level 3
    // and a layer holding one nested group make 3 + 2 = 5. The limit keeps the recursive walks
    // over the tree bounded.
    if (depth + group_height(layer, DISPLAYIO_GROUP_MAX_DEPTH) > DISPLAYIO_GROUP_MAX_DEPTH) {
        ov_raise_recursion_depth();
    }
}

// Attaches a layer to this group without touching the member list. All refusals raise before the
// layer's transform is changed, and callers update the list only once this returns.
static void add_layer(displayio_group_t *self, ov_obj_t layer) {
    check_writable(self);
    // A layer is hidden if either this group or an ancestor is, and it takes on that state when it
    // joins.
    bool hidden = self->hidden || self->hidden_by_parent;
    if (displayio_tilegrid_t *grid = as_tilegrid(layer)) {
        if (grid->in_group) {
            ov_raise_ValueError("Layer already in a group");
        }
        displayio_tilegrid_update_transform(grid, &self->absolute_transform);
        grid->in_group = true;
        displayio_tilegrid_set_hidden_by_parent(grid, hidden);
        return;
    }
    if (displayio_group_t *group = as_group(layer)) {
        if (group->in_group) {
            ov_raise_ValueError("Layer already in a group");
        }
        // This must run before the transform update, which recurses through the new subtree.
        check_group_fits(self, group);
        displayio_group_update_transform(group, &self->absolute_transform);
        group->in_group = true;
        group->parent = self;
        displayio_group_set_hidden_by_parent(group, hidden);
        return;
    }
    if (draw_layer_t shape; as_shape(layer, &shape)) {
        // Setting the flag also reports whether it was already set, so one call both claims the
        // shape and detects a second owner.
        if (shape.impl->draw_set_in_group(shape.self, true)) {
            ov_raise_ValueError("Layer already in a group");
        }
        // Shapes get no hidden state here; fill_area returns early for a hidden group and never
        // reaches them.
        shape.impl->draw_update_transform(shape.self, &self->absolute_transform);
        return;
    }
    ov_raise_ValueError("Layer must be a Group or TileGrid subclass");
}

// Detaches a layer and remembers the area to repaint in its place. The member list is left to the
// caller.
static void remove_layer(displayio_group_t *self, ov_obj_t layer) {
    check_writable(self);
    displayio_area_t area;
    bool found = false;
    if (displayio_tilegrid_t *grid = as_tilegrid(layer)) {
        // The area is asked for before the layer is detached, in all three branches.
        found = displayio_tilegrid_get_previous_area(grid, &area);
        displayio_tilegrid_update_transform(grid, nullptr);
    } else if (displayio_group_t *group = as_group(layer)) {
        found = displayio_group_get_previous_area(group, &area);
        displayio_group_update_transform(group, nullptr);
        // Clearing the link stops later ancestor walks from the removed group reaching its old
        // parent.
        group->parent = nullptr;
    } else if (draw_layer_t shape; as_shape(layer, &shape)) {
        found = shape.impl->draw_get_dirty_area(shape.self, &area);
        shape.impl->draw_update_transform(shape.self, nullptr);
        shape.impl->draw_set_in_group(shape.self, false);
    }
    // With no area reported there is nothing to repaint, so the removal record stays as it was.
    if (!found) {
        return;
    }
    // The flag tells whether dirty_area is current. Finishing a refresh clears only the flag, so
    // the first removal afterwards must overwrite the old rectangle, while further ones widen it.
    if (self->item_removed) {
        displayio_area_union(&self->dirty_area, &area, &self->dirty_area);
    } else {
        displayio_area_copy(&area, &self->dirty_area);
    }
    self->item_removed = true;
}

void common_hal_displayio_group_insert(displayio_group_t *self, size_t index, ov_obj_t layer) {
    // Attaching comes first because it can raise; the list is then still unchanged.
    add_layer(self, layer);
    ov_obj_list_insert(self->members, ov_obj_new_int((ov_int_t)index), layer);
}

size_t common_hal_displayio_group_index(displayio_group_t *self, ov_obj_t layer) {
    size_t n;
    ov_obj_t *items;
    members_of(self, &n, &items);
    for (size_t i = 0; i < n; i++) {
        // Uses object equality, not identity, and returns the first match.
        if (ov_obj_equal(items[i], layer)) {
            return i;
        }
    }
    ov_raise_ValueError("object not in sequence");
}

ov_obj_t common_hal_displayio_group_pop(displayio_group_t *self, size_t index) {
    size_t n;
    ov_obj_t *items;
    members_of(self, &n, &items);
    // The layer is detached while the list still holds it; the pop then returns the same object.
    // The index is used unchecked here, so callers have to pass one below the length.
    remove_layer(self, items[index]);
    return ov_obj_list_pop(self->members, index);
}

size_t common_hal_displayio_group_get_len(displayio_group_t *self) {
    size_t n;
    ov_obj_t *items;
    members_of(self, &n, &items);
    return n;
}

ov_obj_t common_hal_displayio_group_get(displayio_group_t *self, size_t index) {
    size_t n;
    ov_obj_t *items;
    members_of(self, &n, &items);
    return items[index];
}

void common_hal_displayio_group_set(displayio_group_t *self, size_t index, ov_obj_t layer) {
    // The new layer is attached first, so if it is refused the old one stays in place. As a
    // result, assigning a layer to the slot it already occupies raises, since it is still in a
    // group.
    add_layer(self, layer);
    size_t n;
    ov_obj_t *items;
    members_of(self, &n, &items);
    remove_layer(self, items[index]);
    // Overwrites the slot in the list's own storage, leaving the length and the other positions
    // alone.
    items[index] = layer;
}

// Encloses everything this group's subtree reports in one rectangle, which remove_layer uses to
// repaint behind a removed group. When it returns false, out still receives the empty starting
// rectangle.
bool displayio_group_get_previous_area(displayio_group_t *self, displayio_area_t *out) {
    bool found = false;
    displayio_area_t acc = {0, 0, 0, 0, nullptr};
    size_t n;
    ov_obj_t *items;
    members_of(self, &n, &items);
    for (size_t i = 0; i < n; i++) {
        displayio_area_t a;
        bool got = false;
        if (displayio_tilegrid_t *grid = as_tilegrid(items[i])) {
            got = displayio_tilegrid_get_previous_area(grid, &a);
        } else if (displayio_group_t *group = as_group(items[i])) {
            got = displayio_group_get_previous_area(group, &a);
        } else if (draw_layer_t shape; as_shape(items[i], &shape)) {
            // Counted, so that removing the group repaints its shapes too.
            got = shape.impl->draw_get_dirty_area(shape.self, &a);
        }
        if (got) {
            displayio_area_union(&acc, &a, &acc);
            found = true;
        }
    }
    // Members removed since the last refresh are no longer in the list, but their old area still
    // needs repainting, so it is counted as well.
    if (self->item_removed) {
        displayio_area_union(&acc, &self->dirty_area, &acc);
        found = true;
    }
    displayio_area_copy(&acc, out);
    return found;
}

// Prepends changed areas to the linked list that starts at tail and returns the new head. The
// links live inside the layers' own records, so the list is valid only while these stay in place
// and unmodified.
displayio_area_t *displayio_group_get_refresh_areas(displayio_group_t *self, displayio_area_t *tail) {
    // Adds the area left behind by removed members, which have no record in this tree any more.
    if (self->item_removed) {
        self->dirty_area.next = tail;
        tail = &self->dirty_area;
    }
    size_t n;
    ov_obj_t *items;
    members_of(self, &n, &items);
    for (size_t i = n; i-- > 0;) {
        if (displayio_tilegrid_t *grid = as_tilegrid(items[i])) {
            if (!grid->rendered_hidden) {
                tail = displayio_tilegrid_get_refresh_areas(grid, tail);
            }
        } else if (displayio_group_t *group = as_group(items[i])) {
            // There is no hidden test before descending: a group that has just been hidden must
            // still report areas, so that what it covered is repainted.
            tail = displayio_group_get_refresh_areas(group, tail);
        } else if (draw_layer_t shape; as_shape(items[i], &shape)) {
            tail = shape.impl->draw_get_refresh_areas(shape.self, tail);
        }
    }
    return tail;
}

bool displayio_group_fill_area(displayio_group_t *self, const _displayio_colorspace_t *colorspace,
                               const displayio_area_t *area, uint32_t *mask, uint32_t *buffer) {
    // Returning false tells the caller that the area is not covered, so the layers behind are
    // still drawn. Stopping here also leaves out every nested layer.
    if (self->hidden) {
        return false;
    }
    size_t n;
    ov_obj_t *items;
    members_of(self, &n, &items);
    // The last member is the topmost, so drawing runs from the end of the list. Every layer gets
    // the same mask and buffer.
    for (size_t i = n; i-- > 0;) {
        bool full = false;
        if (displayio_tilegrid_t *grid = as_tilegrid(items[i])) {
            full = displayio_tilegrid_fill_area(grid, colorspace, area, mask, buffer);
        } else if (displayio_group_t *group = as_group(items[i])) {
            full = displayio_group_fill_area(group, colorspace, area, mask, buffer);
        } else if (draw_layer_t shape; as_shape(items[i], &shape)) {
            full = shape.impl->draw_fill_area(shape.self, colorspace, area, mask, buffer);
        }
        // Once a layer reports the area as full, nothing behind it can show, so the remaining
        // members are skipped and the result passes up through the enclosing groups.
        if (full) {
            return true;
        }
    }
    return false;
}

void displayio_group_finish_refresh(displayio_group_t *self) {
    // Resets only the flag; the old rectangle remains but is not read while the flag is false.
    // This belongs after the collected areas have been used, since a removal made later starts a
    // new record.
    self->item_removed = false;
    size_t n;
    ov_obj_t *items;
    members_of(self, &n, &items);
    // Hidden members are visited too, so that each layer can close its own refresh state.
    for (size_t i = n; i-- > 0;) {
        if (displayio_tilegrid_t *grid = as_tilegrid(items[i])) {
            displayio_tilegrid_finish_refresh(grid);
        } else if (displayio_group_t *group = as_group(items[i])) {
            displayio_group_finish_refresh(group);
        } else if (draw_layer_t shape; as_shape(items[i], &shape)) {
            shape.impl->draw_finish_refresh(shape.self);
        }
    }
}
