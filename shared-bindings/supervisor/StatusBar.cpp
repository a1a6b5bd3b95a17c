// The type of supervisor.status_bar: two bool properties, console and
// display.  Setting one to a new value clears the old line on that channel
// and writes the line again where it now belongs.
#include "shared-bindings/supervisor/StatusBar.h"

#include "py/map.h"
#include "py/objfun.h"
#include "py/objtype.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "supervisor/shared/status_bar.h"

// Exposes two switches of the supervisor's status bar object as Python properties. Reads take the
// field straight from the object, while writes go through the supervisor's set functions. Every
// accessor uses this cast to reach the C object, and it checks nothing, so the accessors rely on
// being called with a status bar as self.
static supervisor_status_bar_obj_t *status_bar(ov_obj_t self) { return (supervisor_status_bar_obj_t *)self; }

static ov_obj_t status_bar_get_console(ov_obj_t self) { return ov_obj_new_bool(status_bar(self)->console); }
static OV_DEFINE_CONST_FUN_OBJ_1(status_bar_get_console_obj, status_bar_get_console);

static ov_obj_t status_bar_set_console(ov_obj_t self, ov_obj_t value) {
    // Does not store the field directly, because a change also has to move the status line. Any
    // Python value is reduced to a bool first, so 2 and True mean the same.
    supervisor_status_bar_set_console(status_bar(self), ov_obj_is_true(value));
    return ov_const_none;
}
static OV_DEFINE_CONST_FUN_OBJ_2(status_bar_set_console_obj, status_bar_set_console);

// Getter, setter and deleter in that order; with None as the last, the attribute cannot be
// deleted.
static const ov_obj_property_t status_bar_console_obj = {
    {&ov_type_property},
    {OV_ROM_PTR(&status_bar_get_console_obj), OV_ROM_PTR(&status_bar_set_console_obj), OV_ROM_NONE}};

static ov_obj_t status_bar_get_display(ov_obj_t self) { return ov_obj_new_bool(status_bar(self)->display); }
static OV_DEFINE_CONST_FUN_OBJ_1(status_bar_get_display_obj, status_bar_get_display);

static ov_obj_t status_bar_set_display(ov_obj_t self, ov_obj_t value) {
    // Works as for console, but on the other channel; the two switches are set independently.
    supervisor_status_bar_set_display(status_bar(self), ov_obj_is_true(value));
    return ov_const_none;
}
static OV_DEFINE_CONST_FUN_OBJ_2(status_bar_set_display_obj, status_bar_set_display);

static const ov_obj_property_t status_bar_display_obj = {
    {&ov_type_property},
    {OV_ROM_PTR(&status_bar_get_display_obj), OV_ROM_PTR(&status_bar_set_display_obj), OV_ROM_NONE}};

static const ov_rom_map_elem_t status_bar_locals_table[] = {
    {OV_ROM_QSTR(OV_QSTR_console), OV_ROM_PTR(&status_bar_console_obj)},
    {OV_ROM_QSTR(OV_QSTR_display), OV_ROM_PTR(&status_bar_display_obj)},
};
static OV_DEFINE_CONST_DICT(status_bar_locals_dict, status_bar_locals_table);

// The type bit is needed because both locals are property objects rather than plain values.
OV_DEFINE_CONST_OBJ_TYPE(supervisor_status_bar_type, OV_QSTR_StatusBar, OV_TYPEBIT_HAS_DESCRIPTORS, locals_dict,
                         (ov_obj_dict_t *)&status_bar_locals_dict);
