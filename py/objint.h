// int: the heap form of an integer (an mpz inside an object) and the
// operations every other layer needs on integers of either form.
//
// An int is either a small int in the value word (31-bit signed) or an
// ov_obj_int_t.  Invariant: every ov_obj_int_t made here holds a value
// outside the small range; every operation still accepts one that does not
// (all functions take both forms), and every result that fits is demoted.
//
// Hash rule, shared by int and float so that equal numbers hash equally
// (hash(2**40) == hash(2.0**40)):  for an integer v, let m = |v| mod 2^32 and
// h = m, or (2^32 - m) mod 2^32 when v < 0 (both as 32-bit words); the hash
// is the small int ov_obj_new_small_int((ov_int_t)h), i.e. h with its top bit
// dropped.  A small int is thus its own hash.  An integral float follows the
// same rule on its exact value; ov_obj_int_hash_of_float() does that for any
// float (trunc toward zero first, so non-integral floats hash like their
// integer part; NaN and the infinities hash to 0).
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/mpz.h"
#include "py/obj.h"

struct ov_obj_int_t {
    ov_obj_base_t base; // type int
    mpz_t mpz;          // the value; normalised
};

// --- construction -----------------------------------------------------------------
ov_obj_t ov_obj_new_int_from_ll(long long v);
ov_obj_t ov_obj_new_int_from_ull(unsigned long long v);
// NaN: ValueError, infinities: OverflowError "can't convert %s to int".
ov_obj_t ov_obj_new_int_from_float(ov_float_t f);
// Digits of base 2..36 at *str (no sign, no '_'); stops at the first
// non-digit and advances *str past what it took.
ov_obj_t ov_obj_new_int_from_str_len(const char **str, size_t len, bool neg, unsigned base);
ov_obj_int_t *ov_obj_int_new_mpz();
// Unsigned value of len bytes.
ov_obj_t ov_obj_int_from_bytes_impl(bool big_endian, size_t len, const uint8_t *buf);
// An mpz result as an int value: small when it fits, else a new object
// holding a copy.
ov_obj_t ov_obj_int_from_mpz(const mpz_t *z);

// --- conversions ------------------------------------------------------------------------
// OverflowError "overflow converting long int to machine word" beyond +-(2^31 - 1).
ov_int_t ov_obj_int_get_checked(ov_const_obj_t o);
// The low 32 bits (two's complement).
ov_int_t ov_obj_int_get_truncated(ov_const_obj_t o);
ov_float_t ov_obj_int_as_float_impl(ov_const_obj_t o);
// Exact order of an integer value (small int, bool, int object) against a
// float: -1 below, 0 equal, 1 above, 2 when f is NaN.  Converting the int
// to a float instead would round it (24-bit significand, overflow to inf).
int ov_obj_int_cmp_float(ov_const_obj_t o, ov_float_t f);
// A comparison operator's (LESS .. NOT_EQUAL) result from that answer.
ov_obj_t ov_obj_compare_result(ov_binary_op_t op, int c);
int ov_obj_int_sign(ov_const_obj_t o);
// Two's-complement bytes; false when the value did not fit len bytes.
bool ov_obj_int_to_bytes_impl(ov_obj_t o, bool big_endian, bool as_signed, size_t len, uint8_t *buf);
// Number of bits of |o|.
size_t ov_obj_int_bit_length(ov_const_obj_t o);

// --- hashing (the rule above) --------------------------------------------------------
static inline ov_obj_t ov_int_hash_from_magnitude(bool neg, uint32_t mag_low32) {
    uint32_t h = neg ? 0u - mag_low32 : mag_low32;
    return ov_obj_new_small_int((ov_int_t)h);
}
ov_obj_t ov_obj_int_hash(ov_const_obj_t o);
ov_obj_t ov_obj_int_hash_of_float(ov_float_t f);

// --- text -----------------------------------------------------------------------------------
// Characters needed for a number of `bits` bits in base (2..36), with prefix
// and grouping character (0 for none), including sign and terminator.
size_t ov_int_format_size(size_t bits, unsigned base, const char *prefix, char comma);
// Formats o into *buf (size *buf_size; replaced by a heap buffer when too
// small).  Returns the start of the NUL-terminated text, its length in *fmt_size.
char *ov_obj_int_formatted(char **buf, size_t *buf_size, size_t *fmt_size, ov_const_obj_t o, unsigned base,
                           const char *prefix, char base_char, char comma);

// --- operators ---------------------------------------------------------------------------
// lhs: small int or int object; rhs: anything.  OV_NO_OBJECT when not supported.
ov_obj_t ov_obj_int_binary_op(ov_binary_op_t op, ov_obj_t lhs, ov_obj_t rhs);
