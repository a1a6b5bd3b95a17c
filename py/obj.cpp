// The generic object operations every other layer calls: type of a value,
// printing, truth, equality, hashing, conversions to machine numbers,
// length, subscription, index normalisation, iteration by index, identity
// and the buffer-protocol entry.
//
// Invariant: these functions decide from the value word first (small ints,
// interned strings, immediates and floats never reach a type slot unless
// the rule says so), and ask a type's slots only through the slot indices.
#include "py/obj.h"

#include "py/gc.h"
#include "py/objcomplex.h"
#include "py/objint.h"
#include "py/objstr.h"
#include "py/objtype.h"
#include "py/print.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "py/state.h"

// Bits 3-4 of a word with (w & 0xFF800007) == 6: an interned string has bit
// 3 clear (index 0 or 2), None is 0x0E (index 1), False 0x1E and True 0x3E (3).
static const ov_obj_type_t *const immediate_types[4] = {&ov_type_str, &ov_type_NoneType, &ov_type_str, &ov_type_bool};

// Tests run from cheapest to most specific, and their order matters: once bit 0 and the pointer
// pattern are excluded, the word ends in binary 10 and can only be a string, an immediate or a
// float. The argument must be a real value, because OV_NO_OBJECT and OV_MARKER_OBJECT also end in
// 00 and would be dereferenced as pointers.
const ov_obj_type_t *ov_obj_get_type(ov_const_obj_t o) {
    if (ov_obj_is_small_int(o)) {
        return &ov_type_int;
    }
    if (ov_obj_is_obj(o)) {
        return ((const ov_obj_base_t *)o)->type;
    }
    // The mask leaves out bit 3, so one test catches both interned strings and immediates. True is
    // 0x3E: shifted right by 3 it is 7, and 7 & 3 = 3 selects bool. The string with id 1 is 0x16,
    // which gives 2 and selects str.
    if ((o & 0xFF800007) == 6) {
        return immediate_types[(o >> 3) & 3];
    }
    return &ov_type_float;
}

const char *ov_obj_get_type_str(ov_const_obj_t o) { return qstr_str(ov_obj_get_type(o)->name); }

// --- printing --------------------------------------------------------------------

void ov_obj_print_helper(const ov_print_t *print, ov_obj_t o, ov_print_kind_t kind) {
    // A print slot may come back here for nested values, so the stack depth is checked on entry.
    ov_cstack_check();
    // Pending background work and keyboard interrupts join here once the
    // supervisor's callback queue exists.
    if (o == OV_NO_OBJECT) {
        // This has to come before the type lookup, which would read a type word through address 0.
        ov_print_str(print, "(nil)");
        return;
    }
    const ov_obj_type_t *type = ov_obj_get_type(o);
    // The mask removes PRINT_EXC_SUBCLASS before the comparison, so 0x83 still counts as
    // PRINT_JSON. The slot below receives the kind unmasked.
    if ((kind & 0x7F) == PRINT_JSON && !(type->flags & OV_TYPEBIT_JSON_PRINTABLE)) {
        ov_raise_msg_varg(&ov_type_TypeError, "can't convert %q to %q", (qstr)type->name, (qstr)OV_QSTR_json);
    }
    if (OV_OBJ_TYPE_HAS_SLOT(type, print)) {
        OV_OBJ_TYPE_GET_SLOT(type, print)(print, o, kind);
    } else {
        ov_printf(print, "<%q>", (qstr)type->name);
    }
}

void ov_obj_print(ov_obj_t o, ov_print_kind_t kind) { ov_obj_print_helper(&ov_plat_print, o, kind); }

// --- truth and callability ----------------------------------------------------------

bool ov_obj_is_true(ov_obj_t o) {
    // The three immediates are settled by their words alone; everything else goes through small
    // int value, then the type's BOOL answer, then its length.
    if (o == ov_const_false || o == ov_const_none) {
        return false;
    }
    if (o == ov_const_true) {
        return true;
    }
    if (ov_obj_is_small_int(o)) {
        return ov_obj_small_int_value(o) != 0;
    }
    const ov_obj_type_t *type = ov_obj_get_type(o);
    if (OV_OBJ_TYPE_HAS_SLOT(type, unary_op)) {
        ov_obj_t r = OV_OBJ_TYPE_GET_SLOT(type, unary_op)(OV_UNARY_OP_BOOL, o);
        // OV_NO_OBJECT means the type has no opinion on truth, and the length decides instead.
        // With any other answer, only the True word counts as true.
        if (r != OV_NO_OBJECT) {
            return r == ov_const_true;
        }
    }
    ov_obj_t len = ov_obj_len_maybe(o);
    if (len != OV_NO_OBJECT) {
        // Words are compared without decoding: a length of 0 is the small int word 1. A value with
        // neither a BOOL answer nor a length is true.
        return len != ov_obj_new_small_int(0);
    }
    return true;
}

bool ov_obj_is_callable(ov_obj_t o) {
    const ov_obj_type_t *type = ov_obj_get_type(o);
    if (!OV_OBJ_TYPE_HAS_SLOT(type, call)) {
        return false;
    }
    // Every run-time class has a call slot; its instances are callable only
    // when the class defines __call__.
    return !(type->flags & OV_TYPEBIT_USER_CLASS) || ov_obj_instance_is_callable(o);
}

// --- equality -------------------------------------------------------------------------

ov_obj_t ov_obj_equal_not_equal(ov_binary_op_t op, ov_obj_t a, ov_obj_t b) {
    // Both outcomes are chosen once for the operator, so the shortcuts below serve == and !=
    // alike.
    const ov_obj_t when_equal = op == OV_BINARY_OP_EQUAL ? ov_const_true : ov_const_false;
    const ov_obj_t when_unequal = op == OV_BINARY_OP_EQUAL ? ov_const_false : ov_const_true;

    // The same word normally proves equality, but a type flagged OV_TYPEBIT_EQ_NOT_IDENTITY must
    // still be asked through its slot. Small ints are tested first to skip the type lookup.
    if (a == b && (ov_obj_is_small_int(a) || !(ov_obj_get_type(a)->flags & OV_TYPEBIT_EQ_NOT_IDENTITY))) {
        return when_equal;
    }
    if (ov_obj_is_str(a)) {
        // Two strings are settled here by ov_obj_str_equal, since different words do not prove
        // different strings.
        if (ov_obj_is_str(b)) {
            return ov_obj_str_equal(a, b) ? when_equal : when_unequal;
        }
        ov_obj_t t = a; // let the other operand answer first
        a = b;
        b = t;
    } else if (ov_obj_is_small_int(a)) {
        if (ov_obj_is_small_int(b)) {
            return when_unequal; // different words, different ints
        }
        // A small int against another kind also swaps, so the other operand's type is asked first
        // and int only on the second pass.
        ov_obj_t t = a;
        a = b;
        b = t;
    }
    ov_cstack_check(); // containers compare their items through here
    // Each pass asks the type of the current left operand, then swaps, so both types get a chance
    // to answer. A type without OV_TYPEBIT_EQ_ANY_TYPE is asked only when both operands have
    // exactly that type.
    for (int pass = 0; pass < 2; ++pass) {
        const ov_obj_type_t *type = ov_obj_get_type(a);
        if (OV_OBJ_TYPE_HAS_SLOT(type, binary_op) &&
            ((type->flags & OV_TYPEBIT_EQ_ANY_TYPE) || ov_obj_get_type(b) == type)) {
            ov_binary_op_fun_t fun = OV_OBJ_TYPE_GET_SLOT(type, binary_op);
            // Only a type that declares its own != is asked for it. If it declines, or has no such
            // flag, the answer is derived by inverting its == result.
            if (op == OV_BINARY_OP_NOT_EQUAL && (type->flags & OV_TYPEBIT_OWN_NOT_EQUAL)) {
                ov_obj_t r = fun(OV_BINARY_OP_NOT_EQUAL, a, b);
                if (r != OV_NO_OBJECT) {
                    return r;
                }
            }
            ov_obj_t r = fun(OV_BINARY_OP_EQUAL, a, b);
            if (r != OV_NO_OBJECT) {
                if (op == OV_BINARY_OP_EQUAL) {
                    // For == the slot's result is passed on as it is, while the != path reduces it
                    // to a boolean.
                    return r;
                }
                return ov_obj_is_true(r) ? ov_const_false : ov_const_true;
            }
        }
        ov_obj_t t = a;
        a = b;
        b = t;
    }
    // Neither type answered, so identity decides. Equal words can still arrive here when their
    // type carries OV_TYPEBIT_EQ_NOT_IDENTITY.
    return a == b ? when_equal : when_unequal;
}

bool ov_obj_equal(ov_obj_t a, ov_obj_t b) { return ov_obj_equal_not_equal(OV_BINARY_OP_EQUAL, a, b) == ov_const_true; }

// --- hashing ---------------------------------------------------------------------------

void ov_raise_unhashable(ov_obj_t o) {
    ov_raise_msg_varg(&ov_type_TypeError, "unhashable type: '%s'", ov_obj_get_type_str(o));
}

// A type that does not answer for hash hashes by identity; unhashable
// types (set, list, dict) raise from their own unary_op.
ov_obj_t ov_obj_hash(ov_obj_t o) {
    if (ov_obj_is_small_int(o)) {
        // A small int is its own hash; a heap int gets its hash from its type's slot below.
        return o;
    }
    if (ov_obj_is_str_or_bytes(o)) {
        return ov_obj_new_small_int((ov_int_t)ov_obj_str_get_hash(o));
    }
    const ov_obj_type_t *type = ov_obj_get_type(o);
    if (OV_OBJ_TYPE_HAS_SLOT(type, unary_op)) {
        ov_cstack_check(); // tuples and frozensets hash their items through here
        ov_obj_t h = OV_OBJ_TYPE_GET_SLOT(type, unary_op)(OV_UNARY_OP_HASH, o);
        if (h != OV_NO_OBJECT) {
            return h;
        }
    }
    // The mask keeps 30 bits, at most 1073741823, which is exactly OV_SMALL_INT_MAX, so the result
    // always fits a small int and is never negative.
    return ov_obj_new_small_int((ov_int_t)(o & 0x3FFFFFFF));
}

// --- conversions --------------------------------------------------------------------------

bool ov_obj_get_int_maybe(ov_const_obj_t o, ov_int_t *out) {
    // Returns false when the value has no integer reading and then leaves *out unwritten. It can
    // still raise, since an int too large for a machine word ends in an error and not in false.
    if (o == ov_const_false) {
        *out = 0;
        return true;
    }
    if (o == ov_const_true) {
        *out = 1;
        return true;
    }
    if (ov_obj_is_small_int(o)) {
        *out = ov_obj_small_int_value(o);
        return true;
    }
    if (ov_obj_is_type(o, &ov_type_int)) {
        *out = ov_obj_int_get_checked(o); // OverflowError beyond a machine word
        return true;
    }
    const ov_obj_type_t *type = ov_obj_get_type(o);
    // Floats are refused before their slot is asked, so a caller wanting an integer never gets a
    // silently truncated one.
    if (!OV_OBJ_TYPE_HAS_SLOT(type, unary_op) || ov_obj_is_float(o)) {
        return false;
    }
    ov_obj_t r = OV_OBJ_TYPE_GET_SLOT(type, unary_op)(OV_UNARY_OP_INT_MAYBE, o);
    // The slot may answer with a heap int or a small int, and each needs its own decoding. An
    // answer of any other kind counts as no conversion.
    if (r != OV_NO_OBJECT && ov_obj_is_type(r, &ov_type_int)) {
        *out = ov_obj_int_get_checked(r);
        return true;
    }
    if (r == OV_NO_OBJECT || !ov_obj_is_small_int(r)) {
        return false;
    }
    *out = ov_obj_small_int_value(r);
    return true;
}

ov_int_t ov_obj_get_int(ov_const_obj_t o) {
    ov_int_t v;
    if (!ov_obj_get_int_maybe(o, &v)) {
        ov_raise_TypeError_int_conversion(o);
    }
    return v;
}

// Differs from ov_obj_get_int only for heap ints, which wrap instead of raising: 0x100000005 gives
// 5.
ov_int_t ov_obj_get_int_truncated(ov_const_obj_t o) {
    if (ov_obj_is_type(o, &ov_type_int)) {
        return ov_obj_int_get_truncated(o); // the low 32 bits
    }
    return ov_obj_get_int(o);
}

bool ov_obj_get_float_maybe(ov_obj_t o, ov_float_t *out) {
    if (o == ov_const_false) {
        *out = 0.0f;
        return true;
    }
    if (o == ov_const_true) {
        *out = 1.0f;
        return true;
    }
    // Single precision holds 24 significant bits, so larger small ints may round: 16777217 becomes
    // 16777216.
    if (ov_obj_is_small_int(o)) {
        *out = (ov_float_t)ov_obj_small_int_value(o);
        return true;
    }
    if (ov_obj_is_float(o)) {
        *out = ov_obj_float_value(o);
        return true;
    }
    const ov_obj_type_t *type = ov_obj_get_type(o);
    if (!OV_OBJ_TYPE_HAS_SLOT(type, unary_op)) {
        return false;
    }
    // Heap ints and other objects convert through their slot, and only an inline float is accepted
    // as its answer.
    ov_obj_t r = OV_OBJ_TYPE_GET_SLOT(type, unary_op)(OV_UNARY_OP_FLOAT_MAYBE, o);
    if (r == OV_NO_OBJECT || !ov_obj_is_float(r)) {
        return false;
    }
    *out = ov_obj_float_value(r);
    return true;
}

ov_float_t ov_obj_get_float(ov_obj_t o) {
    ov_float_t f;
    if (!ov_obj_get_float_maybe(o, &f)) {
        ov_raise_msg_varg(&ov_type_TypeError, "can't convert %s to float", ov_obj_get_type_str(o));
    }
    return f;
}

bool ov_obj_get_complex_maybe(ov_obj_t o, ov_float_t *real, ov_float_t *imag) {
    // Only heap objects can be complex or supply a complex conversion; small ints, strings,
    // immediates and floats go straight to the float path.
    if (ov_obj_is_obj(o)) {
        const ov_obj_type_t *type = ov_obj_get_type(o);
        if (type == &ov_type_complex) {
            ov_obj_complex_get(o, real, imag);
            return true;
        }
        // __complex__ before __float__, so a class with both keeps its imaginary part
        if (OV_OBJ_TYPE_HAS_SLOT(type, unary_op)) {
            ov_obj_t r = OV_OBJ_TYPE_GET_SLOT(type, unary_op)(OV_UNARY_OP_COMPLEX_MAYBE, o);
            if (r != OV_NO_OBJECT) {
                // An answer of the wrong type raises here and does not fall back to the float
                // conversion.
                if (!ov_obj_is_type(r, &ov_type_complex)) {
                    ov_raise_msg_varg(&ov_type_TypeError, "__complex__ returned non-complex (type %s)",
                                      ov_obj_get_type_str(r));
                }
                ov_obj_complex_get(r, real, imag);
                return true;
            }
        }
    }
    // The real part is written directly by the float conversion; on failure neither output is
    // touched.
    if (ov_obj_get_float_maybe(o, real)) {
        *imag = 0.0f;
        return true;
    }
    return false;
}

void ov_obj_get_complex(ov_obj_t o, ov_float_t *real, ov_float_t *imag) {
    if (!ov_obj_get_complex_maybe(o, real, imag)) {
        ov_raise_msg_varg(&ov_type_TypeError, "can't convert %s to complex", ov_obj_get_type_str(o));
    }
}

// --- sequences --------------------------------------------------------------------------------

size_t ov_get_index(const ov_obj_type_t *type, size_t len, ov_obj_t index, bool is_slice) {
    // Turns a Python index into an offset. With len 5, index -2 gives 3 in both modes. As a slice
    // bound, -7 becomes -2 and is clamped to 0, and 9 is clamped to 5; as a plain index both raise
    // IndexError.
    ov_int_t i;
    if (ov_obj_is_small_int(index)) {
        i = ov_obj_small_int_value(index);
    } else if (!ov_obj_get_int_maybe(index, &i)) {
        ov_raise_msg_varg(&ov_type_TypeError, "%q indices must be integers, not %s", (qstr)type->name,
                          ov_obj_get_type_str(index));
    }
    // The length is added once only, so an index that is still negative afterwards lies before the
    // start.
    if (i < 0) {
        i += (ov_int_t)len;
    }
    if (is_slice) {
        if (i < 0) {
            i = 0;
        } else if ((size_t)i > len) {
            // A slice bound may equal len, one past the last item, which a plain index may not.
            i = (ov_int_t)len;
        }
    } else if (i < 0 || (size_t)i >= len) {
        ov_raise_msg_varg(&ov_type_IndexError, "%q out of range", (qstr)OV_QSTR_index);
    }
    return (size_t)i;
}

ov_obj_t ov_obj_len_maybe(ov_obj_t o) {
    // bytes objects keep their length in the object, so it is read without a slot call.
    if (ov_obj_is_type(o, &ov_type_bytes)) {
        return ov_obj_new_small_int((ov_int_t)((ov_obj_str_t *)o)->len);
    }
    const ov_obj_type_t *type = ov_obj_get_type(o);
    if (!OV_OBJ_TYPE_HAS_SLOT(type, unary_op)) {
        return OV_NO_OBJECT;
    }
    // The slot itself returns OV_NO_OBJECT when it has no length to give, so callers handle that
    // and a missing slot the same way.
    return OV_OBJ_TYPE_GET_SLOT(type, unary_op)(OV_UNARY_OP_LEN, o);
}

ov_obj_t ov_obj_len(ov_obj_t o) {
    ov_obj_t len = ov_obj_len_maybe(o);
    if (len == OV_NO_OBJECT) {
        ov_raise_msg_varg(&ov_type_TypeError, "object of type '%s' has no len()", ov_obj_get_type_str(o));
    }
    return len;
}

// One entry serves three operations, selected by value: OV_NO_OBJECT deletes, OV_MARKER_OBJECT
// loads, and anything else is stored.
ov_obj_t ov_obj_subscr(ov_obj_t o, ov_obj_t index, ov_obj_t value) {
    const ov_obj_type_t *type = ov_obj_get_type(o);
    if (OV_OBJ_TYPE_HAS_SLOT(type, subscr)) {
        ov_obj_t r = OV_OBJ_TYPE_GET_SLOT(type, subscr)(o, index, value);
        // OV_NO_OBJECT from the slot means the operation is unsupported, so a slot must return
        // some other word even after a successful store or delete. The error raised below is
        // picked by the same value that selected the operation.
        if (r != OV_NO_OBJECT) {
            return r;
        }
    }
    if (value == OV_NO_OBJECT) {
        ov_raise_msg_varg(&ov_type_TypeError, "'%s' object doesn't support item deletion", ov_obj_get_type_str(o));
    } else if (value == OV_MARKER_OBJECT) {
        ov_raise_msg_varg(&ov_type_TypeError, "'%s' object isn't subscriptable", ov_obj_get_type_str(o));
    }
    ov_raise_msg_varg(&ov_type_TypeError, "'%s' object doesn't support item assignment", ov_obj_get_type_str(o));
}

// An iterator over anything with a length and item load.  It lives in the
// caller's iterator buffer: the object and a counter.
struct ov_obj_subscript_iter_t {
    // The type word must come first, because the iterator is handed out as an ordinary object
    // pointer.
    ov_obj_base_t base;
    ov_obj_t obj;
    size_t cur;
};
// The iterator takes three words, 12 bytes, and the buffer offers four; a field that outgrew it
// would write past the caller's storage.
static_assert(sizeof(ov_obj_subscript_iter_t) <= sizeof(ov_obj_iter_buf_t));

static ov_obj_t subscript_iternext(ov_obj_t self) {
    auto *it = (ov_obj_subscript_iter_t *)self;
    // The length is read again on every step, so a sequence that changes size during the loop is
    // followed: cut from 3 items to 1 after two steps, it ends at the next.
    ov_obj_t len = ov_obj_len(it->obj);
    if ((ov_int_t)it->cur < ov_obj_small_int_value(len)) {
        ov_obj_t item = ov_obj_subscr(it->obj, ov_obj_new_small_int((ov_int_t)it->cur), OV_MARKER_OBJECT);
        // The counter moves only after the load has returned, so a load that raises leaves the
        // position unchanged.
        it->cur += 1;
        return item;
    }
    return OV_ITER_DONE;
}

// OV_TYPEBIT_SELF_ITERATOR makes the iter slot mean iternext, which is why the function is given
// under that key.
OV_DEFINE_CONST_OBJ_TYPE(ov_type_subscript_iter, OV_QSTR_iterator, OV_TYPEBIT_SELF_ITERATOR, iternext,
                         subscript_iternext);

// Nothing is allocated: the returned value points into iter_buf, so it is valid only as long as
// the caller keeps that buffer.
ov_obj_t ov_obj_generic_subscript_getiter(ov_obj_t o, ov_obj_iter_buf_t *iter_buf) {
    auto *it = (ov_obj_subscript_iter_t *)iter_buf;
    it->base.type = &ov_type_subscript_iter;
    it->obj = o;
    it->cur = 0;
    return ov_obj_from_ptr(it);
}

// --- identity and buffers -------------------------------------------------------------------------

// An object's id is its address; any other value's id is its word, read as
// an unsigned number.  (The heaps are mapped low, so object ids are small.)
ov_obj_t ov_obj_id(ov_obj_t o) { return ov_obj_new_int_from_uint((ov_uint_t)o); }

bool ov_get_buffer(ov_obj_t o, ov_buffer_info_t *bufinfo, ov_uint_t flags) {
    const ov_obj_type_t *type = ov_obj_get_type(o);
    // The slot reports success with 0. It sees only the read and write bits: flags of 5, read plus
    // raise, reach it as 1, and the raise bit is acted on here.
    if (OV_OBJ_TYPE_HAS_SLOT(type, buffer) && OV_OBJ_TYPE_GET_SLOT(type, buffer)(o, bufinfo, flags & 3) == 0) {
        return true;
    }
    if (flags & OV_BUF_RAISE_IF_ABSENT) {
        ov_raise_TypeError("object with buffer protocol required");
    }
    return false;
}

ov_obj_t ov_identity(ov_obj_t o) { return o; }
