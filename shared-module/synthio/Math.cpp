// The Math operations, in single precision; a division by zero gives 0.
#include "shared-module/synthio/Math.h"

#include <cmath>

// Computes one value from up to three inputs, chosen by an operation code. The tick fetches the
// inputs from their slots and hands them to the pure function, which keeps no state.
static ov_float_t min2(ov_float_t x, ov_float_t y) { return x < y ? x : y; }
static ov_float_t max2(ov_float_t x, ov_float_t y) { return x > y ? x : y; }

ov_float_t synthio_math_apply(synthio_math_operation_t op, ov_float_t a, ov_float_t b, ov_float_t c) {
    switch (op) {
        case OP_SUM: return a + b + c;
        case OP_ADD_SUB: return a + b - c;
        case OP_PRODUCT: return a * b * c;
        case OP_MUL_DIV: return c == 0 ? 0.0f : a * b / c;
        case OP_SCALE_OFFSET: return a * b + c;
        case OP_OFFSET_SCALE: return (a + b) * c;
        // Clamps the weight, then shares the plain blend: c = 1.5 becomes 1 and yields b.
        case OP_CONSTRAINED_LERP: c = c < 0 ? 0.0f : c > 1 ? 1.0f : c; [[fallthrough]];
        case OP_LERP: return a * (1 - c) + b * c;
        case OP_DIV_ADD: return b == 0 ? 0.0f : a / b + c;
        case OP_ADD_DIV: return c == 0 ? 0.0f : (a + b) / c;
        // The median: for 5, 1, 3 this is max(1, min(5, 3)) = 3.
        case OP_MID: return max2(min2(a, b), min2(max2(a, b), c));
        case OP_MIN: return min2(min2(a, b), c);
        case OP_MAX: return max2(max2(a, b), c);
        case OP_ABS:
        default: return fabsf(a);
    }
}

ov_float_t common_hal_synthio_math_tick(synthio_math_obj_t *self) {
    ov_float_t a = synthio_block_slot_get(&self->inputs[0]);
    // Returns before the other two slots are read, since their values cannot matter.
    if (self->operation == OP_ABS) {
        return fabsf(a);
    }
    ov_float_t b = synthio_block_slot_get(&self->inputs[1]);
    ov_float_t c = synthio_block_slot_get(&self->inputs[2]);
    return synthio_math_apply(self->operation, a, b, c);
}
