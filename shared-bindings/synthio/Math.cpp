// synthio.Math(operation, a, b=0, c=1) and synthio.MathOperation, whose
// members are callable: MathOperation.SUM(a, b, c) builds a Math.
#include "shared-module/synthio/Math.h"

#include "py/argcheck.h"
#include "py/map.h"
#include "py/objfun.h"
#include "py/objmalloc.h"
#include "py/runtime.h"
#include "shared-bindings/synthio/__init__.h"
#include "shared-bindings/util/enum.h"
#include "shared-bindings/util/hardware_object.h"

// Lets scripts combine three inputs into one value with synthio.Math, under an operation chosen
// from MathOperation. There are two ways in, the Math constructor and a call on an operation
// member; both parse their arguments and end in new_math, which fills the inputs and evaluates
// once. The arithmetic itself is done by common_hal_synthio_math_tick. Setters change the
// operation or an input in place and leave the cached value alone until the next evaluation.
static synthio_math_obj_t *math(ov_obj_t o) { return ov_obj_to_ptr<synthio_math_obj_t>(o); }

// The single place where a Math is created, so the constructor and the callable members cannot
// drift apart in how they initialise it. The operation must already be a valid number; inputs are
// still raw script objects.
static ov_obj_t new_math(synthio_math_operation_t op, ov_obj_t a, ov_obj_t b, ov_obj_t c) {
    auto *self = ov_obj_malloc(synthio_math_obj_t, &synthio_math_type);
    self->operation = op;
    // The positions are fixed: a is input 0, b is 1 and c is 2. The property lines further down
    // rely on the same numbering.
    synthio_block_assign_slot(a, &self->inputs[0], OV_QSTR_a);
    synthio_block_assign_slot(b, &self->inputs[1], OV_QSTR_b);
    synthio_block_assign_slot(c, &self->inputs[2], OV_QSTR_c);
    // Stamps the block with the current global tick, to go with the value computed on the next
    // line.
    self->base.last_tick = synthio_global_tick;
    // The tick function gets only the object, so the operation and all three inputs have to be
    // stored first. The result makes value readable at once.
    self->base.value = common_hal_synthio_math_tick(self);
    return ov_obj_from_ptr(self);
}

// Indexes the parsed arguments and must keep the row order of the table below.
enum { ARG_operation, ARG_a, ARG_b, ARG_c };
// Shared by the constructor and the print function. Math(op, 5) leaves b at 0 and c at 1, so the
// inputs become 5, 0, 1. The table in math_operation_call repeats these defaults, and the two must
// be changed together.
static const ov_arg_t allowed[] = {
    {OV_QSTR_operation, OV_ARG_REQUIRED | OV_ARG_OBJ, {}},
    {OV_QSTR_a, OV_ARG_REQUIRED | OV_ARG_OBJ, {}},
    {OV_QSTR_b, OV_ARG_OBJ, {.u_rom_obj = OV_ROM_INT(0)}},
    {OV_QSTR_c, OV_ARG_OBJ, {.u_rom_obj = OV_ROM_INT(1)}},
};

static ov_obj_t synthio_math_make_new(const ov_obj_type_t *, size_t n_args, size_t n_kw, const ov_obj_t *all_args) {
    ov_arg_val_t args[OV_ARRAY_SIZE(allowed)];
    ov_arg_parse_all_kw_array(n_args, n_kw, all_args, OV_ARRAY_SIZE(allowed), allowed, args);
    // Turns the member object into its number before anything is allocated, so an operation that
    // is rejected leaves no object behind.
    uint16_t op = tw_enum_value(&synthio_math_operation_type, args[ARG_operation].u_obj, OV_QSTR_operation);
    return new_math((synthio_math_operation_t)op, args[ARG_a].u_obj, args[ARG_b].u_obj, args[ARG_c].u_obj);
}

// Takes the index apart from the name because the inputs live in an array: the name forms the
// function names and the qstr, the index picks the element. A wrong index would compile and
// silently tie a property to another input.
#define MATH_INPUT_PROPERTY(name, index)                                                 \
    static ov_obj_t synthio_math_get_##name(ov_obj_t self_in) {                          \
        return synthio_block_slot_obj(&math(self_in)->inputs[index]);                    \
    }                                                                                    \
    static ov_obj_t synthio_math_set_##name(ov_obj_t self_in, ov_obj_t value) {          \
        synthio_block_assign_slot(value, &math(self_in)->inputs[index], OV_QSTR_##name); \
        return ov_const_none;                                                            \
    }                                                                                    \
    SYNTHIO_RW_PROPERTY(synthio_math, name)

// For example, assigning to b replaces inputs[1] and touches neither the other inputs nor
// base.value.
MATH_INPUT_PROPERTY(a, 0);
MATH_INPUT_PROPERTY(b, 1);
MATH_INPUT_PROPERTY(c, 2);

static ov_obj_t synthio_math_get_operation(ov_obj_t self_in) {
    // Maps the stored number back to its member, so a script gets the named operation and not a
    // bare integer.
    return tw_enum_find(&synthio_math_operation_type, math(self_in)->operation);
}
static ov_obj_t synthio_math_set_operation(ov_obj_t self_in, ov_obj_t value) {
    // Only the operation changes. Going from SUM to PRODUCT keeps a, b and c, and value still
    // shows the old sum until the next evaluation.
    math(self_in)->operation =
        (synthio_math_operation_t)tw_enum_value(&synthio_math_operation_type, value, OV_QSTR_operation);
    return ov_const_none;
}
SYNTHIO_RW_PROPERTY(synthio_math, operation);

// Reads the result of the last evaluation; reading does not trigger a new one.
static ov_obj_t synthio_math_get_value(ov_obj_t self_in) { return ov_obj_new_float(math(self_in)->base.value); }
SYNTHIO_RO_PROPERTY(synthio_math, value);

static void synthio_math_print(const ov_print_t *print, ov_obj_t self_in, ov_print_kind_t) {
    // Prints the properties named in the argument table: operation, a, b and c. value has no row
    // there and is left out.
    properties_print_helper(print, self_in, allowed, OV_ARRAY_SIZE(allowed));
}

static const ov_rom_map_elem_t synthio_math_locals_table[] = {
    {OV_ROM_QSTR(OV_QSTR_a), OV_ROM_PTR(&synthio_math_a_obj)},
    {OV_ROM_QSTR(OV_QSTR_b), OV_ROM_PTR(&synthio_math_b_obj)},
    {OV_ROM_QSTR(OV_QSTR_c), OV_ROM_PTR(&synthio_math_c_obj)},
    {OV_ROM_QSTR(OV_QSTR_operation), OV_ROM_PTR(&synthio_math_operation_obj)},
    {OV_ROM_QSTR(OV_QSTR_value), OV_ROM_PTR(&synthio_math_value_obj)},
};
static OV_DEFINE_CONST_DICT(synthio_math_locals, synthio_math_locals_table);

// The descriptor flag accompanies the property objects in the locals table.
OV_DEFINE_CONST_OBJ_TYPE(synthio_math_type, OV_QSTR_Math, OV_TYPEBIT_HAS_DESCRIPTORS, make_new, synthio_math_make_new,
                         print, synthio_math_print, locals_dict, (ov_obj_dict_t *)&synthio_math_locals);

// ---- MathOperation ---------------------------------------------------------------

static const tw_enum_obj_t op_SUM = TW_ENUM_MEMBER(synthio_math_operation_type, OP_SUM, OV_QSTR_SUM);
// Each member ties a number from synthio_math_operation_t to the name scripts see. That number is
// what ends up in a Math's operation field, so it must be one the tick function understands.
static const tw_enum_obj_t op_ADD_SUB = TW_ENUM_MEMBER(synthio_math_operation_type, OP_ADD_SUB, OV_QSTR_ADD_SUB);
static const tw_enum_obj_t op_PRODUCT = TW_ENUM_MEMBER(synthio_math_operation_type, OP_PRODUCT, OV_QSTR_PRODUCT);
static const tw_enum_obj_t op_MUL_DIV = TW_ENUM_MEMBER(synthio_math_operation_type, OP_MUL_DIV, OV_QSTR_MUL_DIV);
static const tw_enum_obj_t op_SCALE_OFFSET =
    TW_ENUM_MEMBER(synthio_math_operation_type, OP_SCALE_OFFSET, OV_QSTR_SCALE_OFFSET);
static const tw_enum_obj_t op_OFFSET_SCALE =
    TW_ENUM_MEMBER(synthio_math_operation_type, OP_OFFSET_SCALE, OV_QSTR_OFFSET_SCALE);
static const tw_enum_obj_t op_LERP = TW_ENUM_MEMBER(synthio_math_operation_type, OP_LERP, OV_QSTR_LERP);
static const tw_enum_obj_t op_CONSTRAINED_LERP =
    TW_ENUM_MEMBER(synthio_math_operation_type, OP_CONSTRAINED_LERP, OV_QSTR_CONSTRAINED_LERP);
static const tw_enum_obj_t op_DIV_ADD = TW_ENUM_MEMBER(synthio_math_operation_type, OP_DIV_ADD, OV_QSTR_DIV_ADD);
static const tw_enum_obj_t op_ADD_DIV = TW_ENUM_MEMBER(synthio_math_operation_type, OP_ADD_DIV, OV_QSTR_ADD_DIV);
static const tw_enum_obj_t op_MID = TW_ENUM_MEMBER(synthio_math_operation_type, OP_MID, OV_QSTR_MID);
static const tw_enum_obj_t op_MIN = TW_ENUM_MEMBER(synthio_math_operation_type, OP_MIN, OV_QSTR_MIN);
static const tw_enum_obj_t op_MAX = TW_ENUM_MEMBER(synthio_math_operation_type, OP_MAX, OV_QSTR_MAX);
static const tw_enum_obj_t op_ABS = TW_ENUM_MEMBER(synthio_math_operation_type, OP_ABS, OV_QSTR_ABS);

// A new operation needs its member object above and a row here under the same name.
static const ov_rom_map_elem_t math_operation_locals_table[] = {
    {OV_ROM_QSTR(OV_QSTR_SUM), OV_ROM_PTR(&op_SUM)},
    {OV_ROM_QSTR(OV_QSTR_ADD_SUB), OV_ROM_PTR(&op_ADD_SUB)},
    {OV_ROM_QSTR(OV_QSTR_PRODUCT), OV_ROM_PTR(&op_PRODUCT)},
    {OV_ROM_QSTR(OV_QSTR_MUL_DIV), OV_ROM_PTR(&op_MUL_DIV)},
    {OV_ROM_QSTR(OV_QSTR_SCALE_OFFSET), OV_ROM_PTR(&op_SCALE_OFFSET)},
    {OV_ROM_QSTR(OV_QSTR_OFFSET_SCALE), OV_ROM_PTR(&op_OFFSET_SCALE)},
    {OV_ROM_QSTR(OV_QSTR_LERP), OV_ROM_PTR(&op_LERP)},
    {OV_ROM_QSTR(OV_QSTR_CONSTRAINED_LERP), OV_ROM_PTR(&op_CONSTRAINED_LERP)},
    {OV_ROM_QSTR(OV_QSTR_DIV_ADD), OV_ROM_PTR(&op_DIV_ADD)},
    {OV_ROM_QSTR(OV_QSTR_ADD_DIV), OV_ROM_PTR(&op_ADD_DIV)},
    {OV_ROM_QSTR(OV_QSTR_MID), OV_ROM_PTR(&op_MID)},
    {OV_ROM_QSTR(OV_QSTR_MIN), OV_ROM_PTR(&op_MIN)},
    {OV_ROM_QSTR(OV_QSTR_MAX), OV_ROM_PTR(&op_MAX)},
    {OV_ROM_QSTR(OV_QSTR_ABS), OV_ROM_PTR(&op_ABS)},
};
static OV_DEFINE_CONST_DICT(math_operation_locals, math_operation_locals_table);

static void math_operation_print(const ov_print_t *print, ov_obj_t self, ov_print_kind_t) {
    tw_enum_print(print, OV_QSTR_synthio, self);
}

// A member called with (a, b=0, c=1) builds a Math of that operation.
static ov_obj_t math_operation_call(ov_obj_t self, size_t n_args, size_t n_kw, const ov_obj_t *all_args) {
    // There is no operation row, because the member being called supplies it. Names and defaults
    // for a, b and c match those of the Math constructor.
    static const ov_arg_t call_args[] = {
        {OV_QSTR_a, OV_ARG_REQUIRED | OV_ARG_OBJ, {}},
        {OV_QSTR_b, OV_ARG_OBJ, {.u_rom_obj = OV_ROM_INT(0)}},
        {OV_QSTR_c, OV_ARG_OBJ, {.u_rom_obj = OV_ROM_INT(1)}},
    };
    // Both 3s must equal the number of rows in call_args; a further row would need both raised.
    ov_arg_val_t args[3];
    ov_arg_parse_all_kw_array(n_args, n_kw, all_args, 3, call_args, args);
    // self is the member that was called. MathOperation.SUM(2, 3) arrives with self pointing at
    // op_SUM, so op is OP_SUM, c falls back to 1 and the result equals Math(MathOperation.SUM, 2,
    // 3).
    auto op = (synthio_math_operation_t)ov_obj_to_ptr<tw_enum_obj_t>(self)->value;
    return new_math(op, args[0].u_obj, args[1].u_obj, args[2].u_obj);
}

// The call slot belongs to this type's instances, which is what makes the members callable. With
// no make_new, scripts cannot create members of their own.
OV_DEFINE_CONST_OBJ_TYPE(synthio_math_operation_type, OV_QSTR_MathOperation, 0, print, math_operation_print, call,
                         math_operation_call, locals_dict, (ov_obj_dict_t *)&math_operation_locals);
