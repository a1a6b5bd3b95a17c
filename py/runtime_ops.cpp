// Unary and binary operator dispatch.
//
// Order of the binary rules: identity and equality, exception matching,
// the two-small-ints fast path, small int with a float, then the operand
// types' binary_op slots (in-place retried as plain, plain retried as
// reflected with the operands swapped), and the iteration fallback of `in`.
// Invariant: a slot answers OV_NO_OBJECT to decline, and an operator that
// everyone declines raises TypeError naming the operator's method and both
// operand types in source order; no fast path ever declines silently a case
// the slots could have answered.
#include <cmath>

#include "py/objexcept.h"
#include "py/objint.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/qstr.h"
#include "py/smallint.h"
#include "py/runtime.h"

// --- method names -----------------------------------------------------------------

const qstr_short_t ov_unary_op_method_name[OV_UNARY_OP_NUM_RUNTIME] = {
    [OV_UNARY_OP_POSITIVE] = OV_QSTR___pos__,
    [OV_UNARY_OP_NEGATIVE] = OV_QSTR___neg__,
    [OV_UNARY_OP_INVERT] = OV_QSTR___invert__,
    [OV_UNARY_OP_NOT] = OV_QSTRnull,
    [OV_UNARY_OP_BOOL] = OV_QSTR___bool__,
    [OV_UNARY_OP_LEN] = OV_QSTR___len__,
    [OV_UNARY_OP_HASH] = OV_QSTR___hash__,
    [OV_UNARY_OP_ABS] = OV_QSTR___abs__,
    [OV_UNARY_OP_INT_MAYBE] = OV_QSTR___int__,
    [OV_UNARY_OP_FLOAT_MAYBE] = OV_QSTR___float__,
    [OV_UNARY_OP_COMPLEX_MAYBE] = OV_QSTR___complex__,
    [OV_UNARY_OP_SIZEOF] = OV_QSTRnull,
};

// Indexed by the operator's value, so the entries follow the enum and the size relies on IS_NOT
// being its last member. A null name marks an operator with no method of its own; `in` is one
// because ov_binary_op rewrites it to CONTAINS before asking a slot.
const qstr_short_t ov_binary_op_method_name[OV_BINARY_OP_IS_NOT + 1] = {
    [OV_BINARY_OP_LESS] = OV_QSTR___lt__,
    [OV_BINARY_OP_MORE] = OV_QSTR___gt__,
    [OV_BINARY_OP_EQUAL] = OV_QSTR___eq__,
    [OV_BINARY_OP_LESS_EQUAL] = OV_QSTR___le__,
    [OV_BINARY_OP_MORE_EQUAL] = OV_QSTR___ge__,
    [OV_BINARY_OP_NOT_EQUAL] = OV_QSTR___ne__,
    [OV_BINARY_OP_IN] = OV_QSTRnull,
    [OV_BINARY_OP_IS] = OV_QSTRnull,
    [OV_BINARY_OP_EXCEPTION_MATCH] = OV_QSTRnull,
    [OV_BINARY_OP_INPLACE_OR] = OV_QSTR___ior__,
    [OV_BINARY_OP_INPLACE_XOR] = OV_QSTR___ixor__,
    [OV_BINARY_OP_INPLACE_AND] = OV_QSTR___iand__,
    [OV_BINARY_OP_INPLACE_LSHIFT] = OV_QSTR___ilshift__,
    [OV_BINARY_OP_INPLACE_RSHIFT] = OV_QSTR___irshift__,
    [OV_BINARY_OP_INPLACE_ADD] = OV_QSTR___iadd__,
    [OV_BINARY_OP_INPLACE_SUBTRACT] = OV_QSTR___isub__,
    [OV_BINARY_OP_INPLACE_MULTIPLY] = OV_QSTR___imul__,
    [OV_BINARY_OP_INPLACE_MAT_MULTIPLY] = OV_QSTR___imatmul__,
    [OV_BINARY_OP_INPLACE_FLOOR_DIVIDE] = OV_QSTR___ifloordiv__,
    [OV_BINARY_OP_INPLACE_TRUE_DIVIDE] = OV_QSTR___itruediv__,
    [OV_BINARY_OP_INPLACE_MODULO] = OV_QSTR___imod__,
    [OV_BINARY_OP_INPLACE_POWER] = OV_QSTR___ipow__,
    [OV_BINARY_OP_OR] = OV_QSTR___or__,
    [OV_BINARY_OP_XOR] = OV_QSTR___xor__,
    [OV_BINARY_OP_AND] = OV_QSTR___and__,
    [OV_BINARY_OP_LSHIFT] = OV_QSTR___lshift__,
    [OV_BINARY_OP_RSHIFT] = OV_QSTR___rshift__,
    [OV_BINARY_OP_ADD] = OV_QSTR___add__,
    [OV_BINARY_OP_SUBTRACT] = OV_QSTR___sub__,
    [OV_BINARY_OP_MULTIPLY] = OV_QSTR___mul__,
    [OV_BINARY_OP_MAT_MULTIPLY] = OV_QSTR___matmul__,
    [OV_BINARY_OP_FLOOR_DIVIDE] = OV_QSTR___floordiv__,
    [OV_BINARY_OP_TRUE_DIVIDE] = OV_QSTR___truediv__,
    [OV_BINARY_OP_MODULO] = OV_QSTR___mod__,
    [OV_BINARY_OP_POWER] = OV_QSTR___pow__,
    [OV_BINARY_OP_DIVMOD] = OV_QSTR___divmod__,
    [OV_BINARY_OP_CONTAINS] = OV_QSTR___contains__,
    [OV_BINARY_OP_REVERSE_OR] = OV_QSTR___ror__,
    [OV_BINARY_OP_REVERSE_XOR] = OV_QSTR___rxor__,
    [OV_BINARY_OP_REVERSE_AND] = OV_QSTR___rand__,
    [OV_BINARY_OP_REVERSE_LSHIFT] = OV_QSTR___rlshift__,
    [OV_BINARY_OP_REVERSE_RSHIFT] = OV_QSTR___rrshift__,
    [OV_BINARY_OP_REVERSE_ADD] = OV_QSTR___radd__,
    [OV_BINARY_OP_REVERSE_SUBTRACT] = OV_QSTR___rsub__,
    [OV_BINARY_OP_REVERSE_MULTIPLY] = OV_QSTR___rmul__,
    [OV_BINARY_OP_REVERSE_MAT_MULTIPLY] = OV_QSTR___rmatmul__,
    [OV_BINARY_OP_REVERSE_FLOOR_DIVIDE] = OV_QSTR___rfloordiv__,
    [OV_BINARY_OP_REVERSE_TRUE_DIVIDE] = OV_QSTR___rtruediv__,
    [OV_BINARY_OP_REVERSE_MODULO] = OV_QSTR___rmod__,
    [OV_BINARY_OP_REVERSE_POWER] = OV_QSTR___rpow__,
    [OV_BINARY_OP_NOT_IN] = OV_QSTRnull,
    [OV_BINARY_OP_IS_NOT] = OV_QSTRnull,
};

// The name an error message shows for an operator: its method, or the
// nearest spelling for the few operators that have none.
static qstr unary_op_display_name(ov_unary_op_t op) {
    // SIZEOF has a null entry in the table, so its name is supplied here. The index below stays in
    // bounds because ov_unary_op turns away larger operator values first.
    if (op == OV_UNARY_OP_SIZEOF) {
        return OV_QSTR___sizeof__;
    }
    return ov_unary_op_method_name[op];
}

// --- promotion hook ---------------------------------------------------------------------

// Redo the operation on big integers; the result is demoted again if it fits.
ov_obj_t ov_small_int_binary_op_promote(ov_binary_op_t op, ov_int_t lhs, ov_int_t rhs) {
    // Calls the integer type's operation directly. Going back through ov_binary_op would meet two
    // small ints again, take the fast path, overflow and promote without end. Both operands must
    // lie in the small range, since they are boxed as small ints here.
    return ov_obj_int_binary_op(op, ov_obj_new_small_int(lhs), ov_obj_new_small_int(rhs));
}

// --- unary -------------------------------------------------------------------------------

static ov_obj_t small_int_unary_op(ov_unary_op_t op, ov_obj_t arg) {
    ov_int_t v = ov_obj_small_int_value(arg);
    switch (op) {
        case OV_UNARY_OP_POSITIVE:
        case OV_UNARY_OP_HASH:
        case OV_UNARY_OP_INT_MAYBE: return arg;
        case OV_UNARY_OP_BOOL: return ov_obj_new_bool(v != 0);
        case OV_UNARY_OP_NEGATIVE:
            // The range has one more negative value than positive ones: -(-2^30) is 2^30, one past
            // the largest small int. The negation is written as 0 - v because the promotion hook
            // takes a binary operator.
            if (v == OV_SMALL_INT_MIN) {
                return ov_small_int_binary_op_promote(OV_BINARY_OP_SUBTRACT, 0, v);
            }
            return ov_obj_new_small_int(-v);
        // No range check is needed: ~v is -v - 1, which maps the range onto itself, so -2^30
        // becomes 2^30 - 1.
        case OV_UNARY_OP_INVERT: return ov_obj_new_small_int(~v);
        case OV_UNARY_OP_ABS:
            if (v == OV_SMALL_INT_MIN) {
                return ov_small_int_binary_op_promote(OV_BINARY_OP_SUBTRACT, 0, v);
            }
            return ov_obj_new_small_int(v < 0 ? -v : v);
        default: return OV_NO_OBJECT; // the int type's slot answers the rest
    }
}

// Answers `not` by truth value, then tries the small-int and string-hash shortcuts, then the
// type's unary_op slot, and last a default for each operator. OV_NO_OBJECT can come back to the
// caller for the three MAYBE conversions, so callers of those must test for it.
ov_obj_t ov_unary_op(ov_unary_op_t op, ov_obj_t arg) {
    if (op == OV_UNARY_OP_NOT) {
        return ov_obj_new_bool(!ov_obj_is_true(arg));
    }
    // Must come before the slot call and the name table, which is indexed by op. The unsigned cast
    // makes a negative value fail the same test.
    if ((unsigned)op >= OV_UNARY_OP_NUM_RUNTIME) {
        ov_raise_msg_varg(&ov_type_TypeError, "unsupported type for %q: '%s'", (qstr)OV_QSTRnull,
                          ov_obj_get_type_str(arg));
    }
    if (ov_obj_is_small_int(arg)) {
        ov_obj_t r = small_int_unary_op(op, arg);
        if (r != OV_NO_OBJECT) {
            return r;
        }
    } else if (op == OV_UNARY_OP_HASH && ov_obj_is_str_or_bytes(arg)) {
        return ov_obj_new_small_int((ov_int_t)ov_obj_str_get_hash(arg));
    }
    const ov_obj_type_t *type = ov_obj_get_type(arg);
    if (OV_OBJ_TYPE_HAS_SLOT(type, unary_op)) {
        ov_obj_t r = OV_OBJ_TYPE_GET_SLOT(type, unary_op)(op, arg);
        if (r != OV_NO_OBJECT) {
            return r;
        }
    }
    // Reached when the type has no slot or its slot declined. A type that must not be hashable has
    // to raise from its slot: declining HASH gives the object a hash made from its address.
    switch (op) {
        case OV_UNARY_OP_HASH:
            // Heap and flash are mapped below 2^30: an address is a small int.
            return ov_obj_new_small_int((ov_int_t)(arg & 0x3FFFFFFF));
        // An object whose type has no opinion is true. Its length is not consulted here, so a
        // container has to answer BOOL in its own slot to be false when empty.
        case OV_UNARY_OP_BOOL: return ov_const_true;
        case OV_UNARY_OP_INT_MAYBE:
        case OV_UNARY_OP_FLOAT_MAYBE:
        case OV_UNARY_OP_COMPLEX_MAYBE: return OV_NO_OBJECT; // the caller falls back
        default:
            ov_raise_msg_varg(&ov_type_TypeError, "unsupported type for %q: '%s'", unary_op_display_name(op),
                              ov_obj_get_type_str(arg));
    }
}

// --- binary: two small ints -------------------------------------------------------------

static inline bool is_inplace_op(ov_binary_op_t op) {
    // The range tests here and below, and the two offset conversions, depend on the enum keeping
    // each family contiguous.
    return op >= OV_BINARY_OP_INPLACE_OR && op <= OV_BINARY_OP_INPLACE_POWER;
}
static inline bool is_plain_arith_op(ov_binary_op_t op) { return op >= OV_BINARY_OP_OR && op <= OV_BINARY_OP_POWER; }
static inline ov_binary_op_t plain_of_inplace(ov_binary_op_t op) {
    // Works because the in-place, plain and reflected families list their operators in the same
    // order: INPLACE_ADD is as far from INPLACE_OR as ADD is from OR. A new operator needs the
    // same position in all three families.
    return (ov_binary_op_t)(op + (OV_BINARY_OP_OR - OV_BINARY_OP_INPLACE_OR));
}
static inline ov_binary_op_t reverse_of_plain(ov_binary_op_t op) {
    return (ov_binary_op_t)(op + (OV_BINARY_OP_REVERSE_OR - OV_BINARY_OP_OR));
}

// a < b is b > a, a <= b is b >= a, and the other way round.
static inline ov_binary_op_t mirrored_comparison(ov_binary_op_t op) {
    // Valid for the four ordering operators alone; the default branch stands for >=.
    switch (op) {
        case OV_BINARY_OP_LESS: return OV_BINARY_OP_MORE;
        case OV_BINARY_OP_MORE: return OV_BINARY_OP_LESS;
        case OV_BINARY_OP_LESS_EQUAL: return OV_BINARY_OP_MORE_EQUAL;
        default: return OV_BINARY_OP_LESS_EQUAL;
    }
}

// r is computed in 64 bits from operands of at most 2^30 in magnitude, so even a product (up to
// 2^60) is exact when it is tested. Promotion gets the original operands and redoes the work:
// (2^30 - 1) + 1 does not fit and goes that way.
static inline ov_obj_t small_or_promote(int64_t r, ov_binary_op_t op, ov_int_t a, ov_int_t b) {
    if (ov_small_int_fits(r)) {
        return ov_obj_new_small_int((ov_int_t)r);
    }
    return ov_small_int_binary_op_promote(op, a, b);
}

// a ** b for b >= 0 by squaring from the lowest bit; any step that leaves
// the small range goes to the big-integer path.
static ov_obj_t small_int_power(ov_int_t a, ov_int_t b) {
    // For 3 ** 5, e is binary 101: result becomes 3, base goes 9 then 81, and the last bit gives 3
    // * 81 = 243. With b equal to 0 the loop does not run and the answer is 1, also for 0 ** 0.
    int64_t result = 1;
    int64_t base = a;
    ov_int_t e = b;
    while (e != 0) {
        if (e & 1) {
            result *= base;
            if (!ov_small_int_fits(result)) {
                return ov_small_int_binary_op_promote(OV_BINARY_OP_POWER, a, b);
            }
        }
        e >>= 1;
        // Leaves before a squaring nobody would use. Without this, 40000 ** 1 would square 40000
        // to 1600000000, find it outside the small range and take the big-integer path for
        // nothing.
        if (e == 0) {
            break;
        }
        // base was within the small range, so its square fits in 64 bits. Since e is not zero yet,
        // this base will still be multiplied into the result, which is why an oversized one ends
        // the fast path.
        base *= base;
        if (!ov_small_int_fits(base)) {
            return ov_small_int_binary_op_promote(OV_BINARY_OP_POWER, a, b);
        }
    }
    return ov_obj_new_small_int((ov_int_t)result);
}

// OV_NO_OBJECT for operators two ints do not have (matrix multiplication),
// so that the general path reports them.
static ov_obj_t small_int_binary_op(ov_binary_op_t op, ov_obj_t lhs, ov_obj_t rhs) {
    ov_int_t a = ov_obj_small_int_value(lhs);
    ov_int_t b = ov_obj_small_int_value(rhs);
    // Ints are immutable, so a += b is computed as a + b. Converting first lets both forms share
    // the cases below and hands promotion the plain operator.
    if (is_inplace_op(op)) {
        op = plain_of_inplace(op);
    }
    switch (op) {
        case OV_BINARY_OP_LESS: return ov_obj_new_bool(a < b);
        case OV_BINARY_OP_MORE: return ov_obj_new_bool(a > b);
        case OV_BINARY_OP_LESS_EQUAL: return ov_obj_new_bool(a <= b);
        case OV_BINARY_OP_MORE_EQUAL: return ov_obj_new_bool(a >= b);
        // Bitwise operations on two in-range values stay in range, as the bits above the small
        // width are copies of the sign in both operands and so in the result.
        case OV_BINARY_OP_OR: return ov_obj_new_small_int(a | b);
        case OV_BINARY_OP_XOR: return ov_obj_new_small_int(a ^ b);
        case OV_BINARY_OP_AND: return ov_obj_new_small_int(a & b);
        case OV_BINARY_OP_LSHIFT:
            if (b < 0) {
                ov_raise_ValueError("negative shift count");
            }
            if (ov_small_int_lshift_fits(a, b)) {
                return ov_obj_new_small_int(ov_small_int_lshift(a, b));
            }
            return ov_small_int_binary_op_promote(op, a, b);
        case OV_BINARY_OP_RSHIFT:
            if (b < 0) {
                ov_raise_ValueError("negative shift count");
            }
            // A right shift moves the value towards 0 or -1, so it cannot leave the small range
            // and needs no promotion.
            return ov_obj_new_small_int(ov_small_int_rshift(a, b));
        case OV_BINARY_OP_ADD: return small_or_promote((int64_t)a + b, op, a, b);
        case OV_BINARY_OP_SUBTRACT: return small_or_promote((int64_t)a - b, op, a, b);
        case OV_BINARY_OP_MULTIPLY: return small_or_promote((int64_t)a * b, op, a, b);
        case OV_BINARY_OP_FLOOR_DIVIDE:
        case OV_BINARY_OP_MODULO:
        case OV_BINARY_OP_DIVMOD: {
            // One test covers all three operators, and it has to precede both the quotient and the
            // remainder helper.
            if (b == 0) {
                ov_raise_ZeroDivisionError();
            }
            // A remainder is smaller in magnitude than the divisor, so it fits without a check.
            // Rounding is towards minus infinity: divmod(-7, 3) is (-3, 2), as -3 * 3 + 2 = -7.
            if (op == OV_BINARY_OP_MODULO) {
                return ov_obj_new_small_int(ov_small_int_floor_mod(a, b));
            }
            // Only the quotient can leave the range (-2^30 // -1).
            ov_obj_t q = small_or_promote(ov_small_int_floor_div(a, b), OV_BINARY_OP_FLOOR_DIVIDE, a, b);
            if (op == OV_BINARY_OP_FLOOR_DIVIDE) {
                return q;
            }
            ov_obj_t pair[2] = {q, ov_obj_new_small_int(ov_small_int_floor_mod(a, b))};
            return ov_obj_new_tuple(2, pair);
        }
        case OV_BINARY_OP_TRUE_DIVIDE:
            if (b == 0) {
                ov_raise_ZeroDivisionError();
            }
            // The result is a float even when the division is exact: 6 / 3 gives 2.0.
            return ov_obj_new_float((ov_float_t)a / (ov_float_t)b);
        case OV_BINARY_OP_POWER:
            // A negative exponent generally gives a fraction, as 2 ** -1 is 0.5, so it is left to
            // the float code. This also keeps the loop in small_int_power to exponents of zero or
            // more.
            if (b < 0) {
                return ov_obj_float_binary_op(op, (ov_float_t)a, rhs);
            }
            return small_int_power(a, b);
        default: return OV_NO_OBJECT;
    }
}

// --- binary: the general path ------------------------------------------------------------

static ov_obj_t try_slot(ov_binary_op_t op, ov_obj_t lhs, ov_obj_t rhs) {
    // Asks the type of the first operand alone, so the caller swaps the operands to consult the
    // other side. A missing slot and a slot that declines look the same to the caller.
    const ov_obj_type_t *type = ov_obj_get_type(lhs);
    if (!OV_OBJ_TYPE_HAS_SLOT(type, binary_op)) {
        return OV_NO_OBJECT;
    }
    return OV_OBJ_TYPE_GET_SLOT(type, binary_op)(op, lhs, rhs);
}

// `in` by walking the container (a type without a contains answer).
static ov_obj_t contains_by_iteration(ov_obj_t container, ov_obj_t item) {
    // Stops at the first equal item, so a one-shot iterator is left advanced just past the match,
    // and an endless one without a match does not return. A container that cannot be iterated
    // makes ov_getiter raise TypeError; that is how `1 in 5` fails.
    ov_obj_iter_buf_t iter_buf;
    ov_obj_t iter = ov_getiter(container, &iter_buf);
    ov_obj_t next;
    while ((next = ov_iternext(iter)) != OV_ITER_DONE) {
        if (ov_obj_equal(next, item)) {
            return ov_const_true;
        }
    }
    return ov_const_false;
}

// A class of exceptions, or a tuple of only such classes.
static bool is_exception_class_or_tuple(ov_obj_t o) {
    // An empty tuple passes. The test does not descend into nested tuples: an inner tuple is not
    // an exception class, so it makes the whole check fail.
    if (ov_obj_is_type(o, &ov_type_tuple)) {
        size_t len;
        ov_obj_t *items;
        ov_obj_tuple_get(o, &len, &items);
        for (size_t i = 0; i < len; ++i) {
            if (!ov_obj_is_exception_type(items[i])) {
                return false;
            }
        }
        return true;
    }
    return ov_obj_is_exception_type(o);
}

// By this point op may have been rewritten: a failed a += b is reported under __add__, because the
// in-place form was already retried as the plain one.
[[noreturn]] static void raise_unsupported_types(ov_binary_op_t op, ov_obj_t lhs, ov_obj_t rhs) {
    qstr name = (unsigned)op <= OV_BINARY_OP_IS_NOT ? ov_binary_op_method_name[op] : (qstr)OV_QSTRnull;
    ov_raise_msg_varg(&ov_type_TypeError, "unsupported types for %q: '%q', '%q'", name,
                      (qstr)ov_obj_get_type(lhs)->name, (qstr)ov_obj_get_type(rhs)->name);
}

ov_obj_t ov_binary_op(ov_binary_op_t op, ov_obj_t lhs, ov_obj_t rhs) {
    // Equality returns before the slot rounds below, so operands that cannot be compared do not
    // end in the unsupported-types error.
    if (op == OV_BINARY_OP_EQUAL || op == OV_BINARY_OP_NOT_EQUAL) {
        return ov_obj_equal_not_equal(op, lhs, rhs);
    }
    if (op == OV_BINARY_OP_IS) {
        return ov_obj_new_bool(lhs == rhs);
    }
    if (op == OV_BINARY_OP_EXCEPTION_MATCH) {
        // Checked before matching, so a bad except clause raises TypeError whether or not the
        // exception would have matched.
        if (!is_exception_class_or_tuple(rhs)) {
            ov_raise_TypeError("catching classes that do not inherit from BaseException is not allowed");
        }
        return ov_obj_new_bool(ov_obj_exception_match(lhs, rhs));
    }

    // These shortcuts need a small int on the left. A float on the left, or a small int with any
    // other type, is handled by the slots below.
    if (ov_obj_is_small_int(lhs)) {
        if (ov_obj_is_small_int(rhs)) {
            ov_obj_t r = small_int_binary_op(op, lhs, rhs);
            if (r != OV_NO_OBJECT) {
                return r;
            }
        } else if (ov_obj_is_float(rhs)) {
            // The two equality operators have already returned, so this covers the four orderings.
            // The int is compared without being converted first, since conversion can round: in a
            // 32-bit float 16777217 becomes 16777216 and would no longer compare as greater.
            if (op <= OV_BINARY_OP_NOT_EQUAL) {
                return ov_obj_compare_result(op, ov_obj_int_cmp_float(lhs, ov_obj_float_value(rhs)));
            }
            ov_obj_t r = ov_obj_float_binary_op(op, (ov_float_t)ov_obj_small_int_value(lhs), rhs);
            if (r != OV_NO_OBJECT) {
                return r;
            }
        }
    }

    // Keep the operands in source order for the message.
    ov_obj_t src_lhs = lhs;
    ov_obj_t src_rhs = rhs;
    // `x in c` is a question for c, so the container moves to the left, where try_slot looks.
    // src_lhs and src_rhs keep the written order.
    if (op == OV_BINARY_OP_IN) {
        op = OV_BINARY_OP_CONTAINS;
        lhs = src_rhs;
        rhs = src_lhs;
    }
    ov_obj_t r = try_slot(op, lhs, rhs);
    if (r != OV_NO_OBJECT) {
        return r;
    }
    // EQUAL lies inside this enum range, so it is excluded by name; mirrored_comparison has no
    // case for it.
    if (op >= OV_BINARY_OP_LESS && op <= OV_BINARY_OP_MORE_EQUAL && op != OV_BINARY_OP_EQUAL) {
        // The mirrored comparison of the right operand: a < b asks b > a.
        r = try_slot(mirrored_comparison(op), rhs, lhs);
        if (r != OV_NO_OBJECT) {
            return r;
        }
    }
    // op stays rewritten after this, which lets the next step try the reflected form too. For a +=
    // b the order is __iadd__ on a, __add__ on a, then __radd__ on b.
    if (is_inplace_op(op)) {
        op = plain_of_inplace(op);
        r = try_slot(op, lhs, rhs);
        if (r != OV_NO_OBJECT) {
            return r;
        }
    }
    // For 2 - obj this asks obj for __rsub__ with 2. It is tried even when both operands have the
    // same type. DIVMOD lies past POWER in the enum, so it gets no reflected attempt.
    if (is_plain_arith_op(op)) {
        r = try_slot(reverse_of_plain(op), rhs, lhs);
        if (r != OV_NO_OBJECT) {
            return r;
        }
    }
    // Comes after the slot has declined, so a type with its own containment test is not walked
    // item by item.
    if (op == OV_BINARY_OP_CONTAINS) {
        return contains_by_iteration(lhs, rhs);
    }
    raise_unsupported_types(op, src_lhs, src_rhs);
}
