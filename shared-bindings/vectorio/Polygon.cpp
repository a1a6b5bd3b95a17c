// vectorio.Polygon: construction, points and colour index, and the draw
// protocol that puts it in a Group.
#include "shared-bindings/vectorio/Polygon.h"

#include "py/argcheck.h"
#include "py/map.h"
#include "py/objlist.h"
#include "py/objmalloc.h"
#include "py/objtype.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "shared-bindings/vectorio/VectorShape.h"

// Lets Python build and change a polygon whose outline comes from a list of points. Construction
// checks the arguments, fills the polygon, gives its area and pixel callbacks to a new
// VectorShape, then stores that shape and registers it as the dirty listener. The constructor and
// the points setter share one check of the container type, and leave the contents of the list to
// the native calls. Position, shader and visibility live in the VectorShape, which is reached
// through the draw protocol.
static vectorio_polygon_t *poly(ov_obj_t self_in) { return (vectorio_polygon_t *)ov_obj_to_ptr(self_in); }

// Checks the container only, not its length or its items. A tuple of points is refused with
// "points must be of type list, not tuple".
static ov_obj_t validate_points(ov_obj_t points) {
    if (!ov_obj_is_type(points, &ov_type_list)) {
        ov_raise_TypeError_varg("%q must be of type %q, not %q", OV_QSTR_points, OV_QSTR_list,
                                (qstr)ov_obj_get_type(points)->name);
    }
    return points;
}

static ov_obj_t vectorio_polygon_make_new(const ov_obj_type_t *type, size_t n_args, size_t n_kw, const ov_obj_t *args) {
    enum { ARG_pixel_shader, ARG_points, ARG_x, ARG_y, ARG_color_index };
    static const ov_arg_t allowed[] = {
        {OV_QSTR_pixel_shader, OV_ARG_KW_ONLY | OV_ARG_REQUIRED | OV_ARG_OBJ, {}},
        {OV_QSTR_points, OV_ARG_REQUIRED | OV_ARG_OBJ, {}},
        {OV_QSTR_x, OV_ARG_INT, {.u_int = 0}},
        {OV_QSTR_y, OV_ARG_INT, {.u_int = 0}},
        {OV_QSTR_color_index, OV_ARG_INT, {.u_int = 0}},
    };
    ov_arg_val_t vals[OV_ARRAY_SIZE(allowed)];
    ov_arg_parse_all_kw_array(n_args, n_kw, args, OV_ARRAY_SIZE(allowed), allowed, vals);
    // The points and the colour index are checked before the allocation, so a bad value raises
    // before any polygon exists.
    ov_obj_t points = validate_points(vals[ARG_points].u_obj);
    ov_int_t color_index = ov_arg_validate_int_range(vals[ARG_color_index].u_int, 0, 65534, OV_QSTR_color_index);
    auto *self = ov_obj_malloc(vectorio_polygon_t, &vectorio_polygon_type);
    common_hal_vectorio_polygon_construct(self, points, (uint16_t)color_index);
    // The callbacks receive the polygon back as their void * self, so the object and the two
    // functions here must belong to the same shape type.
    vectorio_ishape_t ishape = {ov_obj_from_ptr(self), common_hal_vectorio_polygon_get_area,
                                common_hal_vectorio_polygon_get_pixel};
    vectorio_vector_shape_t *shape =
        vectorio_vector_shape_make_new(ishape, vals[ARG_pixel_shader].u_obj, vals[ARG_x].u_int, vals[ARG_y].u_int);
    // Until this is set, the draw protocol and the shared members have no shape to work on.
    self->draw_protocol_instance = ov_obj_from_ptr(shape);
    // The shape is passed as the listener's data, so a change to the polygon marks this shape and
    // no other. It must follow the creation of the shape.
    common_hal_vectorio_polygon_set_on_dirty(self, {common_hal_vectorio_vector_shape_set_dirty, shape});
    return ov_obj_from_ptr(self);
}

static void *vectorio_polygon_get_draw_protocol(ov_obj_t self_in) {
    return ov_obj_to_ptr(poly(self_in)->draw_protocol_instance);
}

static const vectorio_draw_protocol_t vectorio_polygon_draw_protocol = {
    OV_QSTR_protocol_draw, vectorio_polygon_get_draw_protocol, &vectorio_vector_shape_draw_functions};

// The list is built anew for each read, so appending to it leaves the polygon as it was; assign
// the list back to change the outline.
static ov_obj_t vectorio_polygon_get_points(ov_obj_t self_in) {
    return common_hal_vectorio_polygon_get_points(poly(self_in));
}
static OV_DEFINE_CONST_FUN_OBJ_1(vectorio_polygon_get_points_obj, vectorio_polygon_get_points);
static ov_obj_t vectorio_polygon_set_points(ov_obj_t self_in, ov_obj_t value) {
    // The check runs before the native call, so a value of the wrong type leaves the old points in
    // place.
    common_hal_vectorio_polygon_set_points(poly(self_in), validate_points(value));
    return ov_const_none;
}
static OV_DEFINE_CONST_FUN_OBJ_2(vectorio_polygon_set_points_obj, vectorio_polygon_set_points);
static const ov_obj_property_t vectorio_polygon_points_obj = {
    {&ov_type_property},
    {OV_ROM_PTR(&vectorio_polygon_get_points_obj), OV_ROM_PTR(&vectorio_polygon_set_points_obj), OV_ROM_NONE}};

static ov_obj_t vectorio_polygon_get_color_index(ov_obj_t self_in) {
    return ov_obj_new_int(common_hal_vectorio_polygon_get_color_index(poly(self_in)));
}
static OV_DEFINE_CONST_FUN_OBJ_1(vectorio_polygon_get_color_index_obj, vectorio_polygon_get_color_index);
static ov_obj_t vectorio_polygon_set_color_index(ov_obj_t self_in, ov_obj_t value) {
    // 65534 is the highest index accepted, so 65535 raises although it would fit in uint16_t.
    ov_int_t index = ov_arg_validate_int_range(ov_obj_get_int(value), 0, 65534, OV_QSTR_color_index);
    common_hal_vectorio_polygon_set_color_index(poly(self_in), (uint16_t)index);
    return ov_const_none;
}
static OV_DEFINE_CONST_FUN_OBJ_2(vectorio_polygon_set_color_index_obj, vectorio_polygon_set_color_index);
static const ov_obj_property_t vectorio_polygon_color_index_obj = {
    {&ov_type_property},
    {OV_ROM_PTR(&vectorio_polygon_get_color_index_obj), OV_ROM_PTR(&vectorio_polygon_set_color_index_obj),
     OV_ROM_NONE}};

static const ov_rom_map_elem_t vectorio_polygon_locals_table[] = {
    {OV_ROM_QSTR(OV_QSTR_points), OV_ROM_PTR(&vectorio_polygon_points_obj)},
    {OV_ROM_QSTR(OV_QSTR_color_index), OV_ROM_PTR(&vectorio_polygon_color_index_obj)},
    VECTORIO_VECTOR_SHAPE_MEMBERS,
};
static OV_DEFINE_CONST_DICT(vectorio_polygon_locals_dict, vectorio_polygon_locals_table);

OV_DEFINE_CONST_OBJ_TYPE(vectorio_polygon_type, OV_QSTR_Polygon, OV_TYPEBIT_HAS_DESCRIPTORS, make_new,
                         vectorio_polygon_make_new, protocol, &vectorio_polygon_draw_protocol, locals_dict,
                         (ov_obj_dict_t *)&vectorio_polygon_locals_dict);
