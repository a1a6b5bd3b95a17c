// vectorio.Rectangle: construction, size and colour index, and the draw
// protocol that puts it in a Group.
#include "shared-bindings/vectorio/Rectangle.h"

#include "py/argcheck.h"
#include "py/map.h"
#include "py/objmalloc.h"
#include "py/objtype.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "shared-bindings/vectorio/VectorShape.h"

// Presents a rectangle to Python, with its size and colour index in one object and its position,
// shader and visibility in a linked VectorShape. The constructor checks the numbers, builds the
// rectangle, creates the shape from the rectangle's area and pixel callbacks, and then connects
// the two in both directions. Property writes on size and colour go to the rectangle's native
// setters, while shared members are looked up through the draw protocol and act on the shape. Both
// objects are therefore needed before the constructor may return.
static vectorio_rectangle_t *rect(ov_obj_t self_in) { return (vectorio_rectangle_t *)ov_obj_to_ptr(self_in); }

static ov_obj_t vectorio_rectangle_make_new(const ov_obj_type_t *type, size_t n_args, size_t n_kw,
                                            const ov_obj_t *args) {
    // These indexes must keep the order of the allowed table, since the parser fills vals by
    // position in that table.
    enum { ARG_pixel_shader, ARG_width, ARG_height, ARG_x, ARG_y, ARG_color_index };
    // The pixel shader can be given only by keyword, so positional arguments start at the width:
    // Rectangle(10, 20, pixel_shader=p) is 10 wide and 20 high.
    static const ov_arg_t allowed[] = {
        {OV_QSTR_pixel_shader, OV_ARG_KW_ONLY | OV_ARG_REQUIRED | OV_ARG_OBJ, {}},
        {OV_QSTR_width, OV_ARG_REQUIRED | OV_ARG_INT, {}},
        {OV_QSTR_height, OV_ARG_REQUIRED | OV_ARG_INT, {}},
        {OV_QSTR_x, OV_ARG_INT, {.u_int = 0}},
        {OV_QSTR_y, OV_ARG_INT, {.u_int = 0}},
        {OV_QSTR_color_index, OV_ARG_INT, {.u_int = 0}},
    };
    ov_arg_val_t vals[OV_ARRAY_SIZE(allowed)];
    ov_arg_parse_all_kw_array(n_args, n_kw, args, OV_ARRAY_SIZE(allowed), allowed, vals);
    // Each side must lie between 1 and 32767 at construction, so an empty rectangle cannot be made
    // here. The range also keeps the later uint16_t casts from changing the value.
    ov_int_t width = ov_arg_validate_int_min(vals[ARG_width].u_int, 1, OV_QSTR_width);
    width = ov_arg_validate_int_max(width, 32767, OV_QSTR_width);
    ov_int_t height = ov_arg_validate_int_min(vals[ARG_height].u_int, 1, OV_QSTR_height);
    height = ov_arg_validate_int_max(height, 32767, OV_QSTR_height);
    // Leaving the argument out gives index 0; 65534 is the last one accepted.
    ov_int_t color_index = ov_arg_validate_int_range(vals[ARG_color_index].u_int, 0, 65534, OV_QSTR_color_index);
    auto *self = ov_obj_malloc(vectorio_rectangle_t, &vectorio_rectangle_type);
    common_hal_vectorio_rectangle_construct(self, (uint16_t)width, (uint16_t)height, (uint16_t)color_index);
    // Bundles the rectangle with the functions that answer for its bounds and its pixels, which is
    // all the shape is told about it.
    vectorio_ishape_t ishape = {ov_obj_from_ptr(self), common_hal_vectorio_rectangle_get_area,
                                common_hal_vectorio_rectangle_get_pixel};
    // This call can still raise, for a shader of the wrong type or for x or y outside -32768 to
    // 32767. The new rectangle is then never returned.
    vectorio_vector_shape_t *shape =
        vectorio_vector_shape_make_new(ishape, vals[ARG_pixel_shader].u_obj, vals[ARG_x].u_int, vals[ARG_y].u_int);
    self->draw_protocol_instance = ov_obj_from_ptr(shape);
    // From here on a change to the rectangle can reach its shape. A second registration would
    // raise TypeError, so a rectangle serves one shape.
    common_hal_vectorio_rectangle_set_on_dirty(self, {common_hal_vectorio_vector_shape_set_dirty, shape});
    return ov_obj_from_ptr(self);
}

// Returns the VectorShape and not the rectangle, because the draw functions in the table below
// take the shape as their self.
static void *vectorio_rectangle_get_draw_protocol(ov_obj_t self_in) {
    return ov_obj_to_ptr(rect(self_in)->draw_protocol_instance);
}

static const vectorio_draw_protocol_t vectorio_rectangle_draw_protocol = {
    OV_QSTR_protocol_draw, vectorio_rectangle_get_draw_protocol, &vectorio_vector_shape_draw_functions};

static ov_obj_t vectorio_rectangle_get_width(ov_obj_t self_in) {
    return ov_obj_new_int(common_hal_vectorio_rectangle_get_width(rect(self_in)));
}
static OV_DEFINE_CONST_FUN_OBJ_1(vectorio_rectangle_get_width_obj, vectorio_rectangle_get_width);
static ov_obj_t vectorio_rectangle_set_width(ov_obj_t self_in, ov_obj_t value) {
    // The property range is that of int16_t, wider than the constructor's: 0 and -5 pass this
    // check and reach the native setter, while 40000 raises.
    ov_int_t width = ov_arg_validate_int_range(ov_obj_get_int(value), -32768, 32767, OV_QSTR_width);
    common_hal_vectorio_rectangle_set_width(rect(self_in), (int16_t)width);
    return ov_const_none;
}
static OV_DEFINE_CONST_FUN_OBJ_2(vectorio_rectangle_set_width_obj, vectorio_rectangle_set_width);
static const ov_obj_property_t vectorio_rectangle_width_obj = {
    {&ov_type_property},
    {OV_ROM_PTR(&vectorio_rectangle_get_width_obj), OV_ROM_PTR(&vectorio_rectangle_set_width_obj), OV_ROM_NONE}};

static ov_obj_t vectorio_rectangle_get_height(ov_obj_t self_in) {
    return ov_obj_new_int(common_hal_vectorio_rectangle_get_height(rect(self_in)));
}
static OV_DEFINE_CONST_FUN_OBJ_1(vectorio_rectangle_get_height_obj, vectorio_rectangle_get_height);
static ov_obj_t vectorio_rectangle_set_height(ov_obj_t self_in, ov_obj_t value) {
    // Same bounds as for the width; the check comes first so that the int16_t cast keeps the
    // value.
    ov_int_t height = ov_arg_validate_int_range(ov_obj_get_int(value), -32768, 32767, OV_QSTR_height);
    common_hal_vectorio_rectangle_set_height(rect(self_in), (int16_t)height);
    return ov_const_none;
}
static OV_DEFINE_CONST_FUN_OBJ_2(vectorio_rectangle_set_height_obj, vectorio_rectangle_set_height);
static const ov_obj_property_t vectorio_rectangle_height_obj = {
    {&ov_type_property},
    {OV_ROM_PTR(&vectorio_rectangle_get_height_obj), OV_ROM_PTR(&vectorio_rectangle_set_height_obj), OV_ROM_NONE}};

static ov_obj_t vectorio_rectangle_get_color_index(ov_obj_t self_in) {
    return ov_obj_new_int(common_hal_vectorio_rectangle_get_color_index(rect(self_in)));
}
static OV_DEFINE_CONST_FUN_OBJ_1(vectorio_rectangle_get_color_index_obj, vectorio_rectangle_get_color_index);
static ov_obj_t vectorio_rectangle_set_color_index(ov_obj_t self_in, ov_obj_t value) {
    ov_int_t index = ov_arg_validate_int_range(ov_obj_get_int(value), 0, 65534, OV_QSTR_color_index);
    common_hal_vectorio_rectangle_set_color_index(rect(self_in), (uint16_t)index);
    return ov_const_none;
}
static OV_DEFINE_CONST_FUN_OBJ_2(vectorio_rectangle_set_color_index_obj, vectorio_rectangle_set_color_index);
static const ov_obj_property_t vectorio_rectangle_color_index_obj = {
    {&ov_type_property},
    {OV_ROM_PTR(&vectorio_rectangle_get_color_index_obj), OV_ROM_PTR(&vectorio_rectangle_set_color_index_obj),
     OV_ROM_NONE}};

// The macro at the end adds the members common to all shapes, so one added there appears on this
// type too.
static const ov_rom_map_elem_t vectorio_rectangle_locals_table[] = {
    {OV_ROM_QSTR(OV_QSTR_width), OV_ROM_PTR(&vectorio_rectangle_width_obj)},
    {OV_ROM_QSTR(OV_QSTR_height), OV_ROM_PTR(&vectorio_rectangle_height_obj)},
    {OV_ROM_QSTR(OV_QSTR_color_index), OV_ROM_PTR(&vectorio_rectangle_color_index_obj)},
    VECTORIO_VECTOR_SHAPE_MEMBERS,
};
static OV_DEFINE_CONST_DICT(vectorio_rectangle_locals_dict, vectorio_rectangle_locals_table);

OV_DEFINE_CONST_OBJ_TYPE(vectorio_rectangle_type, OV_QSTR_Rectangle, OV_TYPEBIT_HAS_DESCRIPTORS, make_new,
                         vectorio_rectangle_make_new, protocol, &vectorio_rectangle_draw_protocol, locals_dict,
                         (ov_obj_dict_t *)&vectorio_rectangle_locals_dict);
