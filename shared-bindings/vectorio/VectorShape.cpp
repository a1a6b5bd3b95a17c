// The VectorShape type and the members shared by every shape.  A member
// is called on the shape object; the shape's draw protocol leads to its
// VectorShape.
#include "shared-bindings/vectorio/VectorShape.h"

#include "py/argcheck.h"
#include "py/objmalloc.h"
#include "py/objtuple.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "shared-bindings/displayio/ColorConverter.h"
#include "shared-bindings/displayio/Palette.h"

// Implements the half of a shape that does not depend on its outline: position, visibility, shader
// and hit test. Python never names this type when it uses those members; it calls them on a
// circle, polygon or rectangle, and shape_of follows the draw protocol from there to the
// VectorShape. Getters read the fields of that object directly, while setters check their argument
// and then go through a native function. The shape constructors come in by
// vectorio_vector_shape_make_new, which applies the same shader and coordinate rules as the
// setters.
OV_DEFINE_CONST_OBJ_TYPE_NO_SLOTS(vectorio_vector_shape_type, OV_QSTR_VectorShape, 0);

// The initialiser is positional, so the entries must stay in the field order of
// vectorio_draw_protocol_impl_t.
const vectorio_draw_protocol_impl_t vectorio_vector_shape_draw_functions = {
    vectorio_vector_shape_fill_area,         vectorio_vector_shape_get_dirty_area,
    vectorio_vector_shape_update_transform,  vectorio_vector_shape_finish_refresh,
    vectorio_vector_shape_get_refresh_areas, common_hal_vectorio_vector_shape_set_dirty,
    vectorio_vector_shape_set_in_group,
};

// Returns the shader unchanged, so that a call can be used directly as an argument, as the
// pixel_shader setter does.
ov_obj_t vectorio_validate_pixel_shader(ov_obj_t shader) {
    if (!ov_obj_is_type(shader, &displayio_palette_type) && !ov_obj_is_type(shader, &displayio_colorconverter_type)) {
        ov_raise_TypeError_varg("unsupported %q type", OV_QSTR_pixel_shader);
    }
    return shader;
}

vectorio_vector_shape_t *vectorio_vector_shape_make_new(vectorio_ishape_t ishape, ov_obj_t pixel_shader, ov_int_t x,
                                                        ov_int_t y) {
    // All three checks come before the allocation, so a bad argument raises before a shape exists.
    vectorio_validate_pixel_shader(pixel_shader);
    // The range check keeps the cast exact: 40000 raises here instead of wrapping to -25536.
    int16_t x16 = (int16_t)ov_arg_validate_int_range(x, -32768, 32767, OV_QSTR_x);
    int16_t y16 = (int16_t)ov_arg_validate_int_range(y, -32768, 32767, OV_QSTR_y);
    auto *self = ov_obj_malloc(vectorio_vector_shape_t, &vectorio_vector_shape_type);
    common_hal_vectorio_vector_shape_construct(self, ishape, pixel_shader, x16, y16);
    return self;
}

// Turns the object that Python holds into its VectorShape. An object without the draw protocol
// raises here, before any field is read.
static vectorio_vector_shape_t *shape_of(ov_obj_t shape) {
    auto *proto = (const vectorio_draw_protocol_t *)ov_proto_get_or_throw(OV_QSTR_protocol_draw, shape);
    return (vectorio_vector_shape_t *)proto->draw_get_protocol_self(shape);
}

// Requires an int and then the int16_t range. The name goes into both checks, so an error can say
// which coordinate was wrong.
static int16_t coordinate(ov_obj_t value, qstr name) {
    return (int16_t)ov_arg_validate_int_range(ov_arg_validate_type_int(value, name), -32768, 32767, name);
}

// Builds the property from the getter and setter objects of the same name, so both must be defined
// above each use. It is not static because the header declares the result extern for the tables of
// the shape types.
#define SHAPE_PROPERTY(name)                                                                                       \
    const ov_obj_property_t vectorio_vector_shape_##name##_obj = {                                                 \
        {&ov_type_property},                                                                                       \
        {OV_ROM_PTR(&vectorio_vector_shape_get_##name##_obj), OV_ROM_PTR(&vectorio_vector_shape_set_##name##_obj), \
         OV_ROM_NONE}}

static ov_obj_t vectorio_vector_shape_get_x(ov_obj_t self_in) { return ov_obj_new_int(shape_of(self_in)->x); }
static OV_DEFINE_CONST_FUN_OBJ_1(vectorio_vector_shape_get_x_obj, vectorio_vector_shape_get_x);
static ov_obj_t vectorio_vector_shape_set_x(ov_obj_t self_in, ov_obj_t value) {
    common_hal_vectorio_vector_shape_set_x(shape_of(self_in), coordinate(value, OV_QSTR_x));
    return ov_const_none;
}
static OV_DEFINE_CONST_FUN_OBJ_2(vectorio_vector_shape_set_x_obj, vectorio_vector_shape_set_x);
SHAPE_PROPERTY(x);

static ov_obj_t vectorio_vector_shape_get_y(ov_obj_t self_in) { return ov_obj_new_int(shape_of(self_in)->y); }
static OV_DEFINE_CONST_FUN_OBJ_1(vectorio_vector_shape_get_y_obj, vectorio_vector_shape_get_y);
static ov_obj_t vectorio_vector_shape_set_y(ov_obj_t self_in, ov_obj_t value) {
    common_hal_vectorio_vector_shape_set_y(shape_of(self_in), coordinate(value, OV_QSTR_y));
    return ov_const_none;
}
static OV_DEFINE_CONST_FUN_OBJ_2(vectorio_vector_shape_set_y_obj, vectorio_vector_shape_set_y);
SHAPE_PROPERTY(y);

static ov_obj_t vectorio_vector_shape_get_location(ov_obj_t self_in) {
    vectorio_vector_shape_t *self = shape_of(self_in);
    ov_obj_t pair[2] = {ov_obj_new_int(self->x), ov_obj_new_int(self->y)};
    return ov_obj_new_tuple(2, pair);
}
static OV_DEFINE_CONST_FUN_OBJ_1(vectorio_vector_shape_get_location_obj, vectorio_vector_shape_get_location);
// Moves both coordinates in one native call, where setting x and then y would make two separate
// changes.
static ov_obj_t vectorio_vector_shape_set_location(ov_obj_t self_in, ov_obj_t value) {
    vectorio_vector_shape_t *self = shape_of(self_in);
    // A list such as [3, 4] is refused; the value has to be a tuple.
    if (!ov_obj_is_type(value, &ov_type_tuple)) {
        ov_raise_TypeError_varg("%q must be of type %q, not %q", OV_QSTR_location, OV_QSTR_tuple,
                                (qstr)ov_obj_get_type(value)->name);
    }
    size_t n;
    ov_obj_t *items;
    ov_obj_tuple_get(value, &n, &items);
    // Must come before items[0] and items[1] are read, since a shorter tuple does not have both.
    ov_arg_validate_length(n, 2, OV_QSTR_location);
    // Both values are checked before the shape is touched, so (5, 40000) raises and leaves x as it
    // was too.
    int16_t x = coordinate(items[0], OV_QSTR_x);
    int16_t y = coordinate(items[1], OV_QSTR_y);
    common_hal_vectorio_vector_shape_set_location(self, x, y);
    return ov_const_none;
}
static OV_DEFINE_CONST_FUN_OBJ_2(vectorio_vector_shape_set_location_obj, vectorio_vector_shape_set_location);
SHAPE_PROPERTY(location);

static ov_obj_t vectorio_vector_shape_get_hidden(ov_obj_t self_in) {
    return ov_obj_new_bool(shape_of(self_in)->hidden);
}
static OV_DEFINE_CONST_FUN_OBJ_1(vectorio_vector_shape_get_hidden_obj, vectorio_vector_shape_get_hidden);
static ov_obj_t vectorio_vector_shape_set_hidden(ov_obj_t self_in, ov_obj_t value) {
    // Takes any value by Python's truth rules, so 1 hides the shape and 0 shows it.
    common_hal_vectorio_vector_shape_set_hidden(shape_of(self_in), ov_obj_is_true(value));
    return ov_const_none;
}
static OV_DEFINE_CONST_FUN_OBJ_2(vectorio_vector_shape_set_hidden_obj, vectorio_vector_shape_set_hidden);
SHAPE_PROPERTY(hidden);

static ov_obj_t vectorio_vector_shape_get_pixel_shader(ov_obj_t self_in) { return shape_of(self_in)->pixel_shader; }
static OV_DEFINE_CONST_FUN_OBJ_1(vectorio_vector_shape_get_pixel_shader_obj, vectorio_vector_shape_get_pixel_shader);
static ov_obj_t vectorio_vector_shape_set_pixel_shader(ov_obj_t self_in, ov_obj_t value) {
    vectorio_vector_shape_t *self = shape_of(self_in);
    // The check runs first, so a value of the wrong type leaves the current shader in place.
    common_hal_vectorio_vector_shape_set_pixel_shader(self, vectorio_validate_pixel_shader(value));
    return ov_const_none;
}
static OV_DEFINE_CONST_FUN_OBJ_2(vectorio_vector_shape_set_pixel_shader_obj, vectorio_vector_shape_set_pixel_shader);
SHAPE_PROPERTY(pixel_shader);

static ov_obj_t vectorio_vector_shape_contains(ov_obj_t self_in, ov_obj_t x, ov_obj_t y) {
    vectorio_vector_shape_t *self = shape_of(self_in);
    // The point must be made of ints but is not held to the int16_t range that applies to the
    // shape's own position.
    return ov_obj_new_bool(common_hal_vectorio_vector_shape_contains(self, ov_arg_validate_type_int(x, OV_QSTR_x),
                                                                     ov_arg_validate_type_int(y, OV_QSTR_y)));
}
// Not static, because the member macro in the header puts its address into the table of each shape
// type.
OV_DEFINE_CONST_FUN_OBJ_3(vectorio_vector_shape_contains_obj, vectorio_vector_shape_contains);
