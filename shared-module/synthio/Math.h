// synthio.Math: a block whose value is an operation on three block inputs.
#pragma once

#include "py/obj.h"
#include "shared-module/synthio/block.h"

enum synthio_math_operation_t : uint8_t {
    OP_SUM,
    OP_ADD_SUB,
    OP_PRODUCT,
    OP_MUL_DIV,
    OP_SCALE_OFFSET,
    OP_OFFSET_SCALE,
    OP_LERP,
    OP_CONSTRAINED_LERP,
    OP_DIV_ADD,
    OP_ADD_DIV,
    OP_MID,
    OP_MIN,
    OP_MAX,
    OP_ABS,
    OP_COUNT
};

struct synthio_math_obj_t {
    synthio_block_base_t base;
    synthio_block_slot_t inputs[3]; // a, b, c
    synthio_math_operation_t operation;
};

extern const ov_obj_type_t synthio_math_type;

ov_float_t common_hal_synthio_math_tick(synthio_math_obj_t *self);
// The operation applied to values (also what a tick does).
ov_float_t synthio_math_apply(synthio_math_operation_t op, ov_float_t a, ov_float_t b, ov_float_t c);
