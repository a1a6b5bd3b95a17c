// mpz: arbitrary-precision integers in sign-magnitude form with 16-bit
// digits, least significant first.
//
// Invariant: a number is normalised (len == 0 for zero, else dig[len-1] != 0)
// and zero is never negative.  A fixed number's digits belong to the caller
// and are never grown or freed.  Heap digit arrays hold no pointers.  The
// _inpl functions may be given a destination that is also an operand; on
// MemoryError the operands are unchanged (the destination may not be).
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/obj.h"

typedef uint16_t mpz_dig_t;
typedef uint32_t mpz_dbl_dig_t;
typedef int32_t mpz_dbl_dig_signed_t;
constexpr unsigned MPZ_DIG_SIZE = 16;
constexpr mpz_dbl_dig_t MPZ_DIG_MASK = 0xFFFF;

struct mpz_t {
    uint32_t neg : 1;       // negative (never for zero)
    uint32_t fixed_dig : 1; // dig is the caller's buffer
    uint32_t alloc : 30;    // digits allocated
    uint32_t len;           // digits in use
    mpz_dig_t *dig;         // alloc digits
};
static_assert(sizeof(mpz_t) == 12);

void mpz_init_zero(mpz_t *z);
void mpz_init_from_int(mpz_t *z, ov_int_t v);
// z over the caller's buffer of alloc digits (2 hold any machine int).
void mpz_init_fixed_from_int(mpz_t *z, mpz_dig_t *dig, size_t alloc, ov_int_t v);
void mpz_deinit(mpz_t *z);
mpz_t *mpz_clone(const mpz_t *src); // a heap copy (record and digits)
void mpz_free(mpz_t *z);            // of a clone

void mpz_set(mpz_t *dest, const mpz_t *src);
void mpz_set_from_int(mpz_t *z, ov_int_t v);
void mpz_set_from_ll(mpz_t *z, long long v, bool is_signed);
// Truncates toward zero; f must be finite.
void mpz_set_from_float(mpz_t *z, ov_float_t f);
// Characters consumed (digits of base, up to the first that is not).
size_t mpz_set_from_str(mpz_t *z, const char *str, size_t len, bool neg, unsigned base);
void mpz_set_from_bytes(mpz_t *z, bool big_endian, size_t len, const uint8_t *buf);

static inline bool mpz_is_zero(const mpz_t *z) { return z->len == 0; }
int mpz_cmp(const mpz_t *a, const mpz_t *b);
size_t mpz_bit_length(const mpz_t *z);

void mpz_abs_inpl(mpz_t *dest, const mpz_t *z);
void mpz_neg_inpl(mpz_t *dest, const mpz_t *z);
void mpz_not_inpl(mpz_t *dest, const mpz_t *z);
void mpz_shl_inpl(mpz_t *dest, const mpz_t *z, size_t n);
void mpz_shr_inpl(mpz_t *dest, const mpz_t *z, size_t n);
void mpz_add_inpl(mpz_t *dest, const mpz_t *a, const mpz_t *b);
void mpz_sub_inpl(mpz_t *dest, const mpz_t *a, const mpz_t *b);
void mpz_mul_inpl(mpz_t *dest, const mpz_t *a, const mpz_t *b);
// exp >= 0.
void mpz_pow_inpl(mpz_t *dest, const mpz_t *base, const mpz_t *exp);
// Floor quotient and remainder (the remainder takes b's sign); b != 0;
// quo and rem distinct.
void mpz_divmod_inpl(mpz_t *quo, mpz_t *rem, const mpz_t *a, const mpz_t *b);
void mpz_and_inpl(mpz_t *dest, const mpz_t *a, const mpz_t *b);
void mpz_or_inpl(mpz_t *dest, const mpz_t *a, const mpz_t *b);
void mpz_xor_inpl(mpz_t *dest, const mpz_t *a, const mpz_t *b);

// The low 32 bits of the magnitude, negated for negative numbers.
ov_int_t mpz_hash(const mpz_t *z);
// False when |z| >= 2^31.
bool mpz_as_int_checked(const mpz_t *z, ov_int_t *value);
ov_float_t mpz_as_float(const mpz_t *z);
// Two's-complement bytes into len bytes; false when the value did not fit.
bool mpz_as_bytes(const mpz_t *z, bool big_endian, bool as_signed, size_t len, uint8_t *buf);
// Text in base 2..36 into out (sized by ov_int_format_size); returns its
// length, NUL-terminated.  comma: grouping character or 0.
size_t mpz_as_str_inpl(const mpz_t *z, unsigned base, const char *prefix, char base_char, char comma, char *out);
