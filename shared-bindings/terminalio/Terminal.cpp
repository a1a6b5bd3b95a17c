// terminalio.Terminal(scroll_area, font, *, status_bar=None): a write-only
// stream that draws text into tile grids.
#include "shared-bindings/terminalio/Terminal.h"

#include "py/argcheck.h"
#include "py/map.h"
#include "py/objfun.h"
#include "py/objmalloc.h"
#include "py/objtype.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "py/stream.h"
#include "shared-bindings/displayio/TileGrid.h"
#include "shared-bindings/fontio/BuiltinFont.h"
#include "shared-bindings/lvfontio/OnDiskFont.h"

// Lets scripts use a text terminal drawn on tile grids as an output stream. The constructor checks
// the grids and the font and passes them to the common_hal construct function. Text then arrives
// through the generic stream write method, which finds the write handler in the protocol table and
// forwards the bytes to the terminal. Polling reports when it can accept more, and the two cursor
// properties read the position kept in the terminal object.
static ov_obj_t terminalio_terminal_make_new(const ov_obj_type_t *type, size_t n_args, size_t n_kw,
                                             const ov_obj_t *args) {
    // Indexes vals[], so the order must match the rows of allowed[].
    enum { ARG_scroll_area, ARG_font, ARG_status_bar };
    static const ov_arg_t allowed[] = {
        {OV_QSTR_scroll_area, OV_ARG_REQUIRED | OV_ARG_OBJ, {}},
        {OV_QSTR_font, OV_ARG_REQUIRED | OV_ARG_OBJ, {}},
        {OV_QSTR_status_bar, OV_ARG_KW_ONLY | OV_ARG_OBJ, {.u_obj = ov_const_none}},
    };
    ov_arg_val_t vals[OV_ARRAY_SIZE(allowed)];
    ov_arg_parse_all_kw_array(n_args, n_kw, args, OV_ARRAY_SIZE(allowed), allowed, vals);
    auto *scroll_area = (displayio_tilegrid_t *)ov_arg_validate_type(vals[ARG_scroll_area].u_obj,
                                                                     &displayio_tilegrid_type, OV_QSTR_scroll_area);
    ov_obj_t bar =
        ov_arg_validate_type_or_none(vals[ARG_status_bar].u_obj, &displayio_tilegrid_type, OV_QSTR_status_bar);
    ov_obj_t font = vals[ARG_font].u_obj;
    // An OnDiskFont can be shut down while the script still holds it, so its state is checked as
    // well as its type. A BuiltinFont needs the type check alone.
    if (ov_obj_is_type(font, &lvfontio_ondiskfont_type)) {
        if (common_hal_lvfontio_ondiskfont_deinited((lvfontio_ondiskfont_t *)font)) {
            ov_raise_ValueError("Object has been deinitialized and can no longer be used. Create a new object.");
        }
    } else if (!ov_obj_is_type(font, &fontio_builtinfont_type)) {
        ov_raise_TypeError_varg("unsupported %q type", OV_QSTR_font);
    }
    // The width is widened before multiplying so the product is computed in ov_int_t. A 1 by 1
    // grid is refused, while 2 by 1 is the smallest that passes.
    ov_arg_validate_int_min((ov_int_t)scroll_area->width_in_tiles * scroll_area->height_in_tiles, 2,
                            OV_QSTR_scroll_area_area);
    auto *self = ov_obj_malloc(terminalio_terminal_obj_t, &terminalio_terminal_type);
    // None from the script becomes a null pointer here, so the construct function sees either a
    // tile grid or nullptr.
    common_hal_terminalio_terminal_construct(self, scroll_area, font,
                                             bar == ov_const_none ? nullptr : (displayio_tilegrid_t *)bar);
    return ov_obj_from_ptr(self);
}

// Passes on the count returned by the terminal and leaves errcode untouched, so this layer reports
// no error of its own.
static ov_uint_t terminalio_terminal_stream_write(ov_obj_t self_in, const void *buf, ov_uint_t size, int *errcode) {
    return common_hal_terminalio_terminal_write((terminalio_terminal_obj_t *)self_in, (const uint8_t *)buf,
                                                (uint32_t)size);
}

// Supports polling only; any other request fails with EINVAL.
static ov_uint_t terminalio_terminal_stream_ioctl(ov_obj_t self_in, ov_uint_t request, uintptr_t arg, int *errcode) {
    auto *self = (terminalio_terminal_obj_t *)self_in;
    if (request == OV_IOCTL_POLL) {
        // Masking with arg reports writability only if the caller asked about it. Readability is
        // never reported, since there is nothing to read.
        return common_hal_terminalio_terminal_ready_to_write(self) ? (arg & OV_STREAM_POLL_WR) : 0;
    }
    *errcode = EINVAL;
    // This return value is what tells the caller to look at errcode.
    return OV_STREAM_FAILED;
}

static ov_obj_t terminalio_terminal_obj_get_cursor_x(ov_obj_t self_in) {
    return ov_obj_new_small_int(((terminalio_terminal_obj_t *)self_in)->cursor_x);
}
static OV_DEFINE_CONST_FUN_OBJ_1(terminalio_terminal_get_cursor_x_obj, terminalio_terminal_obj_get_cursor_x);
// The three slots are getter, setter and deleter; leaving the last two as None makes the property
// read-only.
static const ov_obj_property_t terminalio_terminal_cursor_x_obj = {
    {&ov_type_property}, {OV_ROM_PTR(&terminalio_terminal_get_cursor_x_obj), OV_ROM_NONE, OV_ROM_NONE}};

static ov_obj_t terminalio_terminal_obj_get_cursor_y(ov_obj_t self_in) {
    return ov_obj_new_small_int(((terminalio_terminal_obj_t *)self_in)->cursor_y);
}
static OV_DEFINE_CONST_FUN_OBJ_1(terminalio_terminal_get_cursor_y_obj, terminalio_terminal_obj_get_cursor_y);
static const ov_obj_property_t terminalio_terminal_cursor_y_obj = {
    {&ov_type_property}, {OV_ROM_PTR(&terminalio_terminal_get_cursor_y_obj), OV_ROM_NONE, OV_ROM_NONE}};

// The null entry is the read function, which is what makes the stream write-only.
static const ov_stream_p_t terminalio_terminal_stream_p = {
    0, nullptr, terminalio_terminal_stream_write, terminalio_terminal_stream_ioctl, 0, 0, 0, 0};

// write is the shared stream method, not one specific to this type; it reaches the terminal
// through the protocol table above.
static const ov_rom_map_elem_t terminalio_terminal_locals_table[] = {
    {OV_ROM_QSTR(OV_QSTR_write), OV_ROM_PTR(&ov_stream_write_obj)},
    {OV_ROM_QSTR(OV_QSTR_cursor_x), OV_ROM_PTR(&terminalio_terminal_cursor_x_obj)},
    {OV_ROM_QSTR(OV_QSTR_cursor_y), OV_ROM_PTR(&terminalio_terminal_cursor_y_obj)},
};
static OV_DEFINE_CONST_DICT(terminalio_terminal_locals_dict, terminalio_terminal_locals_table);

// The protocol slot is what makes stream functions accept a Terminal, and the descriptor flag lets
// the cursor properties be evaluated on access.
OV_DEFINE_CONST_OBJ_TYPE(terminalio_terminal_type, OV_QSTR_Terminal, OV_TYPEBIT_HAS_DESCRIPTORS, make_new,
                         terminalio_terminal_make_new, protocol, &terminalio_terminal_stream_p, locals_dict,
                         (ov_obj_dict_t *)&terminalio_terminal_locals_dict);
