// The hidden VectorShape type behind every vector shape, and the members
// all shapes share (position, hidden, shader, contains), which each shape
// type lists in its own table.
#pragma once

#include <cstdint>

#include "py/obj.h"
#include "py/objfun.h"
#include "py/objtype.h"
#include "shared-module/vectorio/VectorShape.h"
#include "shared-module/vectorio/__init__.h"

extern const ov_obj_type_t vectorio_vector_shape_type;
// The operations every shape's draw protocol points at.
extern const vectorio_draw_protocol_impl_t vectorio_vector_shape_draw_functions;

// A new VectorShape drawing ishape; validates the shader and position.
vectorio_vector_shape_t *vectorio_vector_shape_make_new(vectorio_ishape_t ishape, ov_obj_t pixel_shader, ov_int_t x,
                                                        ov_int_t y);
// The pixel_shader rule: a Palette or ColorConverter, else TypeError.
ov_obj_t vectorio_validate_pixel_shader(ov_obj_t shader);

void common_hal_vectorio_vector_shape_construct(vectorio_vector_shape_t *self, vectorio_ishape_t ishape,
                                                ov_obj_t pixel_shader, int16_t x, int16_t y);
bool common_hal_vectorio_vector_shape_contains(vectorio_vector_shape_t *self, int32_t x, int32_t y);
void common_hal_vectorio_vector_shape_set_x(vectorio_vector_shape_t *self, int16_t x);
void common_hal_vectorio_vector_shape_set_y(vectorio_vector_shape_t *self, int16_t y);
void common_hal_vectorio_vector_shape_set_location(vectorio_vector_shape_t *self, int16_t x, int16_t y);
void common_hal_vectorio_vector_shape_set_hidden(vectorio_vector_shape_t *self, bool hidden);
void common_hal_vectorio_vector_shape_set_pixel_shader(vectorio_vector_shape_t *self, ov_obj_t shader);

extern const ov_obj_property_t vectorio_vector_shape_x_obj;
extern const ov_obj_property_t vectorio_vector_shape_y_obj;
extern const ov_obj_property_t vectorio_vector_shape_location_obj;
extern const ov_obj_property_t vectorio_vector_shape_hidden_obj;
extern const ov_obj_property_t vectorio_vector_shape_pixel_shader_obj;
extern const ov_obj_fun_builtin_fixed_t vectorio_vector_shape_contains_obj;

#define VECTORIO_VECTOR_SHAPE_MEMBERS                                                               \
    {OV_ROM_QSTR(OV_QSTR_x), OV_ROM_PTR(&vectorio_vector_shape_x_obj)},                             \
        {OV_ROM_QSTR(OV_QSTR_y), OV_ROM_PTR(&vectorio_vector_shape_y_obj)},                         \
        {OV_ROM_QSTR(OV_QSTR_location), OV_ROM_PTR(&vectorio_vector_shape_location_obj)},           \
        {OV_ROM_QSTR(OV_QSTR_hidden), OV_ROM_PTR(&vectorio_vector_shape_hidden_obj)},               \
        {OV_ROM_QSTR(OV_QSTR_pixel_shader), OV_ROM_PTR(&vectorio_vector_shape_pixel_shader_obj)}, { \
        OV_ROM_QSTR(OV_QSTR_contains), OV_ROM_PTR(&vectorio_vector_shape_contains_obj)              \
    }
