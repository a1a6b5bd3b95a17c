// vectorio.Circle: construction, radius and colour index, and the draw
// protocol that puts it in a Group.
#include "shared-bindings/vectorio/Circle.h"

#include "py/argcheck.h"
#include "py/map.h"
#include "py/objmalloc.h"
#include "py/objtype.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "shared-bindings/vectorio/VectorShape.h"

// Presents a circle to Python as two linked objects: the circle, which holds radius and colour
// index, and a VectorShape, which holds position, shader and visibility. The constructor checks
// the numbers, builds the circle, wraps its area and pixel callbacks in an ishape, builds the
// shape around that, then links each object to the other. Drawing finds the shape through the draw
// protocol, and shared members such as x and hidden take the same route. The radius and colour
// index setters check the range before handing the value to the native functions.
static ov_obj_t vectorio_circle_make_new(const ov_obj_type_t *type, size_t n_args, size_t n_kw, const ov_obj_t *args) {
    enum { ARG_pixel_shader, ARG_radius, ARG_x, ARG_y, ARG_color_index };
    static const ov_arg_t allowed[] = {
        {OV_QSTR_pixel_shader, OV_ARG_KW_ONLY | OV_ARG_REQUIRED | OV_ARG_OBJ, {}},
        {OV_QSTR_radius, OV_ARG_REQUIRED | OV_ARG_INT, {}},
        {OV_QSTR_x, OV_ARG_INT, {.u_int = 0}},
        {OV_QSTR_y, OV_ARG_INT, {.u_int = 0}},
        {OV_QSTR_color_index, OV_ARG_INT, {.u_int = 0}},
    };
    ov_arg_val_t vals[OV_ARRAY_SIZE(allowed)];
    ov_arg_parse_all_kw_array(n_args, n_kw, args, OV_ARRAY_SIZE(allowed), allowed, vals);
    // A new circle needs a radius from 1 to 32767. The checks must come before the uint16_t cast
    // below, which would otherwise turn 65537 into 1.
    ov_int_t radius = ov_arg_validate_int_min(vals[ARG_radius].u_int, 1, OV_QSTR_radius);
    radius = ov_arg_validate_int_max(radius, 32767, OV_QSTR_radius);
    ov_int_t color_index = ov_arg_validate_int_range(vals[ARG_color_index].u_int, 0, 65534, OV_QSTR_color_index);
    auto *self = ov_obj_malloc(vectorio_circle_t, &vectorio_circle_type);
    common_hal_vectorio_circle_construct(self, (uint16_t)radius, (uint16_t)color_index);
    // The shape sees the circle only as this object plus two callbacks, so the same VectorShape
    // code can draw other kinds of shape.
    vectorio_ishape_t ishape = {ov_obj_from_ptr(self), common_hal_vectorio_circle_get_area,
                                common_hal_vectorio_circle_get_pixel};
    // The shader and the position are checked inside this call, so a bad one raises before the
    // circle is linked to anything.
    vectorio_vector_shape_t *shape =
        vectorio_vector_shape_make_new(ishape, vals[ARG_pixel_shader].u_obj, vals[ARG_x].u_int, vals[ARG_y].u_int);
    // Has to be set before the circle is handed out, because the draw protocol and every shared
    // member read this field to find the shape.
    self->draw_protocol_instance = ov_obj_from_ptr(shape);
    // Links back from circle to shape, so that a change to the circle can mark its shape dirty.
    // The listener can be set only once.
    common_hal_vectorio_circle_set_on_dirty(self, {common_hal_vectorio_vector_shape_set_dirty, shape});
    return ov_obj_from_ptr(self);
}

static void *vectorio_circle_get_draw_protocol(ov_obj_t self_in) {
    return ov_obj_to_ptr(((vectorio_circle_t *)ov_obj_to_ptr(self_in))->draw_protocol_instance);
}

// Pairs the lookup of the shape with the functions that work on it: the pointer returned by the
// lookup is the self those functions expect.
static const vectorio_draw_protocol_t vectorio_circle_draw_protocol = {
    OV_QSTR_protocol_draw, vectorio_circle_get_draw_protocol, &vectorio_vector_shape_draw_functions};

static ov_obj_t vectorio_circle_get_radius(ov_obj_t self_in) {
    return ov_obj_new_int(common_hal_vectorio_circle_get_radius((vectorio_circle_t *)ov_obj_to_ptr(self_in)));
}
static OV_DEFINE_CONST_FUN_OBJ_1(vectorio_circle_get_radius_obj, vectorio_circle_get_radius);
static ov_obj_t vectorio_circle_set_radius(ov_obj_t self_in, ov_obj_t value) {
    // Checks only that the value survives the int16_t cast; zero and negative numbers go on to the
    // native setter.
    ov_int_t radius = ov_arg_validate_int_range(ov_obj_get_int(value), -32768, 32767, OV_QSTR_radius);
    common_hal_vectorio_circle_set_radius((vectorio_circle_t *)ov_obj_to_ptr(self_in), (int16_t)radius);
    return ov_const_none;
}
static OV_DEFINE_CONST_FUN_OBJ_2(vectorio_circle_set_radius_obj, vectorio_circle_set_radius);
static const ov_obj_property_t vectorio_circle_radius_obj = {
    {&ov_type_property},
    {OV_ROM_PTR(&vectorio_circle_get_radius_obj), OV_ROM_PTR(&vectorio_circle_set_radius_obj), OV_ROM_NONE}};

static ov_obj_t vectorio_circle_get_color_index(ov_obj_t self_in) {
    return ov_obj_new_int(common_hal_vectorio_circle_get_color_index((vectorio_circle_t *)ov_obj_to_ptr(self_in)));
}
static OV_DEFINE_CONST_FUN_OBJ_1(vectorio_circle_get_color_index_obj, vectorio_circle_get_color_index);
static ov_obj_t vectorio_circle_set_color_index(ov_obj_t self_in, ov_obj_t value) {
    ov_int_t index = ov_arg_validate_int_range(ov_obj_get_int(value), 0, 65534, OV_QSTR_color_index);
    common_hal_vectorio_circle_set_color_index((vectorio_circle_t *)ov_obj_to_ptr(self_in), (uint16_t)index);
    return ov_const_none;
}
static OV_DEFINE_CONST_FUN_OBJ_2(vectorio_circle_set_color_index_obj, vectorio_circle_set_color_index);
static const ov_obj_property_t vectorio_circle_color_index_obj = {
    {&ov_type_property},
    {OV_ROM_PTR(&vectorio_circle_get_color_index_obj), OV_ROM_PTR(&vectorio_circle_set_color_index_obj), OV_ROM_NONE}};

static const ov_rom_map_elem_t vectorio_circle_locals_table[] = {
    {OV_ROM_QSTR(OV_QSTR_radius), OV_ROM_PTR(&vectorio_circle_radius_obj)},
    {OV_ROM_QSTR(OV_QSTR_color_index), OV_ROM_PTR(&vectorio_circle_color_index_obj)},
    VECTORIO_VECTOR_SHAPE_MEMBERS,
};
static OV_DEFINE_CONST_DICT(vectorio_circle_locals_dict, vectorio_circle_locals_table);

OV_DEFINE_CONST_OBJ_TYPE(vectorio_circle_type, OV_QSTR_Circle, OV_TYPEBIT_HAS_DESCRIPTORS, make_new,
                         vectorio_circle_make_new, protocol, &vectorio_circle_draw_protocol, locals_dict,
                         (ov_obj_dict_t *)&vectorio_circle_locals_dict);
