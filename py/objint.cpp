// int: the type of both integer forms.  Small ints live in the value word;
// larger ones are ov_obj_int_t objects around an mpz.  This file holds the
// constructor (int() and its base rules), printing and radix formatting,
// hashing, the mixed small/big arithmetic, and bit_length, from_bytes and
// to_bytes.
//
// Invariant: every result is demoted to a small int when it fits the small
// range, so an ov_obj_int_t made here always holds a value beyond it; any
// operand may still be an int object holding a small value.
#include "py/objint.h"

#include <cmath>
#include <cstring>

#include "py/argcheck.h"
#include "py/gc.h"
#include "py/map.h"
#include "py/misc.h"
#include "py/nlr.h"
#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/objlist.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/objtype.h"
#include "py/parsenum.h"
#include "py/print.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "py/vstr.h"

// --- views and results ------------------------------------------------------------

// Any integer value (small int, bool, int object) as an mpz; small values
// go into the caller's two-digit stack buffer.
static const mpz_t *int_view(ov_const_obj_t o, mpz_t *tmp, mpz_dig_t *dig) {
    // The order of tests matters: a small int is held in the value word and is no pointer, so it
    // must be sorted out before the final cast. That cast checks nothing, so callers must pass an
    // integer value. The view borrows: for small ints and bools it points into tmp and dig, which
    // must outlive it; for an int object it points into the object, which must stay alive while
    // the digits are read. Nobody may deinit a view.
    if (ov_obj_is_small_int(o)) {
        mpz_init_fixed_from_int(tmp, dig, 2, ov_obj_small_int_value(o));
        return tmp;
    }
    if (o == ov_const_false || o == ov_const_true) {
        mpz_init_fixed_from_int(tmp, dig, 2, o == ov_const_true ? 1 : 0);
        return tmp;
    }
    return &((const ov_obj_int_t *)o)->mpz;
}

// The test to make before int_view or machine_value is given an unknown operand, since both treat
// whatever is not a small int or bool as an ov_obj_int_t.
static bool is_int_value(ov_const_obj_t o) {
    return ov_obj_is_small_int(o) || o == ov_const_false || o == ov_const_true || ov_obj_is_type(o, &ov_type_int);
}

// Gives an int object that holds zero for the caller to fill. By itself this breaks the rule that
// small values are never boxed, so the functions here call it only after a small-range test has
// failed.
ov_obj_int_t *ov_obj_int_new_mpz() {
    ov_obj_int_t *o = (ov_obj_int_t *)m_malloc(sizeof(ov_obj_int_t));
    o->base.type = &ov_type_int;
    mpz_init_zero(&o->mpz);
    return o;
}

// The value of a scratch mpz as an int, taking over its digits (z is left
// empty).  Small when it fits.
static ov_obj_t int_take(mpz_t *z) {
    // Two tests are needed: the first asks whether the value fits a machine word, the second
    // whether it fits the narrower small range. A value that passes the first but not the second
    // still becomes an object.
    ov_int_t v;
    if (mpz_as_int_checked(z, &v) && ov_small_int_fits(v)) {
        mpz_deinit(z);
        return ov_obj_new_small_int(v);
    }
    ov_obj_int_t *o = ov_obj_int_new_mpz();
    // The struct copy moves the digit storage into the object. Emptying z right after leaves one
    // owner, so a later deinit of z cannot free digits the object now uses.
    o->mpz = *z;
    mpz_init_zero(z);
    return ov_obj_from_ptr(o);
}

// The copying counterpart of int_take: z stays with the caller, digits included, so this is the
// one to use for a value that is still needed or not owned.
ov_obj_t ov_obj_int_from_mpz(const mpz_t *z) {
    ov_int_t v;
    if (mpz_as_int_checked(z, &v) && ov_small_int_fits(v)) {
        return ov_obj_new_small_int(v);
    }
    ov_obj_int_t *o = ov_obj_int_new_mpz();
    mpz_set(&o->mpz, z);
    return ov_obj_from_ptr(o);
}

// --- construction -------------------------------------------------------------------

ov_obj_t ov_obj_new_int_from_ll(long long v) {
    // The range test runs on the full long long, before the cast to the machine word; casting
    // first could cut a large value down to one that seems to fit.
    if (ov_small_int_fits(v)) {
        return ov_obj_new_small_int((ov_int_t)v);
    }
    ov_obj_int_t *o = ov_obj_int_new_mpz();
    mpz_set_from_ll(&o->mpz, v, true);
    return ov_obj_from_ptr(o);
}

ov_obj_t ov_obj_new_int_from_ull(unsigned long long v) {
    // Only the upper bound is tested because v cannot be negative. The limit is cast to unsigned
    // so that the comparison is made in the wider unsigned type.
    if (v <= (unsigned long long)OV_SMALL_INT_MAX) {
        return ov_obj_new_small_int((ov_int_t)v);
    }
    ov_obj_int_t *o = ov_obj_int_new_mpz();
    // The false argument marks the bits as unsigned. Without it a value from 2^63 up, which turns
    // negative in the cast, would be stored as a negative number.
    mpz_set_from_ll(&o->mpz, (long long)v, false);
    return ov_obj_from_ptr(o);
}

ov_obj_t ov_obj_new_int(ov_int_t v) { return ov_obj_new_int_from_ll(v); }

ov_obj_t ov_obj_new_int_from_uint(ov_uint_t v) { return ov_obj_new_int_from_ull(v); }

ov_obj_t ov_obj_new_int_from_float(ov_float_t f) {
    // NaN and infinity have no integer value and are refused first, with different exception
    // types: ValueError for NaN, OverflowError for either infinity.
    if (std::isnan(f)) {
        ov_raise_msg_varg(&ov_type_ValueError, "can't convert %s to int", "NaN");
    }
    if (std::isinf(f)) {
        ov_raise_msg_varg(&ov_type_OverflowError, "can't convert %s to int", "inf");
    }
    // Truncation is toward zero, so 2.9 gives 2 and -2.9 gives -2. The upper bound is the negated
    // minimum with a strict test, not the maximum: the maximum is a row of one bits too long for a
    // single-precision significand and would round up, letting a value just out of range through
    // to the cast.
    ov_float_t t = truncf(f);
    if (t >= (ov_float_t)OV_SMALL_INT_MIN && t < -(ov_float_t)OV_SMALL_INT_MIN) {
        return ov_obj_new_small_int((ov_int_t)t);
    }
    mpz_t z;
    mpz_init_zero(&z);
    mpz_set_from_float(&z, f);
    return int_take(&z);
}

ov_obj_t ov_obj_new_int_from_str_len(const char **str, size_t len, bool neg, unsigned base) {
    mpz_t z;
    mpz_init_zero(&z);
    // The count that comes back is added to *str, so the caller sees where parsing stopped and can
    // judge what follows. The number itself goes through int_take and is small when it fits.
    size_t n = mpz_set_from_str(&z, *str, len, neg, base);
    *str += n;
    return int_take(&z);
}

ov_obj_t ov_obj_int_from_bytes_impl(bool big_endian, size_t len, const uint8_t *buf) {
    mpz_t z;
    mpz_init_zero(&z);
    // buf is read as an unsigned magnitude by the one caller here, int_from_bytes, which refuses
    // signed=True before it gets this far.
    mpz_set_from_bytes(&z, big_endian, len, buf);
    return int_take(&z);
}

// --- conversions ----------------------------------------------------------------------

ov_int_t ov_obj_int_get_checked(ov_const_obj_t o) {
    // Most callers hold small ints, which need no view. Bools and int objects take the mpz route,
    // and a value beyond the machine word raises OverflowError instead of being cut.
    if (ov_obj_is_small_int(o)) {
        return ov_obj_small_int_value(o);
    }
    mpz_t tmp;
    mpz_dig_t dig[2];
    ov_int_t v;
    if (!mpz_as_int_checked(int_view(o, &tmp, dig), &v)) {
        ov_raise_msg(&ov_type_OverflowError, "overflow converting long int to machine word");
    }
    return v;
}

// Unlike ov_obj_int_get_checked this never raises for size: a large value is reduced to one word
// by mpz_hash, the same reduction ov_obj_int_hash uses.
ov_int_t ov_obj_int_get_truncated(ov_const_obj_t o) {
    if (ov_obj_is_small_int(o)) {
        return ov_obj_small_int_value(o);
    }
    mpz_t tmp;
    mpz_dig_t dig[2];
    return mpz_hash(int_view(o, &tmp, dig));
}

ov_float_t ov_obj_int_as_float_impl(ov_const_obj_t o) {
    if (ov_obj_is_small_int(o)) {
        return (ov_float_t)ov_obj_small_int_value(o);
    }
    mpz_t tmp;
    mpz_dig_t dig[2];
    return mpz_as_float(int_view(o, &tmp, dig));
}

// Three-way comparison of an integer with a float: -1, 0 or 1 for less, equal or greater, and 2
// when f is NaN. It avoids turning a large integer into a float, which would round: 16777217 would
// become 16777216.0 and compare equal to it.
int ov_obj_int_cmp_float(ov_const_obj_t o, ov_float_t f) {
    if (std::isnan(f)) {
        return 2;
    }
    // An infinity lies beyond every integer, so its sign alone decides. It also has to be gone
    // before the mpz conversion below, which needs a finite value.
    if (std::isinf(f)) {
        return f > 0 ? -1 : 1;
    }
    ov_int_t v;
    // Up to 2^24 in magnitude each integer has an exact single-precision form, so a plain float
    // comparison is right. The assignment to v sits behind the small-int test, so v is read only
    // when it was set.
    if (ov_obj_is_small_int(o) && (v = ov_obj_small_int_value(o)) >= -16777216 && v <= 16777216) {
        ov_float_t g = (ov_float_t)v; // exact: within the significand
        return g < f ? -1 : g > f ? 1 : 0;
    }
    // Compare with floor(f), an integer, exactly; a fraction left over
    // lies above the floor.
    ov_float_t fl = floorf(f);
    mpz_t tmp;
    mpz_dig_t dig[2];
    const mpz_t *a = int_view(o, &tmp, dig);
    mpz_t b;
    mpz_init_zero(&b);
    mpz_set_from_float(&b, fl);
    // When the integer differs from the floor, that answer holds for f too: an integer above
    // floor(f) is at least floor(f) + 1, which is more than f.
    int c = mpz_cmp(a, &b);
    mpz_deinit(&b);
    if (c != 0) {
        return c < 0 ? -1 : 1;
    }
    // Equal to the floor: for True against 1.5 the floor is 1 and the mpz values match, but 1 is
    // not 1.5, so the integer is the lesser and the answer is -1.
    return fl == f ? 0 : -1;
}

// The result of comparison op from the three-way answer of
// ov_obj_int_cmp_float (2: unordered, only != holds).
ov_obj_t ov_obj_compare_result(ov_binary_op_t op, int c) {
    // The cases test for exact values and not for a sign, because the unordered answer 2 is
    // positive: with c > 0 an integer would count as greater than NaN. In the default case 2
    // differs from 0, which makes != true as it should be.
    switch (op) {
        case OV_BINARY_OP_LESS: return ov_obj_new_bool(c == -1);
        case OV_BINARY_OP_MORE: return ov_obj_new_bool(c == 1);
        case OV_BINARY_OP_EQUAL: return ov_obj_new_bool(c == 0);
        case OV_BINARY_OP_LESS_EQUAL: return ov_obj_new_bool(c == -1 || c == 0);
        case OV_BINARY_OP_MORE_EQUAL: return ov_obj_new_bool(c == 1 || c == 0);
        default: // NOT_EQUAL
            return ov_obj_new_bool(c != 0);
    }
}

int ov_obj_int_sign(ov_const_obj_t o) {
    mpz_t tmp;
    mpz_dig_t dig[2];
    const mpz_t *z = int_view(o, &tmp, dig);
    // Zero is the mpz with no digits, so the length is tested before the sign flag.
    return z->len == 0 ? 0 : z->neg ? -1 : 1;
}

size_t ov_obj_int_bit_length(ov_const_obj_t o) {
    mpz_t tmp;
    mpz_dig_t dig[2];
    return mpz_bit_length(int_view(o, &tmp, dig));
}

// Returns false when the value does not fit in len bytes; int_to_bytes turns that into an
// OverflowError.
bool ov_obj_int_to_bytes_impl(ov_obj_t o, bool big_endian, bool as_signed, size_t len, uint8_t *buf) {
    mpz_t tmp;
    mpz_dig_t dig[2];
    return mpz_as_bytes(int_view(o, &tmp, dig), big_endian, as_signed, len, buf);
}

// --- hashing --------------------------------------------------------------------------------

ov_obj_t ov_obj_int_hash(ov_const_obj_t o) {
    // A small int is its own hash. Larger values are reduced to a word, so two different integers
    // can share a hash and equality must still be checked.
    if (ov_obj_is_small_int(o)) {
        return o;
    }
    mpz_t tmp;
    mpz_dig_t dig[2];
    return ov_obj_new_small_int(mpz_hash(int_view(o, &tmp, dig)));
}

// Python requires numbers that compare equal to hash equally, so a float with an integer value has
// to give what ov_obj_int_hash gives for that integer. A fraction is dropped first: 1.5 hashes
// like 1, a harmless collision.
ov_obj_t ov_obj_int_hash_of_float(ov_float_t f) {
    if (std::isnan(f) || std::isinf(f)) {
        return ov_obj_new_small_int(0);
    }
    ov_float_t t = truncf(f);
    // Below 2^31 in magnitude the truncated value can be cast to a machine word without overflow.
    // From there on the word must be built from the float's bits.
    if (fabsf(t) < 2147483648.0f) {
        return ov_obj_new_small_int((ov_int_t)t);
    }
    // |t| = mant * 2^(exp - 23) with exp >= 31: its low 32 bits.
    uint32_t bits;
    memcpy(&bits, &t, 4);
    // No denormal, NaN or infinity gets here, so the exponent field can be used as it stands and
    // the hidden top bit is always set. For 2^31 exp is 31 and the mantissa 0x800000 moves left by
    // 8, giving 0x80000000.
    unsigned exp = ((bits >> 23) & 0xFF) - 127;
    uint32_t mant = (bits & 0x7FFFFF) | 0x800000;
    // From exp 55 up the shift would be 32 or more, which is undefined for a 32-bit value; all the
    // low 32 bits are zero then, so 0 is given directly.
    uint32_t low = exp - 23 < 32 ? mant << (exp - 23) : 0;
    return ov_int_hash_from_magnitude(bits >> 31, low);
}

// --- text -------------------------------------------------------------------------------------

size_t ov_int_format_size(size_t bits, unsigned base, const char *prefix, char comma) {
    // floor(log2(base)) for bases 2..16, then 4 up to 31 and 5 beyond
    static const uint8_t log_base2_floor[] = {1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3, 4};
    // Rounding the bits per digit down makes the digit count an upper bound. For 32 bits in base
    // 10, lb is 3 and 32 / 3 + 1 gives 11, while the largest such value has 10 digits. An estimate
    // that came out too low would let the formatters write outside the buffer.
    unsigned lb = base < 2 ? 1 : base <= 16 ? log_base2_floor[base - 2] : base < 32 ? 4 : 5;
    size_t digits = bits / lb + 1;
    size_t size = digits;
    if (comma != 0) {
        // One separator for each full group, threes in base 10 and fours otherwise. The group
        // sizes must match those in format_machine.
        size += digits / (base == 10 ? 3 : 4);
    }
    if (prefix != nullptr) {
        size += strlen(prefix);
    }
    return size + 3; // sign, terminator, slack
}

// A machine magnitude written from the end of buf (no allocation).
static char *format_machine(char *end, uint32_t mag, bool neg, unsigned base, const char *prefix, char base_char,
                            char comma) {
    // end is one past the buffer. Digits come out lowest first, so writing backwards puts them in
    // reading order, and the returned start usually lies somewhere inside the buffer. The caller
    // must have sized the buffer with ov_int_format_size, as nothing here checks for room.
    char *p = end;
    *--p = 0;
    unsigned group = base == 10 ? 3 : 4;
    unsigned in_group = 0;
    do {
        // The separator is written only when another digit is about to follow, so none ever leads
        // the number: 123456 in base 10 becomes 123,456. The loop tests at its end so that zero
        // still yields one digit.
        if (comma != 0 && in_group == group) {
            *--p = comma;
            in_group = 0;
        }
        unsigned d = mag % base;
        mag /= base;
        *--p = (char)(d < 10 ? '0' + d : base_char + d - 10);
        ++in_group;
    } while (mag != 0);
    if (prefix != nullptr) {
        size_t pl = strlen(prefix);
        // The prefix goes in after the digits and the sign after the prefix, so the text reads
        // sign, prefix, digits, as in -0x1f.
        p -= pl;
        memcpy(p, prefix, pl);
    }
    if (neg) {
        *--p = '-';
    }
    return p;
}

// Formats o and returns the start of the text, with its length, terminator not counted, in
// *fmt_size. The caller may offer a buffer; when it is too small, *buf and *buf_size are replaced
// by a new one and the old is left alone. The text may start past *buf, so a caller that frees the
// buffer must free *buf and not the returned pointer.
char *ov_obj_int_formatted(char **buf, size_t *buf_size, size_t *fmt_size, ov_const_obj_t o, unsigned base,
                           const char *prefix, char base_char, char comma) {
    // With ten digits and 26 letters, 36 is the largest base that can be written; a base under 2
    // would never bring the division loop to an end or would divide by zero.
    if (base < 2 || base > 36) {
        ov_raise_ValueError_varg("%q must be %d-%d", (qstr)OV_QSTR_base, 2, 36);
    }
    mpz_t tmp;
    mpz_dig_t dig[2];
    const mpz_t *z = int_view(o, &tmp, dig);
    size_t need = ov_int_format_size(mpz_bit_length(z), base, prefix, comma);
    if (need > *buf_size) {
        *buf = (char *)m_malloc_without_collect(need);
        *buf_size = need;
    }
    // Up to two 16-bit digits fit a uint32_t. They are stored lowest first, so the loop runs from
    // the top one down; zero has no digits and leaves mag at 0.
    if (z->len <= 2) {
        uint32_t mag = 0;
        for (size_t i = z->len; i-- > 0;) {
            mag = (mag << 16) | z->dig[i];
        }
        char *start = format_machine(*buf + *buf_size, mag, z->neg, base, prefix, base_char, comma);
        *fmt_size = (size_t)(*buf + *buf_size - 1 - start);
        return start;
    }
    *fmt_size = mpz_as_str_inpl(z, base, prefix, base_char, comma, *buf);
    gc_keep_alive((const void *)o);
    return *buf;
}

static void int_print(const ov_print_t *print, ov_obj_t self, ov_print_kind_t kind) {
    if (ov_obj_is_small_int(self)) {
        ov_printf(print, "%d", (int)ov_obj_small_int_value(self));
        return;
    }
    // Enough for values of up to 38 bits: 38 / 3 + 1 is 13 digits, plus 3 makes 16. At 39 bits the
    // need is 17 and the formatter allocates a buffer instead.
    char stack_buf[16];
    char *buf = stack_buf;
    size_t size = sizeof(stack_buf);
    size_t len;
    char *s = ov_obj_int_formatted(&buf, &size, &len, self, 10, nullptr, 'a', 0);
    ov_print_strn(print, s, len, 0, ' ', 0);
    // buf differs from stack_buf only if the formatter replaced it, and then it is ours to free.
    // This must wait until the text has been printed, since s points into it.
    if (buf != stack_buf) {
        m_free(buf);
    }
}

// --- unary --------------------------------------------------------------------------------------

static ov_obj_t int_unary_op(ov_unary_op_t op, ov_obj_t self) {
    mpz_t tmp;
    mpz_dig_t dig[2];
    const mpz_t *z = int_view(self, &tmp, dig);
    switch (op) {
        case OV_UNARY_OP_BOOL: return ov_obj_new_bool(z->len != 0);
        case OV_UNARY_OP_HASH: return ov_obj_int_hash(self);
        case OV_UNARY_OP_POSITIVE:
        // Integers are immutable, so the same object can be handed back for +x and for the
        // conversion to int.
        case OV_UNARY_OP_INT_MAYBE: return self;
        case OV_UNARY_OP_FLOAT_MAYBE: return ov_obj_new_float(mpz_as_float(z));
        case OV_UNARY_OP_NEGATIVE:
        case OV_UNARY_OP_ABS:
        case OV_UNARY_OP_INVERT: {
            // These go through an mpz even for small operands, because the result can leave the
            // small range: the negated smallest small int is one more than the largest. int_take
            // then picks the form. Inverting gives -x - 1, so ~5 is -6.
            mpz_t r;
            mpz_init_zero(&r);
            if (op == OV_UNARY_OP_NEGATIVE) {
                mpz_neg_inpl(&r, z);
            } else if (op == OV_UNARY_OP_ABS) {
                mpz_abs_inpl(&r, z);
            } else {
                mpz_not_inpl(&r, z);
            }
            gc_keep_alive((const void *)self);
            return int_take(&r);
        }
        // Tells the caller that int has no answer for this operator.
        default: return OV_NO_OBJECT;
    }
}

// --- binary ---------------------------------------------------------------------------------------

static bool is_sequence_for_repeat(ov_obj_t o) {
    return ov_obj_is_str_or_bytes(o) || ov_obj_is_type(o, &ov_type_tuple) || ov_obj_is_type(o, &ov_type_list);
}

// Operands of up to 48 bits (three digits) are worked in 64-bit machine
// arithmetic, without scratch mpz values: their sums, differences and
// quotients cannot overflow, and a product or shift that would is left to
// the mpz path.
constexpr size_t MACHINE_DIGS = 3;

// Loads o into *v if it has at most MACHINE_DIGS digits, else returns false and leaves *v unset.
// Like int_view it trusts the caller that o is an integer.
static bool machine_value(ov_const_obj_t o, int64_t *v) {
    if (ov_obj_is_small_int(o)) {
        *v = ov_obj_small_int_value(o);
        return true;
    }
    if (o == ov_const_false || o == ov_const_true) {
        *v = o == ov_const_true ? 1 : 0;
        return true;
    }
    const mpz_t *z = &((const ov_obj_int_t *)o)->mpz;
    if (z->len > MACHINE_DIGS) {
        return false;
    }
    uint64_t m = 0;
    // Digits are stored lowest first, so the top one is shifted in first. At most 48 bits are
    // gathered, so the cast to signed and the negation cannot overflow.
    for (size_t i = z->len; i-- > 0;) {
        m = (m << MPZ_DIG_SIZE) | z->dig[i];
    }
    *v = z->neg ? -(int64_t)m : (int64_t)m;
    return true;
}

// C++ division rounds toward zero, Python's toward minus infinity. They differ only when there is
// a remainder and the signs differ: -7 / 2 gives -3 remainder -1, which is corrected to -4. b must
// not be zero.
static inline int64_t floor_div64(int64_t a, int64_t b) {
    int64_t q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

// The remainder takes the sign of the divisor: -7 % 2 starts as -1 and becomes 1, which fits the
// quotient -4, since -4 * 2 + 1 is -7. The two helpers must be changed together or divmod would no
// longer add up.
static inline int64_t floor_mod64(int64_t a, int64_t b) {
    int64_t m = a % b;
    return (m != 0 && ((m < 0) != (b < 0))) ? m + b : m;
}

// op (a plain or comparison operator) on machine values; OV_NO_OBJECT when
// the mpz path must answer.
static ov_obj_t machine_binary_op(ov_binary_op_t op, int64_t a, int64_t b) {
    int64_t r;
    switch (op) {
        case OV_BINARY_OP_LESS: return ov_obj_new_bool(a < b);
        case OV_BINARY_OP_MORE: return ov_obj_new_bool(a > b);
        case OV_BINARY_OP_EQUAL: return ov_obj_new_bool(a == b);
        case OV_BINARY_OP_LESS_EQUAL: return ov_obj_new_bool(a <= b);
        case OV_BINARY_OP_MORE_EQUAL: return ov_obj_new_bool(a >= b);
        case OV_BINARY_OP_NOT_EQUAL: return ov_obj_new_bool(a != b);
        // Two operands under 2^48 in magnitude sum to less than 2^49, so no overflow test is
        // needed here or for the subtraction.
        case OV_BINARY_OP_ADD: return ov_obj_new_int_from_ll(a + b);
        case OV_BINARY_OP_SUBTRACT: return ov_obj_new_int_from_ll(a - b);
        case OV_BINARY_OP_MULTIPLY:
            if (__builtin_mul_overflow(a, b, &r)) {
                return OV_NO_OBJECT;
            }
            return ov_obj_new_int_from_ll(r);
        case OV_BINARY_OP_FLOOR_DIVIDE:
        case OV_BINARY_OP_MODULO:
        case OV_BINARY_OP_DIVMOD: {
            // Tested once for all three operators, before any division; dividing by zero in
            // machine arithmetic is undefined.
            if (b == 0) {
                ov_raise_ZeroDivisionError();
            }
            if (op == OV_BINARY_OP_FLOOR_DIVIDE) {
                return ov_obj_new_int_from_ll(floor_div64(a, b));
            }
            if (op == OV_BINARY_OP_MODULO) {
                return ov_obj_new_int_from_ll(floor_mod64(a, b));
            }
            ov_obj_t items[2];
            items[0] = ov_obj_new_int_from_ll(floor_div64(a, b));
            items[1] = ov_obj_new_int_from_ll(floor_mod64(a, b));
            return ov_obj_new_tuple(2, items);
        }
        // The bitwise operators work on two's complement values, where a negative number acts as
        // if it had endless leading one bits, as Python expects: -1 & 255 is 255.
        case OV_BINARY_OP_OR: return ov_obj_new_int_from_ll(a | b);
        case OV_BINARY_OP_XOR: return ov_obj_new_int_from_ll(a ^ b);
        case OV_BINARY_OP_AND: return ov_obj_new_int_from_ll(a & b);
        case OV_BINARY_OP_LSHIFT:
            if (b < 0) {
                ov_raise_ValueError("negative shift count");
            }
            // Zero stays zero however large the count, so it is settled before the size test sends
            // a large count to the mpz path.
            if (a == 0) {
                return ov_obj_new_small_int(0);
            }
            // The count is tested first so that a shift of 64 or more never happens. Shifting back
            // then shows whether bits were lost: 3 << 61 survives the round trip, but 3 << 62
            // comes back as -1 and is left to the mpz path.
            if (b > 62 || (a << b) >> b != a) {
                return OV_NO_OBJECT;
            }
            return ov_obj_new_int_from_ll(a << b);
        case OV_BINARY_OP_RSHIFT:
            if (b < 0) {
                ov_raise_ValueError("negative shift count");
            }
            // Counts above 63 are cut to 63, where only copies of the sign are left: -5 >> 100
            // gives -1 and 5 >> 100 gives 0, the same as the unlimited result.
            return ov_obj_new_int_from_ll(a >> (b > 63 ? 63 : b));
        case OV_BINARY_OP_POWER: {
            if (b < 0) {
                return OV_NO_OBJECT; // a float
            }
            // Squares base for each bit of the exponent and multiplies it into acc where the bit
            // is set. For 3 ** 5 (binary 101) acc becomes 3, base goes to 9 and then 81, and acc
            // ends at 243. An exponent of 0 leaves acc at 1.
            int64_t base = a, acc = 1;
            for (uint64_t e = (uint64_t)b;;) {
                if ((e & 1) && __builtin_mul_overflow(acc, base, &acc)) {
                    return OV_NO_OBJECT;
                }
                e >>= 1;
                // Leaving before the next squaring matters: with 2^32 to the power 1 the result is
                // ready, and squaring base once more would overflow and send a finished answer to
                // the mpz path.
                if (e == 0) {
                    break;
                }
                if (__builtin_mul_overflow(base, base, &base)) {
                    return OV_NO_OBJECT;
                }
            }
            return ov_obj_new_int_from_ll(acc);
        }
        default: return OV_NO_OBJECT;
    }
}

// Entry point for operators with an integer on the left; lhs is not checked, so the caller vouches
// for it. Cheap cases go first: float or foreign right operands, then machine arithmetic, then
// mpz. OV_NO_OBJECT means that int does not support the combination.
ov_obj_t ov_obj_int_binary_op(ov_binary_op_t op, ov_obj_t lhs, ov_obj_t rhs) {
    if (op >= OV_BINARY_OP_INPLACE_OR && op <= OV_BINARY_OP_INPLACE_POWER) {
        // Integers cannot change in place, so x += y is worked as x + y. The offset is right only
        // while the in-place and plain operators stand in the same order in the enum; the reverse
        // operators below rely on this too.
        op = (ov_binary_op_t)(op + (OV_BINARY_OP_OR - OV_BINARY_OP_INPLACE_OR));
    }
    if (op >= OV_BINARY_OP_REVERSE_OR && op <= OV_BINARY_OP_REVERSE_POWER) {
        // rhs op lhs: only the reflected forms of other number types reach here.
        ov_binary_op_t plain = (ov_binary_op_t)(op - (OV_BINARY_OP_REVERSE_OR - OV_BINARY_OP_OR));
        if (ov_obj_is_float(rhs)) {
            return ov_obj_float_binary_op(plain, ov_obj_float_value(rhs), lhs);
        }
        if (is_int_value(rhs)) {
            // Calls itself with the operands swapped and the plain operator, so this branch is not
            // taken a second time.
            return ov_obj_int_binary_op(plain, rhs, lhs);
        }
        return OV_NO_OBJECT;
    }
    if (ov_obj_is_float(rhs)) {
        // Comparisons are exact, through ov_obj_int_cmp_float, while arithmetic converts the
        // integer to a float first. The test relies on the comparison operators coming before the
        // arithmetic ones in the enum.
        if (op <= OV_BINARY_OP_NOT_EQUAL) {
            return ov_obj_compare_result(op, ov_obj_int_cmp_float(lhs, ov_obj_float_value(rhs)));
        }
        return ov_obj_float_binary_op(op, ov_obj_int_as_float_impl(lhs), rhs);
    }
    if (!is_int_value(rhs)) {
        // 3 * [0] is handed on as [0] * 3, so that the sequence type does the repeating.
        if (op == OV_BINARY_OP_MULTIPLY && is_sequence_for_repeat(rhs)) {
            return ov_binary_op(OV_BINARY_OP_MULTIPLY, rhs, lhs);
        }
        if (ov_obj_is_obj(rhs) && ov_obj_get_type(rhs)->name == OV_QSTR_complex) {
            return ov_obj_float_binary_op(op, ov_obj_int_as_float_impl(lhs), rhs);
        }
        return OV_NO_OBJECT;
    }

    int64_t x, y;
    // True division is kept out since its result is a float. x and y are used only when both loads
    // succeed; a single operand of more than three digits sends the whole operation to the mpz
    // path.
    if (op != OV_BINARY_OP_TRUE_DIVIDE && machine_value(lhs, &x) && machine_value(rhs, &y)) {
        ov_obj_t r = machine_binary_op(op, x, y);
        // No answer means an overflow, a negative exponent or an operator that the machine path
        // does not know; the mpz switch below decides these afresh from the original operands.
        if (r != OV_NO_OBJECT) {
            return r;
        }
    }

    mpz_t ltmp;
    mpz_t rtmp;
    mpz_dig_t ldig[2];
    mpz_dig_t rdig[2];
    const mpz_t *a = int_view(lhs, &ltmp, ldig);
    const mpz_t *b = int_view(rhs, &rtmp, rdig);
    ov_obj_t result;
    switch (op) {
        case OV_BINARY_OP_LESS: return ov_obj_new_bool(mpz_cmp(a, b) < 0);
        case OV_BINARY_OP_MORE: return ov_obj_new_bool(mpz_cmp(a, b) > 0);
        case OV_BINARY_OP_EQUAL: return ov_obj_new_bool(mpz_cmp(a, b) == 0);
        case OV_BINARY_OP_LESS_EQUAL: return ov_obj_new_bool(mpz_cmp(a, b) <= 0);
        case OV_BINARY_OP_MORE_EQUAL: return ov_obj_new_bool(mpz_cmp(a, b) >= 0);
        case OV_BINARY_OP_NOT_EQUAL: return ov_obj_new_bool(mpz_cmp(a, b) != 0);
        case OV_BINARY_OP_TRUE_DIVIDE: {
            if (b->len == 0) {
                ov_raise_ZeroDivisionError();
            }
            return ov_obj_new_float(mpz_as_float(a) / mpz_as_float(b));
        }
        case OV_BINARY_OP_FLOOR_DIVIDE:
        case OV_BINARY_OP_MODULO:
        case OV_BINARY_OP_DIVMOD: {
            if (b->len == 0) {
                ov_raise_ZeroDivisionError();
            }
            mpz_t q;
            mpz_t r;
            // Both results are always computed. The one that is not wanted is freed, and int_take
            // disposes of the other; for divmod both are taken, so neither is left over.
            mpz_init_zero(&q);
            mpz_init_zero(&r);
            mpz_divmod_inpl(&q, &r, a, b);
            if (op == OV_BINARY_OP_FLOOR_DIVIDE) {
                mpz_deinit(&r);
                result = int_take(&q);
            } else if (op == OV_BINARY_OP_MODULO) {
                mpz_deinit(&q);
                result = int_take(&r);
            } else {
                ov_obj_t items[2];
                items[0] = int_take(&q);
                items[1] = int_take(&r);
                result = ov_obj_new_tuple(2, items);
            }
            break;
        }
        case OV_BINARY_OP_POWER:
            // A negative exponent gives a float, as 2 ** -1 is 0.5. The other powers fall through
            // to the shared integer code and reach its default case.
            if (b->neg) {
                return ov_obj_float_binary_op(op, mpz_as_float(a), rhs);
            }
            [[fallthrough]];
        case OV_BINARY_OP_OR:
        case OV_BINARY_OP_XOR:
        case OV_BINARY_OP_AND:
        case OV_BINARY_OP_ADD:
        case OV_BINARY_OP_SUBTRACT:
        case OV_BINARY_OP_MULTIPLY:
        case OV_BINARY_OP_LSHIFT:
        case OV_BINARY_OP_RSHIFT: {
            ov_int_t count = 0;
            if (op == OV_BINARY_OP_LSHIFT || op == OV_BINARY_OP_RSHIFT) {
                // A count past the machine word: its sign decides, then the value shifted.
                ov_int_t machine_count;
                // A count too large for a word can still have an answer: 5 >> 2**70 is 0, -5 >>
                // 2**70 is -1, and 0 << 2**70 is 0. For 1 << 2**70 neither return applies, and
                // ov_obj_int_get_checked below raises OverflowError.
                if (!mpz_as_int_checked(b, &machine_count)) {
                    if (b->neg) {
                        ov_raise_ValueError("negative shift count");
                    }
                    if (op == OV_BINARY_OP_RSHIFT || a->len == 0) {
                        return ov_obj_new_small_int(a->neg ? -1 : 0);
                    }
                }
                count = ov_obj_int_get_checked(rhs == ov_const_true    ? ov_obj_new_small_int(1)
                                               : rhs == ov_const_false ? ov_obj_new_small_int(0)
                                                                       : rhs);
                // Catches negative counts that do fit a word. The casts to size_t further down
                // would turn -1 into an enormous count.
                if (count < 0) {
                    ov_raise_ValueError("negative shift count");
                }
            }
            mpz_t r;
            mpz_init_zero(&r);
            switch (op) {
                case OV_BINARY_OP_OR: mpz_or_inpl(&r, a, b); break;
                case OV_BINARY_OP_XOR: mpz_xor_inpl(&r, a, b); break;
                case OV_BINARY_OP_AND: mpz_and_inpl(&r, a, b); break;
                case OV_BINARY_OP_ADD: mpz_add_inpl(&r, a, b); break;
                case OV_BINARY_OP_SUBTRACT: mpz_sub_inpl(&r, a, b); break;
                case OV_BINARY_OP_MULTIPLY: mpz_mul_inpl(&r, a, b); break;
                case OV_BINARY_OP_LSHIFT: mpz_shl_inpl(&r, a, (size_t)count); break;
                case OV_BINARY_OP_RSHIFT: mpz_shr_inpl(&r, a, (size_t)count); break;
                default: mpz_pow_inpl(&r, a, b); break;
            }
            result = int_take(&r);
            break;
        }
        default: return OV_NO_OBJECT;
    }
    // The operands' digits were read through views into them.
    gc_keep_alive((const void *)lhs);
    gc_keep_alive((const void *)rhs);
    return result;
}

static ov_obj_t int_binary_op(ov_binary_op_t op, ov_obj_t lhs, ov_obj_t rhs) {
    return ov_obj_int_binary_op(op, lhs, rhs);
}

// --- int(...) ---------------------------------------------------------------------------------------

static ov_obj_t parse_text(ov_obj_t text, int base) {
    // Parses str, bytes or any object that offers a readable buffer. OV_NO_OBJECT means that text
    // is none of these, which lets int_make_new try other conversions or choose the error.
    size_t len;
    const char *data;
    if (ov_obj_is_str_or_bytes(text)) {
        data = (const char *)ov_obj_str_get_data(text, &len);
    } else {
        ov_buffer_info_t bi;
        if (!ov_get_buffer(text, &bi, OV_BUF_WANT_READ)) {
            return OV_NO_OBJECT;
        }
        data = (const char *)bi.buf;
        len = bi.len;
    }
    ov_obj_t r = ov_parse_num_integer(data, len, base, nullptr);
    // data points into text's storage, so the object must stay reachable until the parser is done
    // with it.
    gc_keep_alive((const void *)text);
    return r;
}

static ov_obj_t int_make_new(const ov_obj_type_t *type, size_t n_args, size_t n_kw, const ov_obj_t *args) {
    ov_arg_check_num(n_args, n_kw, 0, 2, false);
    if (n_args == 0) {
        return ov_obj_new_small_int(0);
    }
    ov_obj_t x = args[0];
    // With a base only text makes sense, so int(5, 10) and int(5.0, 10) skip the parser and end in
    // the TypeError. Other objects are still tried, as they may offer a buffer.
    if (n_args == 2) {
        ov_int_t base = ov_obj_get_int(args[1]);
        ov_obj_t r = OV_NO_OBJECT;
        if (ov_obj_is_str_or_bytes(x) || (!is_int_value(x) && !ov_obj_is_float(x))) {
            r = parse_text(x, base);
        }
        if (r == OV_NO_OBJECT) {
            ov_raise_msg_varg(&ov_type_TypeError, "can't convert %s to int", ov_obj_get_type_str(x));
        }
        return r;
    }
    if (ov_obj_is_small_int(x)) {
        return x;
    }
    if (ov_obj_is_float(x)) {
        return ov_obj_new_int_from_float(ov_obj_float_value(x));
    }
    // Strings skip this step and go to the parser. For the rest the type itself is asked first; an
    // int object answers with itself through int_unary_op.
    if (!ov_obj_is_str_or_bytes(x)) {
        ov_obj_t r = ov_unary_op(OV_UNARY_OP_INT_MAYBE, x);
        if (r != OV_NO_OBJECT) {
            return r;
        }
    }
    ov_obj_t r = parse_text(x, 10);
    if (r != OV_NO_OBJECT) {
        return r;
    }
    ov_float_t f;
    // The last resort, for objects that are neither text nor convertible to int directly but have
    // a float value; the fraction is cut off as for a float.
    if (ov_obj_get_float_maybe(x, &f)) {
        return ov_obj_new_int_from_float(f);
    }
    ov_raise_msg_varg(&ov_type_TypeError, "can't convert %s to int", ov_obj_get_type_str(x));
}

// --- methods ------------------------------------------------------------------------------------------

static ov_obj_t int_bit_length(ov_obj_t self) { return ov_obj_new_small_int((ov_int_t)ov_obj_int_bit_length(self)); }
static OV_DEFINE_CONST_FUN_OBJ_1(int_bit_length_obj, int_bit_length);

// byteorder: "little" or "big"; true for big.
static bool byteorder_is_big(ov_obj_t o) {
    // Compares interned string ids and not characters. Whatever is neither of the two names ends
    // in the argument error, which must not return, as no value follows it.
    if (ov_obj_is_qstr(o)) {
        qstr q = ov_obj_qstr_value(o);
        if (q == OV_QSTR_big) {
            return true;
        }
        if (q == OV_QSTR_little) {
            return false;
        }
    }
    ov_arg_error_invalid(OV_QSTR_byteorder);
}

static ov_obj_t int_from_bytes(size_t n_args, const ov_obj_t *args, ov_map_t *kw_args) {
    enum { ARG_bytes, ARG_byteorder, ARG_signed };
    static const ov_arg_t allowed[] = {
        {OV_QSTR_bytes, OV_ARG_REQUIRED | OV_ARG_OBJ, {}},
        {OV_QSTR_byteorder, OV_ARG_OBJ, {.u_rom_obj = OV_ROM_QSTR(OV_QSTR_big)}},
        {OV_QSTR_signed, OV_ARG_KW_ONLY | OV_ARG_BOOL, {.u_bool = false}},
    };
    ov_arg_val_t vals[OV_ARRAY_SIZE(allowed)];
    // args[0] is the class.
    ov_arg_parse_all(n_args - 1, args + 1, kw_args, OV_ARRAY_SIZE(allowed), allowed, vals);
    // Only unsigned input is supported; asking for signed raises instead of giving a wrong
    // positive number.
    if (vals[ARG_signed].u_bool) {
        ov_raise_NotImplementedError_varg("%q=%q", (qstr)OV_QSTR_signed, (qstr)OV_QSTR_True);
    }
    bool big = byteorder_is_big(vals[ARG_byteorder].u_obj);
    ov_buffer_info_t bi;
    ov_get_buffer(vals[ARG_bytes].u_obj, &bi, OV_BUF_WANT_READ | OV_BUF_RAISE_IF_ABSENT);
    const uint8_t *buf = (const uint8_t *)bi.buf;
    // Most significant byte first, as a machine value while it stays small.
    ov_int_t value = 0;
    for (size_t i = 0; i < bi.len; ++i) {
        // Tested before each shift: from at most 0x3FFFFF the next step gives at most 0x3FFFFFFF,
        // so value never overflows. Once it is larger and bytes remain, the whole buffer is
        // converted again as an mpz. Leading zero bytes do not count toward this, and an empty
        // buffer gives 0.
        if (value > 0x3FFFFF) {
            ov_obj_t r = ov_obj_int_from_bytes_impl(big, bi.len, buf);
            gc_keep_alive((const void *)vals[ARG_bytes].u_obj);
            return r;
        }
        // Little-endian input is read from its end, so the top byte comes first in both orders:
        // the bytes 01 02 as little give 0x02, then 0x0201, which is 513.
        value = (value << 8) | buf[big ? i : bi.len - 1 - i];
    }
    return ov_obj_new_small_int(value);
}
static OV_DEFINE_CONST_FUN_OBJ_KW(int_from_bytes_fun_obj, 2, int_from_bytes);

// from_bytes is a class method.
static const ov_obj_static_class_method_t int_from_bytes_obj = {{&ov_type_classmethod},
                                                                OV_ROM_PTR(&int_from_bytes_fun_obj)};

static ov_obj_t int_to_bytes(size_t n_args, const ov_obj_t *args, ov_map_t *kw_args) {
    enum { ARG_length, ARG_byteorder, ARG_signed };
    static const ov_arg_t allowed[] = {
        {OV_QSTR_length, OV_ARG_INT, {.u_int = 1}},
        {OV_QSTR_byteorder, OV_ARG_OBJ, {.u_rom_obj = OV_ROM_QSTR(OV_QSTR_big)}},
        {OV_QSTR_signed, OV_ARG_KW_ONLY | OV_ARG_BOOL, {.u_bool = false}},
    };
    ov_arg_val_t vals[OV_ARRAY_SIZE(allowed)];
    ov_obj_t self = args[0];
    ov_arg_parse_all(n_args - 1, args + 1, kw_args, OV_ARRAY_SIZE(allowed), allowed, vals);
    ov_int_t length = vals[ARG_length].u_int;
    // Refused before the cast to size_t, where a negative length would become a huge one.
    if (length < 0) {
        nlr_jump(ov_obj_new_exception(&ov_type_ValueError));
    }
    bool big = byteorder_is_big(vals[ARG_byteorder].u_obj);
    bool as_signed = vals[ARG_signed].u_bool;
    size_t len = (size_t)length;
    vstr_t vstr;
    vstr_init_len(&vstr, len);
    uint8_t *data = (uint8_t *)vstr.buf;
    bool fits;
    if (ov_obj_is_small_int(self) || self == ov_const_false || self == ov_const_true) {
        ov_int_t v = ov_obj_is_small_int(self) ? ov_obj_small_int_value(self) : self == ov_const_true;
        // An unsigned conversion never takes a negative value, whatever the length.
        if (len == 0) {
            // No bytes can hold only zero. This case is separate also because the signed branch
            // would otherwise shift by 8 * 0 - 1.
            fits = v == 0;
        } else if (!as_signed) {
            // Four bytes hold any machine word, and testing len first keeps the shift below 32
            // bits. In one byte the limit is 256, so 255 fits and 300 does not.
            fits = v >= 0 && (len >= 4 || v < ((int32_t)1 << (8 * len)));
        } else {
            // For one byte lim is 128, which allows -128 to 127. From four bytes up lim is a mere
            // placeholder, as the length test on the next line already decides.
            int32_t lim = len >= 4 ? 0 : (int32_t)1 << (8 * len - 1);
            fits = len >= 4 || (v >= -lim && v < lim);
        }
        if (fits) {
            // Filling with the sign first takes care of bytes beyond the fourth; the loop then
            // writes the low ones. For -2 in two signed big-endian bytes the fill is FF FF and the
            // loop leaves FF FE.
            memset(data, v < 0 ? 0xFF : 0x00, len);
            for (size_t i = 0; i < len && i < 4; ++i) {
                data[big ? len - 1 - i : i] = (uint8_t)((uint32_t)v >> (8 * i));
            }
        }
    } else {
        // Int objects go through the mpz code, which reports a value that does not fit in the same
        // way, so both branches share the error below.
        fits = ov_obj_int_to_bytes_impl(self, big, as_signed, len, data);
    }
    if (!fits) {
        ov_raise_OverflowError_varg("value must fit in %d byte(s)", (int)length);
    }
    return ov_obj_new_bytes_from_vstr(&vstr);
}
// The minimum of 1 counts only self, since length and byteorder have defaults: (5).to_bytes()
// gives one byte.
static OV_DEFINE_CONST_FUN_OBJ_KW(int_to_bytes_obj, 1, int_to_bytes);

// Methods that programs look up by name on an int; a new one needs a row here as well as its
// function object.
static const ov_rom_map_elem_t int_locals_table[] = {
    {OV_ROM_QSTR(OV_QSTR_to_bytes), OV_ROM_PTR(&int_to_bytes_obj)},
    {OV_ROM_QSTR(OV_QSTR_from_bytes), OV_ROM_PTR(&int_from_bytes_obj)},
    {OV_ROM_QSTR(OV_QSTR_bit_length), OV_ROM_PTR(&int_bit_length_obj)},
};
static OV_DEFINE_CONST_DICT(int_locals_dict, int_locals_table);

OV_DEFINE_CONST_OBJ_TYPE(ov_type_int, OV_QSTR_int, OV_TYPEBIT_JSON_PRINTABLE, make_new, int_make_new, print, int_print,
                         unary_op, int_unary_op, binary_op, int_binary_op, locals_dict,
                         (ov_obj_dict_t *)&int_locals_dict);
