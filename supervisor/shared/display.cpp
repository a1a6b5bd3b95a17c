// The console screen's group and layout hooks (see display.h).  The text
// grids of the screen are not built on this board yet: the group holds no
// layers and the layout hooks only record whether a display asked for it.
#include "supervisor/shared/display.h"

#include "py/misc.h"
#include "py/objlist.h"
#include "shared-bindings/displayio/Group.h"

// Room for the screen's layers without the list ever growing onto the heap.
static ov_obj_t terminal_layers[4];
static ov_obj_list_t terminal_list = {{&ov_type_list}, OV_ARRAY_SIZE(terminal_layers), 0, terminal_layers};
static bool terminal_laid_out;

static displayio_group_t make_terminal_group() {
    displayio_group_t g = {};
    g.base.type = &displayio_group_type;
    displayio_group_construct(&g, ov_obj_from_ptr(&terminal_list), 2, 0, 0);
    g.readonly = true;
    return g;
}

displayio_group_t supervisor_terminal_group_obj = make_terminal_group();

displayio_group_t *supervisor_terminal_group() { return &supervisor_terminal_group_obj; }

void supervisor_start_terminal(uint16_t, uint16_t) { terminal_laid_out = true; }

void supervisor_stop_terminal() { terminal_laid_out = false; }

bool supervisor_terminal_started() { return terminal_laid_out; }
