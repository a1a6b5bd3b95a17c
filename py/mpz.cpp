// mpz arithmetic: magnitude loops over 16-bit digit arrays (mpn_*), and the
// signed operations built on them.
//
// Schoolbook multiplication (background callbacks once per row), normalised
// long division with quotient-digit estimation and add-back (both on 32-bit
// words for long operands), binary
// exponentiation, two's-complement bitwise operations computed on the fly
// from sign and magnitude, and radix conversion in digit groups.
//
// Invariant: every mpz_t leaving a function here is normalised; results are
// built in fresh digit arrays (or the destination's own, once the operands
// have been read), so a MemoryError leaves the operands intact.
#include "py/mpz.h"

#include <cstring>

#include "py/gc.h"
#include "py/misc.h"
#include "py/runtime.h"
#include "supervisor/shared/background_callback.h"

// --- magnitudes -------------------------------------------------------------------

static size_t mpn_norm(const mpz_dig_t *d, size_t len) {
    while (len > 0 && d[len - 1] == 0) {
        --len;
    }
    return len;
}

static int mpn_cmp(const mpz_dig_t *a, size_t alen, const mpz_dig_t *b, size_t blen) {
    if (alen != blen) {
        return alen < blen ? -1 : 1;
    }
    while (alen-- > 0) {
        if (a[alen] != b[alen]) {
            return a[alen] < b[alen] ? -1 : 1;
        }
    }
    return 0;
}

// dest = a + b, alen >= blen; dest has room for alen + 1.  dest may be a or b.
static size_t mpn_add(mpz_dig_t *dest, const mpz_dig_t *a, size_t alen, const mpz_dig_t *b, size_t blen) {
    mpz_dbl_dig_t carry = 0;
    size_t i = 0;
    for (; i < blen; ++i) {
        carry += (mpz_dbl_dig_t)a[i] + b[i];
        dest[i] = (mpz_dig_t)carry;
        carry >>= MPZ_DIG_SIZE;
    }
    for (; i < alen; ++i) {
        carry += a[i];
        dest[i] = (mpz_dig_t)carry;
        carry >>= MPZ_DIG_SIZE;
    }
    dest[i] = (mpz_dig_t)carry;
    return mpn_norm(dest, alen + 1);
}

// dest = a - b, |a| >= |b|; dest may be a or b.
static size_t mpn_sub(mpz_dig_t *dest, const mpz_dig_t *a, size_t alen, const mpz_dig_t *b, size_t blen) {
    mpz_dbl_dig_signed_t borrow = 0;
    size_t i = 0;
    for (; i < blen; ++i) {
        borrow += (mpz_dbl_dig_signed_t)a[i] - (mpz_dbl_dig_signed_t)b[i];
        dest[i] = (mpz_dig_t)borrow;
        borrow >>= MPZ_DIG_SIZE; // arithmetic: 0 or -1
    }
    for (; i < alen; ++i) {
        borrow += a[i];
        dest[i] = (mpz_dig_t)borrow;
        borrow >>= MPZ_DIG_SIZE;
    }
    return mpn_norm(dest, alen);
}

// dest = a * b; dest zeroed, alen + blen digits, distinct from a and b.
static size_t mpn_mul(mpz_dig_t *dest, const mpz_dig_t *a, size_t alen, const mpz_dig_t *b, size_t blen) {
    for (size_t j = 0; j < blen; ++j) {
        mpz_dbl_dig_t bj = b[j];
        mpz_dbl_dig_t carry = 0;
        mpz_dig_t *row = dest + j;
        for (size_t i = 0; i < alen; ++i) {
            carry += (mpz_dbl_dig_t)row[i] + (mpz_dbl_dig_t)a[i] * bj;
            row[i] = (mpz_dig_t)carry;
            carry >>= MPZ_DIG_SIZE;
        }
        row[alen] = (mpz_dig_t)carry;
        // A long product must not starve USB and the other background work.
        background_callback_run_all();
    }
    return mpn_norm(dest, alen + blen);
}

// --- word-sized kernels -------------------------------------------------------------
//
// Long products and long divisions run on 32-bit words with 64-bit
// intermediates, a quarter of the steps of the digit loops (a 32x32->64
// product is one instruction on the board).  Digits are packed into words
// before and unpacked after, in linear time; the words live in one scratch
// block, and when the heap cannot give it the digit loops do the work.

typedef uint32_t mpn_word_t;
typedef uint64_t mpn_dword_t;
typedef int64_t mpn_sdword_t;

static inline size_t words_for(size_t n_digits) { return (n_digits + 1) / 2; }

static void pack_words(mpn_word_t *w, const mpz_dig_t *d, size_t n_digits) {
    for (size_t i = 0; i < n_digits / 2; ++i) {
        w[i] = (mpn_word_t)d[2 * i] | ((mpn_word_t)d[2 * i + 1] << 16);
    }
    if (n_digits & 1) {
        w[n_digits / 2] = d[n_digits - 1];
    }
}

// n_digits digits from w (digits beyond its n_words words are 0).
static void unpack_words(mpz_dig_t *d, size_t n_digits, const mpn_word_t *w, size_t n_words) {
    for (size_t i = 0; i < n_digits; ++i) {
        d[i] = i / 2 < n_words ? (mpz_dig_t)(w[i / 2] >> (16 * (i & 1))) : 0;
    }
}

// dest = a * b; dest zeroed, alen + blen words.
static void mpn_mul_words(mpn_word_t *dest, const mpn_word_t *a, size_t alen, const mpn_word_t *b, size_t blen) {
    for (size_t j = 0; j < blen; ++j) {
        mpn_dword_t bj = b[j];
        mpn_dword_t carry = 0;
        mpn_word_t *row = dest + j;
        for (size_t i = 0; i < alen; ++i) {
            carry += (mpn_dword_t)row[i] + (mpn_dword_t)a[i] * bj;
            row[i] = (mpn_word_t)carry;
            carry >>= 32;
        }
        row[alen] = (mpn_word_t)carry;
        background_callback_run_all();
    }
}

// u (ulen + 1 words, the top one 0) divided by v (vlen >= 2 words, top word
// non-zero): the quotient's ulen - vlen + 1 words into q (zeroed), the
// remainder into the low vlen words of u, the words above it cleared.  vn:
// vlen scratch words.  Normalised so each estimate is at most 2 too big.
static void mpn_divmod_words(mpn_word_t *u, size_t ulen, const mpn_word_t *v, size_t vlen, mpn_word_t *q,
                             mpn_word_t *vn) {
    unsigned s = (unsigned)__builtin_clz(v[vlen - 1]);
    for (size_t i = vlen; i-- > 0;) {
        vn[i] = (mpn_word_t)(((mpn_dword_t)v[i] << s) | (s != 0 && i > 0 ? (mpn_dword_t)v[i - 1] >> (32 - s) : 0));
    }
    for (size_t i = ulen + 1; i-- > 0;) {
        u[i] = (mpn_word_t)(((mpn_dword_t)u[i] << s) | (s != 0 && i > 0 ? (mpn_dword_t)u[i - 1] >> (32 - s) : 0));
    }
    const mpn_dword_t mask = 0xFFFFFFFFu;
    mpn_dword_t vtop = vn[vlen - 1];
    mpn_dword_t vnext = vn[vlen - 2];
    for (size_t j = ulen - vlen + 1; j-- > 0;) {
        mpn_dword_t num = ((mpn_dword_t)u[j + vlen] << 32) | u[j + vlen - 1];
        mpn_dword_t qhat = num / vtop;
        mpn_dword_t rhat = num - qhat * vtop;
        if (qhat > mask) {
            qhat = mask;
            rhat = num - qhat * vtop;
        }
        while (rhat <= mask && qhat * vnext > ((rhat << 32) | u[j + vlen - 2])) {
            --qhat;
            rhat += vtop;
        }
        mpn_dword_t carry = 0;
        mpn_sdword_t borrow = 0;
        for (size_t i = 0; i < vlen; ++i) {
            carry += qhat * vn[i];
            borrow += (mpn_sdword_t)u[i + j] - (mpn_sdword_t)(carry & mask);
            u[i + j] = (mpn_word_t)borrow;
            borrow >>= 32; // arithmetic: 0 or -1
            carry >>= 32;
        }
        borrow += (mpn_sdword_t)u[j + vlen] - (mpn_sdword_t)carry;
        u[j + vlen] = (mpn_word_t)borrow;
        borrow >>= 32;
        while (borrow != 0) {
            --qhat;
            mpn_dword_t c = 0;
            for (size_t i = 0; i < vlen; ++i) {
                c += (mpn_dword_t)u[i + j] + vn[i];
                u[i + j] = (mpn_word_t)c;
                c >>= 32;
            }
            c += u[j + vlen];
            u[j + vlen] = (mpn_word_t)c;
            borrow += (mpn_sdword_t)(c >> 32);
        }
        q[j] = (mpn_word_t)qhat;
    }
    for (size_t i = 0; i < vlen; ++i) {
        u[i] = (mpn_word_t)((u[i] >> s) | (s != 0 && i + 1 < vlen ? (mpn_dword_t)u[i + 1] << (32 - s) : 0));
    }
    for (size_t i = vlen; i <= ulen; ++i) {
        u[i] = 0;
    }
}

// Operands of at least this many digits take the word kernels; below it
// packing costs more than it saves.
constexpr size_t WORD_KERNEL_MIN_DIGITS = 6;

// Scratch words on the machine stack for operands of a few hundred bits
// (modular loops), so they cost no allocation and no heap search.
constexpr size_t STACK_SCRATCH_WORDS = 128;

// n zeroed scratch words: buf when they fit, else a heap block (NULL when
// the heap cannot give it).
static mpn_word_t *scratch_words(mpn_word_t *buf, size_t n) {
    if (n <= STACK_SCRATCH_WORDS) {
        memset(buf, 0, n * sizeof(mpn_word_t));
        return buf;
    }
    return (mpn_word_t *)m_malloc_maybe_without_collect(n * sizeof(mpn_word_t));
}
static void release_scratch(mpn_word_t *w, const mpn_word_t *buf) {
    if (w != buf) {
        m_free(w);
    }
}

// dest = a * b as mpn_mul, through words; false (dest untouched) when the
// scratch block cannot be had.
static bool mpn_mul_by_words(mpz_dig_t *dest, const mpz_dig_t *a, size_t alen, const mpz_dig_t *b, size_t blen) {
    size_t aw = words_for(alen), bw = words_for(blen);
    mpn_word_t buf[STACK_SCRATCH_WORDS];
    mpn_word_t *w = scratch_words(buf, 2 * (aw + bw));
    if (w == nullptr) {
        return false;
    }
    mpn_word_t *wa = w, *wb = w + aw, *wp = w + aw + bw; // the product: zeroed with the block
    pack_words(wa, a, alen);
    pack_words(wb, b, blen);
    mpn_mul_words(wp, wa, aw, wb, bw);
    unpack_words(dest, alen + blen, wp, aw + bw);
    release_scratch(w, buf);
    return true;
}

// dest = a << n (n < 16 bits), dest has alen + 1 digits; dest may be a.
static size_t mpn_shl_bits(mpz_dig_t *dest, const mpz_dig_t *a, size_t alen, unsigned n) {
    mpz_dbl_dig_t carry = 0;
    for (size_t i = 0; i < alen; ++i) {
        mpz_dbl_dig_t v = ((mpz_dbl_dig_t)a[i] << n) | carry;
        dest[i] = (mpz_dig_t)v;
        carry = v >> MPZ_DIG_SIZE;
    }
    dest[alen] = (mpz_dig_t)carry;
    return mpn_norm(dest, alen + 1);
}

// In place: d >>= n (n < 16 bits).
static void mpn_shr_bits(mpz_dig_t *d, size_t len, unsigned n) {
    if (n == 0) {
        return;
    }
    for (size_t i = 0; i < len; ++i) {
        mpz_dbl_dig_t hi = i + 1 < len ? d[i + 1] : 0;
        d[i] = (mpz_dig_t)(((mpz_dbl_dig_t)d[i] | (hi << MPZ_DIG_SIZE)) >> n);
    }
}

// In place: d = d * mul + add; d has room for len + 1; mul, add < 2^16.
static size_t mpn_mul_dig_add(mpz_dig_t *d, size_t len, mpz_dbl_dig_t mul, mpz_dbl_dig_t add) {
    mpz_dbl_dig_t carry = add;
    for (size_t i = 0; i < len; ++i) {
        carry += (mpz_dbl_dig_t)d[i] * mul;
        d[i] = (mpz_dig_t)carry;
        carry >>= MPZ_DIG_SIZE;
    }
    if (carry != 0) {
        d[len++] = (mpz_dig_t)carry;
    }
    return len;
}

// In place: d /= div, returns the remainder; div < 2^16, non-zero.
static mpz_dbl_dig_t mpn_div_dig(mpz_dig_t *d, size_t *len, mpz_dbl_dig_t div) {
    mpz_dbl_dig_t rem = 0;
    for (size_t i = *len; i-- > 0;) {
        rem = (rem << MPZ_DIG_SIZE) | d[i];
        d[i] = (mpz_dig_t)(rem / div);
        rem %= div;
    }
    *len = mpn_norm(d, *len);
    return rem;
}

// The same with a divisor fixed at compile time, which the compiler turns
// into a multiplication: radix conversion spends nearly all its time here.
template <mpz_dbl_dig_t DIV>
static mpz_dbl_dig_t mpn_div_dig_const(mpz_dig_t *d, size_t *len) {
    mpz_dbl_dig_t rem = 0;
    for (size_t i = *len; i-- > 0;) {
        rem = (rem << MPZ_DIG_SIZE) | d[i];
        d[i] = (mpz_dig_t)(rem / DIV);
        rem %= DIV;
    }
    *len = mpn_norm(d, *len);
    return rem;
}

// --- records ------------------------------------------------------------------------

void mpz_init_zero(mpz_t *z) {
    z->neg = 0;
    z->fixed_dig = 0;
    z->alloc = 0;
    z->len = 0;
    z->dig = nullptr;
}

void mpz_init_from_int(mpz_t *z, ov_int_t v) {
    mpz_init_zero(z);
    mpz_set_from_int(z, v);
}

void mpz_init_fixed_from_int(mpz_t *z, mpz_dig_t *dig, size_t alloc, ov_int_t v) {
    z->neg = 0;
    z->fixed_dig = 1;
    z->alloc = (uint32_t)alloc;
    z->len = 0;
    z->dig = dig;
    mpz_set_from_int(z, v);
}

void mpz_deinit(mpz_t *z) {
    if (z != nullptr && !z->fixed_dig && z->dig != nullptr) {
        m_free(z->dig);
    }
    if (z != nullptr) {
        z->dig = nullptr;
        z->alloc = 0;
        z->len = 0;
        z->neg = 0;
    }
}

static mpz_dig_t *new_digits(size_t n) {
    if (n >= ((size_t)1 << 30) || n > SIZE_MAX / sizeof(mpz_dig_t)) {
        m_malloc_fail(SIZE_MAX);
    }
    return (mpz_dig_t *)m_malloc_without_collect(n * sizeof(mpz_dig_t));
}

// Room for need digits, keeping the value.  Grows to exactly need (at least 2).
static void mpz_need_dig(mpz_t *z, size_t need) {
    if (need < 2) {
        need = 2;
    }
    if (z->alloc >= need) {
        return;
    }
    if (z->fixed_dig) {
        // A fixed temporary only ever holds a machine int; growing it is a bug.
        ov_raise_RuntimeError("fixed mpz cannot grow");
    }
    mpz_dig_t *d = new_digits(need);
    if (z->len > 0) {
        memcpy(d, z->dig, z->len * sizeof(mpz_dig_t));
    }
    if (z->dig != nullptr) {
        m_free(z->dig);
    }
    z->dig = d;
    z->alloc = (uint32_t)need;
}

// Replace z's digits by a fresh array d of alloc digits holding len digits.
static void mpz_take(mpz_t *z, mpz_dig_t *d, size_t alloc, size_t len, bool neg) {
    if (!z->fixed_dig) {
        if (z->dig != nullptr) {
            m_free(z->dig);
        }
        z->dig = d;
        z->alloc = (uint32_t)alloc;
    } else {
        if (len > z->alloc) {
            ov_raise_RuntimeError("fixed mpz cannot grow");
        }
        memcpy(z->dig, d, len * sizeof(mpz_dig_t));
        m_free(d);
    }
    z->len = (uint32_t)len;
    z->neg = neg && len > 0;
}

mpz_t *mpz_clone(const mpz_t *src) {
    mpz_t *z = (mpz_t *)m_malloc(sizeof(mpz_t));
    mpz_init_zero(z);
    mpz_set(z, src);
    return z;
}

void mpz_free(mpz_t *z) {
    if (z != nullptr) {
        mpz_deinit(z);
        m_free(z);
    }
}

void mpz_set(mpz_t *dest, const mpz_t *src) {
    if (dest == src) {
        return;
    }
    mpz_need_dig(dest, src->len);
    if (src->len > 0) {
        memmove(dest->dig, src->dig, src->len * sizeof(mpz_dig_t));
    }
    dest->len = src->len;
    dest->neg = src->neg;
}

void mpz_set_from_ll(mpz_t *z, long long v, bool is_signed) {
    bool neg = is_signed && v < 0;
    unsigned long long u = neg ? 0ull - (unsigned long long)v : (unsigned long long)v;
    mpz_need_dig(z, u > 0xFFFFFFFFull ? 4 : 2);
    size_t len = 0;
    while (u != 0) {
        z->dig[len++] = (mpz_dig_t)u;
        u >>= MPZ_DIG_SIZE;
    }
    z->len = (uint32_t)len;
    z->neg = neg && len > 0;
}

void mpz_set_from_int(mpz_t *z, ov_int_t v) { mpz_set_from_ll(z, v, true); }

void mpz_set_from_float(mpz_t *z, ov_float_t f) {
    uint32_t bits;
    memcpy(&bits, &f, 4);
    bool neg = bits >> 31;
    int exp = (int)((bits >> 23) & 0xFF) - 127;
    uint32_t mant = (bits & 0x7FFFFF) | 0x800000;
    if (exp < 0) {
        mpz_set_from_int(z, 0);
        return;
    }
    if (exp == 0) {
        mpz_set_from_int(z, neg ? -1 : 1);
        return;
    }
    // value = mant * 2^(exp - 23): the significand at the right position.
    if (exp <= 23) {
        mpz_set_from_int(z, (ov_int_t)(mant >> (23 - exp)));
        z->neg = neg;
        return;
    }
    unsigned shift = (unsigned)exp - 23;
    size_t dig_shift = shift / MPZ_DIG_SIZE;
    unsigned bit_shift = shift % MPZ_DIG_SIZE;
    size_t len = dig_shift + 3;
    mpz_dig_t *d = new_digits(len);
    uint64_t m = (uint64_t)mant << bit_shift;
    d[dig_shift] = (mpz_dig_t)m;
    d[dig_shift + 1] = (mpz_dig_t)(m >> 16);
    d[dig_shift + 2] = (mpz_dig_t)(m >> 32);
    mpz_take(z, d, len, mpn_norm(d, len), neg);
}

// Largest power of base that stays a digit multiplier, and its exponent.
static void dig_group(unsigned base, mpz_dbl_dig_t *power, unsigned *count) {
    mpz_dbl_dig_t p = base;
    unsigned n = 1;
    while (p * base <= 0x10000) {
        p *= base;
        ++n;
    }
    *power = p;
    *count = n;
}

static unsigned char_digit(unsigned c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    c |= 0x20;
    if (c >= 'a' && c <= 'z') {
        return c - 'a' + 10;
    }
    return 99;
}

size_t mpz_set_from_str(mpz_t *z, const char *str, size_t len, bool neg, unsigned base) {
    const uint8_t *p = (const uint8_t *)str;
    size_t n = 0;
    while (n < len && char_digit(p[n]) < base) {
        ++n;
    }
    size_t alloc = n / 2 + 1;
    mpz_dig_t *d = new_digits(alloc + 1);
    size_t dlen = 0;
    mpz_dbl_dig_t group_power;
    unsigned group_count;
    dig_group(base, &group_power, &group_count);
    // Several characters per pass: one multiply-accumulate by base^k.
    for (size_t i = 0; i < n;) {
        mpz_dbl_dig_t mul = 1;
        mpz_dbl_dig_t add = 0;
        for (unsigned k = 0; k < group_count && i < n; ++k, ++i) {
            mul *= base;
            add = add * base + char_digit(p[i]);
        }
        dlen = mpn_mul_dig_add(d, dlen, mul, add);
    }
    mpz_take(z, d, alloc + 1, mpn_norm(d, dlen), neg);
    return n;
}

void mpz_set_from_bytes(mpz_t *z, bool big_endian, size_t len, const uint8_t *buf) {
    size_t nd = (len + 1) / 2;
    mpz_dig_t *d = new_digits(nd < 2 ? 2 : nd);
    for (size_t i = 0; i < len; ++i) {
        uint8_t b = big_endian ? buf[len - 1 - i] : buf[i]; // least significant first
        d[i / 2] |= (mpz_dig_t)(b << (8 * (i % 2)));
    }
    mpz_take(z, d, nd < 2 ? 2 : nd, mpn_norm(d, nd), false);
}

// --- comparison and sign -----------------------------------------------------------------

int mpz_cmp(const mpz_t *a, const mpz_t *b) {
    if (a->neg != b->neg) {
        return a->neg ? -1 : 1;
    }
    int c = mpn_cmp(a->dig, a->len, b->dig, b->len);
    return a->neg ? -c : c;
}

size_t mpz_bit_length(const mpz_t *z) {
    if (z->len == 0) {
        return 0;
    }
    return (z->len - 1) * MPZ_DIG_SIZE + (32 - __builtin_clz((unsigned)z->dig[z->len - 1]));
}

void mpz_abs_inpl(mpz_t *dest, const mpz_t *z) {
    mpz_set(dest, z);
    dest->neg = 0;
}

void mpz_neg_inpl(mpz_t *dest, const mpz_t *z) {
    mpz_set(dest, z);
    dest->neg = dest->len > 0 && !dest->neg;
}

void mpz_not_inpl(mpz_t *dest, const mpz_t *z) {
    // ~x = -x - 1 = -(x + 1)
    mpz_dig_t one_dig[2];
    mpz_t one;
    mpz_init_fixed_from_int(&one, one_dig, 2, 1);
    mpz_add_inpl(dest, z, &one);
    dest->neg = dest->len > 0 && !dest->neg;
}

// --- shifts ---------------------------------------------------------------------------------

void mpz_shl_inpl(mpz_t *dest, const mpz_t *z, size_t n) {
    if (z->len == 0 || n == 0) {
        mpz_set(dest, z);
        return;
    }
    size_t dig_shift = n / MPZ_DIG_SIZE;
    if (dig_shift >= ((size_t)1 << 30)) {
        m_malloc_fail(SIZE_MAX);
    }
    size_t len = z->len + dig_shift + 1;
    mpz_dig_t *d = new_digits(len);
    size_t r = mpn_shl_bits(d + dig_shift, z->dig, z->len, (unsigned)(n % MPZ_DIG_SIZE));
    mpz_take(dest, d, len, r + dig_shift, z->neg);
}

void mpz_shr_inpl(mpz_t *dest, const mpz_t *z, size_t n) {
    if (z->len == 0 || n == 0) {
        mpz_set(dest, z);
        return;
    }
    size_t dig_shift = n / MPZ_DIG_SIZE;
    unsigned bit_shift = n % MPZ_DIG_SIZE;
    bool neg = z->neg;
    if (dig_shift >= z->len) {
        mpz_set_from_int(dest, neg ? -1 : 0);
        return;
    }
    // Were any 1 bits shifted out?  A negative number then rounds down.
    bool lost = false;
    for (size_t i = 0; i < dig_shift && !lost; ++i) {
        lost = z->dig[i] != 0;
    }
    if (bit_shift != 0 && (z->dig[dig_shift] & ((1u << bit_shift) - 1)) != 0) {
        lost = true;
    }
    size_t len = z->len - dig_shift;
    mpz_dig_t *d = new_digits(len + 1);
    memcpy(d, z->dig + dig_shift, len * sizeof(mpz_dig_t));
    mpn_shr_bits(d, len, bit_shift);
    len = mpn_norm(d, len);
    if (neg && lost) {
        mpz_dig_t one = 1;
        len = mpn_add(d, d, len, &one, 1);
    }
    mpz_take(dest, d, len + 1, len, neg);
}

// --- add, subtract, multiply ---------------------------------------------------------------

static void add_signed(mpz_t *dest, const mpz_t *a, const mpz_t *b, bool b_neg) {
    const mpz_t *x = a;
    const mpz_t *y = b;
    bool x_neg = a->neg;
    bool y_neg = b_neg;
    if (mpn_cmp(a->dig, a->len, b->dig, b->len) < 0) {
        x = b;
        y = a;
        x_neg = b_neg;
        y_neg = a->neg;
    }
    size_t alloc = x->len + 1;
    mpz_dig_t *d = new_digits(alloc);
    size_t len;
    if (x_neg == y_neg) {
        len = mpn_add(d, x->dig, x->len, y->dig, y->len);
    } else {
        len = mpn_sub(d, x->dig, x->len, y->dig, y->len);
    }
    mpz_take(dest, d, alloc, len, x_neg);
}

void mpz_add_inpl(mpz_t *dest, const mpz_t *a, const mpz_t *b) { add_signed(dest, a, b, b->neg); }

void mpz_sub_inpl(mpz_t *dest, const mpz_t *a, const mpz_t *b) { add_signed(dest, a, b, b->len > 0 && !b->neg); }

void mpz_mul_inpl(mpz_t *dest, const mpz_t *a, const mpz_t *b) {
    if (a->len == 0 || b->len == 0) {
        mpz_set_from_int(dest, 0);
        return;
    }
    // The product goes to a fresh array, so an operand that is also the
    // destination is read intact throughout.
    size_t alloc = a->len + b->len;
    mpz_dig_t *d = new_digits(alloc);
    size_t len;
    if (a->len >= WORD_KERNEL_MIN_DIGITS && b->len >= WORD_KERNEL_MIN_DIGITS &&
        mpn_mul_by_words(d, a->dig, a->len, b->dig, b->len)) {
        len = mpn_norm(d, alloc);
    } else {
        len = mpn_mul(d, a->dig, a->len, b->dig, b->len);
    }
    mpz_take(dest, d, alloc, len, a->neg != b->neg);
}

// True when a number of at least `bits` bits can never be held: beyond the
// heap with everything the outer heap could still add.  Lets a hopeless
// power fail at once instead of after its largest feasible squarings.
static bool bits_cannot_fit(uint64_t bits) {
    if (bits < ((uint64_t)1 << 20)) {
        return false; // small enough to just try
    }
    gc_info_t info;
    gc_info(&info);
    return bits / 8 > (uint64_t)info.total + (uint64_t)gc_get_max_new_split();
}

void mpz_pow_inpl(mpz_t *dest, const mpz_t *base, const mpz_t *exp) {
    if (base->len == 0) {
        mpz_set_from_int(dest, exp->len == 0 ? 1 : 0);
        return;
    }
    if (exp->len == 0) {
        mpz_set_from_int(dest, 1);
        return;
    }
    size_t base_bits = mpz_bit_length(base);
    if (base_bits > 1) { // |base| >= 2: the result has at least (bits - 1) * exp bits
        uint64_t e = 0;
        for (size_t i = exp->len; i-- > 0 && e < ((uint64_t)1 << 40);) {
            e = (e << MPZ_DIG_SIZE) | exp->dig[i];
        }
        if (exp->len > 3 || bits_cannot_fit((uint64_t)(base_bits - 1) * e)) {
            m_malloc_fail(SIZE_MAX);
        }
    }
    mpz_t x;
    mpz_t e;
    mpz_t r;
    mpz_init_zero(&x);
    mpz_init_zero(&e);
    mpz_init_from_int(&r, 1);
    mpz_set(&x, base);
    mpz_set(&e, exp);
    for (;;) {
        if (e.dig[0] & 1) {
            mpz_mul_inpl(&r, &r, &x);
        }
        mpz_shr_inpl(&e, &e, 1);
        if (e.len == 0) {
            break;
        }
        mpz_mul_inpl(&x, &x, &x);
    }
    mpz_set(dest, &r);
    mpz_deinit(&x);
    mpz_deinit(&e);
    mpz_deinit(&r);
}

// --- division ---------------------------------------------------------------------------------

// Magnitudes: q = u / v, u becomes the remainder.  u has ulen + 1 digits
// (room for the normalising shift), v has vlen >= 1 digits, |u| >= |v|;
// q has ulen - vlen + 1 digits, zeroed.  v is normalised in a copy.
// As mpn_divmod below, through words; false (nothing changed) when the
// scratch block cannot be had.  vlen >= 3 digits.
static bool mpn_divmod_by_words(mpz_dig_t *u, size_t *ulen_io, const mpz_dig_t *v, size_t vlen, mpz_dig_t *q) {
    size_t ulen = *ulen_io;
    size_t uw = words_for(ulen), vw = words_for(vlen), qw = uw - vw + 1;
    mpn_word_t buf[STACK_SCRATCH_WORDS];
    mpn_word_t *w = scratch_words(buf, uw + 1 + 2 * vw + qw);
    if (w == nullptr) {
        return false;
    }
    mpn_word_t *wu = w, *wv = w + uw + 1, *wvn = wv + vw, *wq = wvn + vw;
    pack_words(wu, u, ulen); // wu[uw] stays 0 from the zeroed scratch
    pack_words(wv, v, vlen);
    mpn_divmod_words(wu, uw, wv, vw, wq, wvn);
    unpack_words(q, ulen - vlen + 1, wq, qw);
    unpack_words(u, ulen + 1, wu, vw);
    release_scratch(w, buf);
    *ulen_io = mpn_norm(u, vlen);
    return true;
}

static void mpn_divmod(mpz_dig_t *u, size_t *ulen_io, const mpz_dig_t *v_in, size_t vlen, mpz_dig_t *q, mpz_dig_t *vn) {
    size_t ulen = *ulen_io;
    if (vlen == 1) {
        size_t len = ulen;
        mpz_dbl_dig_t rem = 0;
        mpz_dbl_dig_t div = v_in[0];
        for (size_t i = len; i-- > 0;) {
            rem = (rem << MPZ_DIG_SIZE) | u[i];
            q[i] = (mpz_dig_t)(rem / div);
            rem %= div;
            u[i] = 0;
        }
        u[0] = (mpz_dig_t)rem;
        *ulen_io = mpn_norm(u, 1);
        return;
    }
    // Normalise: the divisor's top bit set, so each estimate is at most 2 too big.
    unsigned s = (unsigned)__builtin_clz((unsigned)v_in[vlen - 1]) - 16;
    mpn_shl_bits(vn, v_in, vlen, s); // vn has vlen + 1 digits; the top one is 0
    u[ulen] = 0;
    mpn_shl_bits(u, u, ulen, s); // u now ulen + 1 digits (top may be 0)
    mpz_dbl_dig_t vtop = vn[vlen - 1];
    mpz_dbl_dig_t vnext = vn[vlen - 2];
    for (size_t j = ulen - vlen + 1; j-- > 0;) {
        // Estimate from the remainder's top two digits.
        mpz_dbl_dig_t num = ((mpz_dbl_dig_t)u[j + vlen] << MPZ_DIG_SIZE) | u[j + vlen - 1];
        mpz_dbl_dig_t qhat = num / vtop;
        mpz_dbl_dig_t rhat = num % vtop;
        if (qhat > MPZ_DIG_MASK) {
            qhat = MPZ_DIG_MASK;
            rhat = num - qhat * vtop;
        }
        // The divisor's second digit trims most overestimates cheaply.
        while (rhat <= MPZ_DIG_MASK && qhat * vnext > ((rhat << MPZ_DIG_SIZE) | u[j + vlen - 2])) {
            --qhat;
            rhat += vtop;
        }
        // Multiply and subtract.
        mpz_dbl_dig_t carry = 0;
        mpz_dbl_dig_signed_t borrow = 0;
        for (size_t i = 0; i < vlen; ++i) {
            carry += qhat * vn[i];
            borrow += (mpz_dbl_dig_signed_t)u[i + j] - (mpz_dbl_dig_signed_t)(carry & MPZ_DIG_MASK);
            u[i + j] = (mpz_dig_t)borrow;
            borrow >>= MPZ_DIG_SIZE;
            carry >>= MPZ_DIG_SIZE;
        }
        borrow += (mpz_dbl_dig_signed_t)u[j + vlen] - (mpz_dbl_dig_signed_t)carry;
        u[j + vlen] = (mpz_dig_t)borrow;
        borrow >>= MPZ_DIG_SIZE;
        // Still negative: the estimate was too big; add the divisor back.
        while (borrow != 0) {
            --qhat;
            mpz_dbl_dig_t c = 0;
            for (size_t i = 0; i < vlen; ++i) {
                c += (mpz_dbl_dig_t)u[i + j] + vn[i];
                u[i + j] = (mpz_dig_t)c;
                c >>= MPZ_DIG_SIZE;
            }
            c += u[j + vlen];
            u[j + vlen] = (mpz_dig_t)c;
            borrow += (mpz_dbl_dig_signed_t)(c >> MPZ_DIG_SIZE);
        }
        q[j] = (mpz_dig_t)qhat;
    }
    // The remainder is in the low vlen digits; shift it back.
    mpn_shr_bits(u, vlen, s);
    for (size_t i = vlen; i <= ulen; ++i) {
        u[i] = 0;
    }
    *ulen_io = mpn_norm(u, vlen);
}

void mpz_divmod_inpl(mpz_t *quo, mpz_t *rem, const mpz_t *a, const mpz_t *b) {
    if (b->len == 0) {
        ov_raise_ZeroDivisionError();
    }
    bool a_neg = a->neg;
    bool b_neg = b->neg;
    int c = mpn_cmp(a->dig, a->len, b->dig, b->len);
    size_t qalloc = c < 0 ? 2 : a->len - b->len + 1;
    size_t ralloc = a->len + 1;
    mpz_dig_t *qd = new_digits(qalloc < 2 ? 2 : qalloc);
    mpz_dig_t *rd = new_digits(ralloc < 2 ? 2 : ralloc);
    size_t qlen;
    size_t rlen;
    if (c < 0) {
        qlen = 0;
        if (a->len > 0) {
            memcpy(rd, a->dig, a->len * sizeof(mpz_dig_t));
        }
        rlen = a->len;
    } else if (c == 0) {
        qd[0] = 1;
        qlen = 1;
        rlen = 0;
    } else {
        memcpy(rd, a->dig, a->len * sizeof(mpz_dig_t));
        rlen = a->len;
        if (b->len < 3 || a->len < WORD_KERNEL_MIN_DIGITS || !mpn_divmod_by_words(rd, &rlen, b->dig, b->len, qd)) {
            mpz_dig_t *vn = new_digits(b->len + 1);
            mpn_divmod(rd, &rlen, b->dig, b->len, qd, vn);
            m_free(vn);
        }
        qlen = mpn_norm(qd, qalloc);
    }
    // Floor semantics: with different signs and a non-zero remainder the
    // quotient goes one further down and the remainder takes b's sign.
    bool q_neg = a_neg != b_neg;
    bool r_neg = a_neg;
    if (q_neg && rlen > 0) {
        mpz_dig_t one = 1;
        if (qlen + 1 > qalloc) {
            mpz_dig_t *q2 = new_digits(qlen + 1);
            memcpy(q2, qd, qlen * sizeof(mpz_dig_t));
            m_free(qd);
            qd = q2;
            qalloc = qlen + 1;
        }
        qlen = qlen == 0 ? (qd[0] = 1, 1) : mpn_add(qd, qd, qlen, &one, 1);
        // |r'| = |b| - |r|, sign of b.
        mpz_dig_t *r2 = new_digits(b->len + 1);
        rlen = mpn_sub(r2, b->dig, b->len, rd, rlen);
        m_free(rd);
        rd = r2;
        ralloc = b->len + 1;
        r_neg = b_neg;
    }
    mpz_take(quo, qd, qalloc < 2 ? 2 : qalloc, qlen, q_neg);
    mpz_take(rem, rd, ralloc < 2 ? 2 : ralloc, rlen, r_neg);
}

// --- bitwise ------------------------------------------------------------------------------------

enum bitwise_op_t { BITWISE_AND, BITWISE_OR, BITWISE_XOR };

// Digit by digit on the two's-complement forms (negatives complemented and
// incremented on the fly), the result converted back the same way.
static void mpz_bitwise(mpz_t *dest, const mpz_t *a, const mpz_t *b, bitwise_op_t op) {
    bool a_neg = a->neg;
    bool b_neg = b->neg;
    bool r_neg = op == BITWISE_AND ? (a_neg && b_neg) : op == BITWISE_OR ? (a_neg || b_neg) : (a_neg != b_neg);
    size_t len = (a->len > b->len ? a->len : b->len) + 1;
    mpz_dig_t *d = new_digits(len);
    mpz_dbl_dig_t ca = a_neg;
    mpz_dbl_dig_t cb = b_neg;
    mpz_dbl_dig_t cr = r_neg;
    for (size_t i = 0; i < len; ++i) {
        mpz_dbl_dig_t x = i < a->len ? a->dig[i] : 0;
        mpz_dbl_dig_t y = i < b->len ? b->dig[i] : 0;
        if (a_neg) {
            x = (~x & MPZ_DIG_MASK) + ca;
            ca = x >> MPZ_DIG_SIZE;
            x &= MPZ_DIG_MASK;
        }
        if (b_neg) {
            y = (~y & MPZ_DIG_MASK) + cb;
            cb = y >> MPZ_DIG_SIZE;
            y &= MPZ_DIG_MASK;
        }
        mpz_dbl_dig_t r = op == BITWISE_AND ? (x & y) : op == BITWISE_OR ? (x | y) : (x ^ y);
        if (r_neg) {
            r = (~r & MPZ_DIG_MASK) + cr;
            cr = r >> MPZ_DIG_SIZE;
            r &= MPZ_DIG_MASK;
        }
        d[i] = (mpz_dig_t)r;
    }
    mpz_take(dest, d, len, mpn_norm(d, len), r_neg);
}

void mpz_and_inpl(mpz_t *dest, const mpz_t *a, const mpz_t *b) { mpz_bitwise(dest, a, b, BITWISE_AND); }
void mpz_or_inpl(mpz_t *dest, const mpz_t *a, const mpz_t *b) { mpz_bitwise(dest, a, b, BITWISE_OR); }
void mpz_xor_inpl(mpz_t *dest, const mpz_t *a, const mpz_t *b) { mpz_bitwise(dest, a, b, BITWISE_XOR); }

// --- conversions out ----------------------------------------------------------------------------

ov_int_t mpz_hash(const mpz_t *z) {
    uint32_t v = 0;
    size_t top = z->len < 2 ? z->len : 2; // digits above the low two shift out anyway
    for (size_t i = top; i-- > 0;) {
        v = (v << MPZ_DIG_SIZE) | z->dig[i];
    }
    return (ov_int_t)(z->neg ? 0u - v : v);
}

bool mpz_as_int_checked(const mpz_t *z, ov_int_t *value) {
    if (z->len > 2) {
        return false;
    }
    uint32_t v = 0;
    for (size_t i = z->len; i-- > 0;) {
        v = (v << MPZ_DIG_SIZE) | z->dig[i];
    }
    if (v >= 0x80000000u) {
        return false;
    }
    *value = z->neg ? -(ov_int_t)v : (ov_int_t)v;
    return true;
}

ov_float_t mpz_as_float(const mpz_t *z) {
    ov_float_t f = 0;
    for (size_t i = z->len; i-- > 0;) {
        f = f * 65536.0f + (ov_float_t)z->dig[i];
    }
    return z->neg ? -f : f;
}

bool mpz_as_bytes(const mpz_t *z, bool big_endian, bool as_signed, size_t len, uint8_t *buf) {
    bool neg = z->neg;
    mpz_dbl_dig_t carry = neg;
    bool fits = true;
    uint8_t last = 0;
    size_t nbytes = z->len * 2;
    for (size_t i = 0; i < nbytes || (i < len); ++i) {
        mpz_dbl_dig_t b = i < nbytes ? (z->dig[i / 2] >> (8 * (i % 2))) & 0xFF : 0;
        if (neg) {
            b = (~b & 0xFF) + carry;
            carry = b >> 8;
            b &= 0xFF;
        }
        if (i < len) {
            buf[big_endian ? len - 1 - i : i] = (uint8_t)b;
            last = (uint8_t)b;
        } else if (b != (neg ? 0xFFu : 0u)) {
            fits = false;
        }
    }
    if (as_signed && len > 0 && ((last >> 7) != 0) != neg) {
        fits = false;
    }
    if (!as_signed && neg) {
        fits = false;
    }
    if (len == 0 && z->len != 0) {
        fits = false;
    }
    return fits;
}

size_t mpz_as_str_inpl(const mpz_t *z, unsigned base, const char *prefix, char base_char, char comma, char *out) {
    char *s = out;
    unsigned group = base == 10 ? 3 : 4;
    unsigned in_group = 0;
    if (z->len == 0) {
        *s++ = '0';
    } else {
        mpz_dig_t *d = new_digits(z->len);
        memcpy(d, z->dig, z->len * sizeof(mpz_dig_t));
        size_t len = z->len;
        mpz_dbl_dig_t power;
        unsigned count;
        dig_group(base, &power, &count);
        if (power > MPZ_DIG_MASK) { // keep the divisor a digit
            power /= base;
            --count;
        }
        // Several digits per division pass, least significant first.
        while (len > 0) {
            mpz_dbl_dig_t r = power == 10000   ? mpn_div_dig_const<10000>(d, &len) // base 10
                              : power == 32768 ? mpn_div_dig_const<32768>(d, &len) // bases 2 and 8
                              : power == 4096  ? mpn_div_dig_const<4096>(d, &len)  // base 16
                                               : mpn_div_dig(d, &len, power);
            for (unsigned k = 0; k < count && (len > 0 || r != 0); ++k) {
                unsigned dv = r % base;
                r /= base;
                if (comma != 0 && in_group == group) {
                    *s++ = comma;
                    in_group = 0;
                }
                *s++ = (char)(dv < 10 ? '0' + dv : base_char + dv - 10);
                ++in_group;
            }
        }
        m_free(d);
    }
    if (prefix != nullptr) {
        size_t pl = strlen(prefix);
        for (size_t i = pl; i-- > 0;) {
            *s++ = prefix[i];
        }
    }
    if (z->neg) {
        *s++ = '-';
    }
    size_t n = (size_t)(s - out);
    for (size_t i = 0, j = n - 1; i < j; ++i, --j) {
        char t = out[i];
        out[i] = out[j];
        out[j] = t;
    }
    out[n] = 0;
    return n;
}
