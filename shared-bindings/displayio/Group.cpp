// displayio.Group: argument checks, the list-like members and indexing.
#include "shared-bindings/displayio/Group.h"

#include "py/argcheck.h"
#include "py/map.h"
#include "py/objfun.h"
#include "py/objlist.h"
#include "py/objmalloc.h"
#include "py/objslice.h"
#include "py/objtype.h"
#include "py/qstr.h"
#include "py/runtime.h"

// Presents a native group of layers to Python as a list-like object. Entry points that take an
// existing group first resolve self with native_group, so instances of Python subclasses work as
// well, then check their arguments and hand over to the native operations. Append and insert share
// one native insert, while pop, remove and del share one native pop; sort works on the members
// list directly. Python indexes are turned into plain offsets here, before the native calls.
displayio_group_t *native_group(ov_obj_t obj) {
    ov_obj_t native = ov_obj_cast_to_native_base(obj, &displayio_group_type);
    if (native == OV_NO_OBJECT) {
        ov_raise_ValueError_varg("Must be a %q subclass.", OV_QSTR_Group);
    }
    // A subclass instance can exist before its base constructor has run, and this check stops such
    // an object from being used as a group. It has to follow the test above, which rules out the
    // no-object marker.
    ov_obj_assert_native_inited(native);
    return (displayio_group_t *)native;
}

static ov_obj_t displayio_group_make_new(const ov_obj_type_t *type, size_t n_args, size_t n_kw, const ov_obj_t *args) {
    enum { ARG_scale, ARG_x, ARG_y };
    static const ov_arg_t allowed[] = {
        {OV_QSTR_scale, OV_ARG_KW_ONLY | OV_ARG_INT, {.u_int = 1}},
        {OV_QSTR_x, OV_ARG_KW_ONLY | OV_ARG_INT, {.u_int = 0}},
        {OV_QSTR_y, OV_ARG_KW_ONLY | OV_ARG_INT, {.u_int = 0}},
    };
    ov_arg_val_t vals[OV_ARRAY_SIZE(allowed)];
    ov_arg_parse_all_kw_array(n_args, n_kw, args, OV_ARRAY_SIZE(allowed), allowed, vals);
    // The range checks make the casts lossless: an x of 40000 would otherwise wrap to -25536 as an
    // int16_t. Scale starts at 1, so 0 and negative values are refused.
    uint32_t scale = (uint32_t)ov_arg_validate_int_range(vals[ARG_scale].u_int, 1, 32767, OV_QSTR_scale);
    int16_t x = (int16_t)ov_arg_validate_int_range(vals[ARG_x].u_int, -32768, 32767, OV_QSTR_x);
    int16_t y = (int16_t)ov_arg_validate_int_range(vals[ARG_y].u_int, -32768, 32767, OV_QSTR_y);
    ov_obj_t members = ov_obj_new_list(0, nullptr);
    auto *self = ov_obj_malloc(displayio_group_t, &displayio_group_type);
    displayio_group_construct(self, members, scale, x, y);
    return ov_obj_from_ptr(self);
}

// Builds the property object for one attribute by pasting its name: GROUP_PROPERTY(x) makes
// displayio_group_x_obj from displayio_group_get_x_obj and displayio_group_set_x_obj, so both
// function objects must be defined above the use. The third slot is empty, which leaves del on the
// attribute without a handler.
#define GROUP_PROPERTY(name)                                        \
    static const ov_obj_property_t displayio_group_##name##_obj = { \
        {&ov_type_property},                                        \
        {OV_ROM_PTR(&displayio_group_get_##name##_obj), OV_ROM_PTR(&displayio_group_set_##name##_obj), OV_ROM_NONE}}

static ov_obj_t displayio_group_get_hidden(ov_obj_t self_in) {
    return ov_obj_new_bool(common_hal_displayio_group_get_hidden(native_group(self_in)));
}
static OV_DEFINE_CONST_FUN_OBJ_1(displayio_group_get_hidden_obj, displayio_group_get_hidden);
static ov_obj_t displayio_group_set_hidden(ov_obj_t self_in, ov_obj_t value) {
    common_hal_displayio_group_set_hidden(native_group(self_in), ov_obj_is_true(value));
    return ov_const_none;
}
static OV_DEFINE_CONST_FUN_OBJ_2(displayio_group_set_hidden_obj, displayio_group_set_hidden);
GROUP_PROPERTY(hidden);

static ov_obj_t displayio_group_get_scale(ov_obj_t self_in) {
    return ov_obj_new_int((ov_int_t)common_hal_displayio_group_get_scale(native_group(self_in)));
}
static OV_DEFINE_CONST_FUN_OBJ_1(displayio_group_get_scale_obj, displayio_group_get_scale);
static ov_obj_t displayio_group_set_scale(ov_obj_t self_in, ov_obj_t value) {
    auto *self = native_group(self_in);
    // The limits repeat those of the constructor, so a change to one must be made in the other.
    uint32_t scale = (uint32_t)ov_arg_validate_int_range(ov_obj_get_int(value), 1, 32767, OV_QSTR_scale);
    common_hal_displayio_group_set_scale(self, scale);
    return ov_const_none;
}
static OV_DEFINE_CONST_FUN_OBJ_2(displayio_group_set_scale_obj, displayio_group_set_scale);
GROUP_PROPERTY(scale);

static ov_obj_t displayio_group_get_x(ov_obj_t self_in) {
    return ov_obj_new_int(common_hal_displayio_group_get_x(native_group(self_in)));
}
static OV_DEFINE_CONST_FUN_OBJ_1(displayio_group_get_x_obj, displayio_group_get_x);
static ov_obj_t displayio_group_set_x(ov_obj_t self_in, ov_obj_t value) {
    auto *self = native_group(self_in);
    common_hal_displayio_group_set_x(
        self, (int16_t)ov_arg_validate_int_range(ov_obj_get_int(value), -32768, 32767, OV_QSTR_x));
    return ov_const_none;
}
static OV_DEFINE_CONST_FUN_OBJ_2(displayio_group_set_x_obj, displayio_group_set_x);
GROUP_PROPERTY(x);

static ov_obj_t displayio_group_get_y(ov_obj_t self_in) {
    return ov_obj_new_int(common_hal_displayio_group_get_y(native_group(self_in)));
}
static OV_DEFINE_CONST_FUN_OBJ_1(displayio_group_get_y_obj, displayio_group_get_y);
static ov_obj_t displayio_group_set_y(ov_obj_t self_in, ov_obj_t value) {
    auto *self = native_group(self_in);
    common_hal_displayio_group_set_y(
        self, (int16_t)ov_arg_validate_int_range(ov_obj_get_int(value), -32768, 32767, OV_QSTR_y));
    return ov_const_none;
}
static OV_DEFINE_CONST_FUN_OBJ_2(displayio_group_set_y_obj, displayio_group_set_y);
GROUP_PROPERTY(y);

// The current length is the offset one past the last layer, so append is an insert at the end:
// with 3 layers the new one lands at offset 3.
static ov_obj_t displayio_group_append(ov_obj_t self_in, ov_obj_t layer) {
    auto *self = native_group(self_in);
    common_hal_displayio_group_insert(self, common_hal_displayio_group_get_len(self), layer);
    return ov_const_none;
}
static OV_DEFINE_CONST_FUN_OBJ_2(displayio_group_append_obj, displayio_group_append);

static ov_obj_t displayio_group_insert(ov_obj_t self_in, ov_obj_t index_obj, ov_obj_t layer) {
    auto *self = native_group(self_in);
    size_t len = common_hal_displayio_group_get_len(self);
    size_t index = len;
    ov_int_t i;
    // An index equal to the length names no existing layer but is a valid place to insert, so it
    // is accepted here by itself. With 3 layers, insert(3, layer) keeps the preset index of 3,
    // while other indexes go through ov_get_index. The && also keeps i from being read when the
    // argument gave no integer.
    if (!(ov_obj_get_int_maybe(index_obj, &i) && i == (ov_int_t)len)) {
        index = ov_get_index(&displayio_group_type, len, index_obj, false);
    }
    common_hal_displayio_group_insert(self, index, layer);
    return ov_const_none;
}
static OV_DEFINE_CONST_FUN_OBJ_3(displayio_group_insert_obj, displayio_group_insert);

static ov_obj_t displayio_group_index(ov_obj_t self_in, ov_obj_t layer) {
    return ov_obj_new_int((ov_int_t)common_hal_displayio_group_index(native_group(self_in), layer));
}
static OV_DEFINE_CONST_FUN_OBJ_2(displayio_group_index_obj, displayio_group_index);

static ov_obj_t displayio_group_pop(size_t n_args, const ov_obj_t *args) {
    auto *self = native_group(args[0]);
    // The argument count includes self, so n_args is 1 for a bare pop(), which then takes the last
    // layer through index -1.
    ov_obj_t index_obj = n_args > 1 ? args[1] : ov_obj_new_int(-1);
    size_t index = ov_get_index(&displayio_group_type, common_hal_displayio_group_get_len(self), index_obj, false);
    return common_hal_displayio_group_pop(self, index);
}
static OV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(displayio_group_pop_obj, 1, 2, displayio_group_pop);

static ov_obj_t displayio_group_remove(ov_obj_t self_in, ov_obj_t layer) {
    auto *self = native_group(self_in);
    // The offset goes on to pop unchecked, so remove depends on the lookup raising for a layer
    // that is not in the group. The popped layer is dropped, as remove returns None.
    size_t index = common_hal_displayio_group_index(self, layer);
    common_hal_displayio_group_pop(self, index);
    return ov_const_none;
}
static OV_DEFINE_CONST_FUN_OBJ_2(displayio_group_remove_obj, displayio_group_remove);

static ov_obj_t displayio_group_sort(size_t n_args, const ov_obj_t *pos_args, ov_map_t *kw_args) {
    auto *self = native_group(pos_args[0]);
    // Sorting acts in place on the group's own list, which takes the position where list.sort
    // expects self; the keywords are passed through untouched.
    ov_obj_t args[1] = {self->members};
    return ov_obj_list_sort(1, args, kw_args);
}
static OV_DEFINE_CONST_FUN_OBJ_KW(displayio_group_sort_obj, 1, displayio_group_sort);

static ov_obj_t displayio_group_unary_op(ov_unary_op_t op, ov_obj_t self_in) {
    auto *self = native_group(self_in);
    size_t len = common_hal_displayio_group_get_len(self);
    switch (op) {
        case OV_UNARY_OP_BOOL: return ov_obj_new_bool(len != 0);
        case OV_UNARY_OP_LEN: return ov_obj_new_int((ov_int_t)len);
        default: return OV_NO_OBJECT;
    }
}

static ov_obj_t displayio_group_subscr(ov_obj_t self_in, ov_obj_t index_obj, ov_obj_t value) {
    auto *self = native_group(self_in);
    // Slices are refused first because the index conversion below deals with single positions
    // only.
    if (ov_obj_is_slice(index_obj)) {
        ov_raise_NotImplementedError("Slices not supported");
    }
    size_t index = ov_get_index(&displayio_group_type, common_hal_displayio_group_get_len(self), index_obj, false);
    // One handler serves three operations, told apart by value: the marker object means a read,
    // OV_NO_OBJECT means del, and anything else is the layer to store.
    if (value == OV_MARKER_OBJECT) {
        return common_hal_displayio_group_get(self, index);
    }
    if (value == OV_NO_OBJECT) {
        common_hal_displayio_group_pop(self, index);
    } else {
        common_hal_displayio_group_set(self, index, value);
    }
    return ov_const_none;
}

static const ov_rom_map_elem_t displayio_group_locals_table[] = {
    {OV_ROM_QSTR(OV_QSTR_hidden), OV_ROM_PTR(&displayio_group_hidden_obj)},
    {OV_ROM_QSTR(OV_QSTR_scale), OV_ROM_PTR(&displayio_group_scale_obj)},
    {OV_ROM_QSTR(OV_QSTR_x), OV_ROM_PTR(&displayio_group_x_obj)},
    {OV_ROM_QSTR(OV_QSTR_y), OV_ROM_PTR(&displayio_group_y_obj)},
    {OV_ROM_QSTR(OV_QSTR_append), OV_ROM_PTR(&displayio_group_append_obj)},
    {OV_ROM_QSTR(OV_QSTR_insert), OV_ROM_PTR(&displayio_group_insert_obj)},
    {OV_ROM_QSTR(OV_QSTR_index), OV_ROM_PTR(&displayio_group_index_obj)},
    {OV_ROM_QSTR(OV_QSTR_pop), OV_ROM_PTR(&displayio_group_pop_obj)},
    {OV_ROM_QSTR(OV_QSTR_remove), OV_ROM_PTR(&displayio_group_remove_obj)},
    {OV_ROM_QSTR(OV_QSTR_sort), OV_ROM_PTR(&displayio_group_sort_obj)},
};
static OV_DEFINE_CONST_DICT(displayio_group_locals_dict, displayio_group_locals_table);

// There is no iterator of the group's own; the generic one reads through the subscript handler, so
// a for loop and group[i] give the same layers.
OV_DEFINE_CONST_OBJ_TYPE(displayio_group_type, OV_QSTR_Group, OV_TYPEBIT_HAS_DESCRIPTORS, make_new,
                         displayio_group_make_new, unary_op, displayio_group_unary_op, subscr, displayio_group_subscr,
                         iter, ov_obj_generic_subscript_getiter, locals_dict,
                         (ov_obj_dict_t *)&displayio_group_locals_dict);
