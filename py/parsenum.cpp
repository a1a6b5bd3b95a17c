// Number text to values, for number tokens and for int(), float(), complex().
//
// Integers accumulate as a small int; a value that leaves the small range
// hands the whole digit string to the big-integer constructor.
// Decimals accumulate a 32-bit mantissa and a decimal exponent, then scale
// once in single precision: m * 10^e = m * 5^e * 2^e, with 2^e applied like
// ldexpf (saturating to infinity or zero, never wrapping into the sign).
//
// Invariant: nothing is read beyond str + len; every rejection raises the
// same message whether it comes from the text's start, middle or end.
#include "py/parsenum.h"

#include <cmath>

#include "py/misc.h"
#include "py/nlr.h"
#include "py/objcomplex.h"
#include "py/objfloat.h"
#include "py/objint.h"
#include "py/objexcept.h"
#include "py/qstr.h"
#include "py/runtime.h"

static bool is_space(unsigned c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
static bool is_digit(unsigned c) { return c >= '0' && c <= '9'; }

// SyntaxError at the current token when parsing source, ValueError otherwise.
[[noreturn]] static void raise_number_error(ov_lexer_t *lex, ov_obj_t exc) {
    if (lex != nullptr) {
        ov_obj_exception_add_traceback(exc, lex->source_name, lex->tok_line, OV_QSTRnull);
    }
    nlr_jump(exc);
}

// --- integers -------------------------------------------------------------------

size_t ov_parse_num_base(const char *str, size_t len, int *base) {
    const uint8_t *p = (const uint8_t *)str;
    if (len >= 2 && p[0] == '0') {
        unsigned c = p[1] | 0x20;
        if (c == 'x' && (*base == 0 || *base == 16)) {
            *base = 16;
            return 2;
        }
        if (c == 'o' && (*base == 0 || *base == 8)) {
            *base = 8;
            return 2;
        }
        if (c == 'b' && (*base == 0 || *base == 2)) {
            *base = 2;
            return 2;
        }
        if (*base == 0) {
            *base = 1; // "0" then more: only zeros may follow
        }
        return 0;
    }
    if (*base == 0) {
        *base = 10;
    }
    return 0;
}

// The digits did not fit a small int: the text (already validated) is
// handed to the big-integer constructor without its '_' separators and
// trailing whitespace.
static ov_obj_t parse_num_big_integer(const uint8_t *digits, const uint8_t *top, bool neg, int base, ov_lexer_t *lex) {
    (void)lex;
    size_t n = (size_t)(top - digits);
    char *buf = (char *)m_malloc_without_collect(n + 1);
    size_t k = 0;
    for (const uint8_t *p = digits; p < top && !is_space(*p); ++p) {
        if (*p != '_') {
            buf[k++] = (char)*p;
        }
    }
    const char *text = buf;
    ov_obj_t r = ov_obj_new_int_from_str_len(&text, k, neg, (unsigned)base);
    m_free(buf);
    return r;
}

ov_obj_t ov_parse_num_integer(const char *str_, size_t len, int base, ov_lexer_t *lex) {
    const uint8_t *str = (const uint8_t *)str_;
    const uint8_t *top = str + len;
    if (base != 0 && (base < 2 || base > 36)) {
        ov_raise_ValueError_varg("%q must be %d-%d", (qstr)OV_QSTR_base, 2, 36);
    }
    while (str < top && is_space(*str)) {
        ++str;
    }
    bool neg = false;
    if (str < top && (*str == '+' || *str == '-')) {
        neg = *str == '-';
        ++str;
    }
    str += ov_parse_num_base((const char *)str, top - str, &base);
    const uint8_t *digits = str;
    int64_t value = 0;
    bool any = false;
    bool overflow = false;
    for (; str < top; ++str) {
        unsigned c = *str;
        unsigned d;
        if (c == '_') {
            continue;
        }
        if (is_digit(c)) {
            d = c - '0';
        } else if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') {
            d = (c | 0x20) - 'a' + 10;
        } else {
            break;
        }
        if (d >= (unsigned)base) {
            break;
        }
        any = true;
        if (!overflow) {
            value = value * base + d;
            if (value > (int64_t)OV_SMALL_INT_MAX + (neg ? 1 : 0)) {
                overflow = true;
            }
        }
    }
    while (str < top && is_space(*str)) {
        ++str;
    }
    if (!any || str != top) {
        raise_number_error(
            lex, ov_obj_new_exception_msg_varg(lex != nullptr ? &ov_type_SyntaxError : &ov_type_ValueError,
                                               "invalid syntax for integer with base %d", base == 1 ? 0 : base));
    }
    if (overflow) {
        return parse_num_big_integer(digits, top, neg, base, lex);
    }
    return ov_obj_new_small_int((ov_int_t)(neg ? -value : value));
}

// --- decimals ----------------------------------------------------------------------

enum parse_dec_in_t { PARSE_DEC_IN_INTG, PARSE_DEC_IN_FRAC, PARSE_DEC_IN_EXP };

// The mantissa takes a digit while it has room for one more; a digit of the
// integer part that does not fit raises the exponent instead, one of the
// fraction is dropped.
static void dec_take_digit(uint32_t *mant, int32_t *exp, unsigned d, bool frac) {
    if (*mant <= 429496727u) {
        *mant = *mant * 10 + d;
        if (frac) {
            --*exp;
        }
    } else if (!frac) {
        ++*exp;
    }
}

// Case-insensitive match of a lower-case word at p.
static bool match_word(const uint8_t *p, const uint8_t *top, const char *word) {
    for (; *word != 0; ++word, ++p) {
        if (p >= top || (*p | 0x20) != (uint8_t)*word) {
            return false;
        }
    }
    return true;
}

// m * 10^e in single precision.
static ov_float_t dec_scale(uint32_t mant, int64_t e) {
    ov_float_t f = (ov_float_t)mant;
    if (mant == 0 || e == 0) {
        return f;
    }
    // Beyond this every result is already 0 or infinity; clamping keeps the
    // int conversions below exact.
    if (e > 1000) {
        e = 1000;
    } else if (e < -1000) {
        e = -1000;
    }
    int ei = (int)e;
    if (ei >= -10 && ei <= -1) {
        f = f / ov_pow5f(-ei); // 5^1..5^10 are exact: one rounding only
    } else {
        f = f * ov_pow5f(ei);
    }
    return ldexpf(f, ei);
}

// One unsigned decimal number (or inf, infinity, nan) at *pstr, advancing
// *pstr past it; false when there is none.  Raises nothing and allocates
// nothing, so callers outside the interpreter can use it.
static bool parse_dec_unsigned(const uint8_t **pstr, const uint8_t *top, bool allow_imag, ov_float_t *out) {
    const uint8_t *str = *pstr;
    ov_float_t f;
    if (match_word(str, top, "inf")) {
        str += 3;
        if (match_word(str, top, "inity")) {
            str += 5;
        }
        f = INFINITY;
    } else if (match_word(str, top, "nan")) {
        str += 3;
        f = NAN;
    } else {
        uint32_t mant = 0;
        int32_t exp_extra = 0;
        uint32_t exp_val = 0;
        bool exp_neg = false;
        bool any_digit = false;
        bool any_exp_digit = false;
        // Zeros wait until a non-zero digit shows they are inside the
        // mantissa; pending zeros of the integer part still count at the
        // end (1000.0), those of the fraction do not (1.500).
        size_t int_zeros = 0;
        size_t frac_zeros = 0;
        parse_dec_in_t in = PARSE_DEC_IN_INTG;
        for (; str < top; ++str) {
            unsigned c = *str;
            if (c == '_') {
                continue;
            }
            if (in == PARSE_DEC_IN_EXP) {
                if (!is_digit(c)) {
                    break;
                }
                any_exp_digit = true;
                if (exp_val <= 107374180u) {
                    exp_val = exp_val * 10 + (c - '0');
                }
            } else if (is_digit(c)) {
                any_digit = true;
                if (c == '0') {
                    ++(in == PARSE_DEC_IN_INTG ? int_zeros : frac_zeros);
                } else {
                    for (; int_zeros > 0; --int_zeros) {
                        dec_take_digit(&mant, &exp_extra, 0, false);
                    }
                    for (; frac_zeros > 0; --frac_zeros) {
                        dec_take_digit(&mant, &exp_extra, 0, true);
                    }
                    dec_take_digit(&mant, &exp_extra, c - '0', in == PARSE_DEC_IN_FRAC);
                }
            } else if (c == '.' && in == PARSE_DEC_IN_INTG) {
                in = PARSE_DEC_IN_FRAC;
            } else if ((c | 0x20) == 'e') {
                in = PARSE_DEC_IN_EXP;
                if (str + 1 < top && (str[1] == '+' || str[1] == '-')) {
                    exp_neg = str[1] == '-';
                    ++str;
                }
            } else {
                break;
            }
        }
        if (!any_digit && allow_imag && str < top && (*str | 0x20) == 'j') {
            mant = 1; // a bare j is 1j
            any_digit = true;
        }
        if (!any_digit || (in == PARSE_DEC_IN_EXP && !any_exp_digit)) {
            return false;
        }
        int64_t e = (int64_t)exp_extra + (int64_t)int_zeros + (exp_neg ? -(int64_t)exp_val : (int64_t)exp_val);
        f = dec_scale(mant, e);
    }
    *pstr = str;
    *out = f;
    return true;
}

bool ov_parse_num_float(const char *str_, size_t len, ov_float_t *value) {
    const uint8_t *str = (const uint8_t *)str_;
    const uint8_t *top = str + len;
    while (str < top && is_space(*str)) {
        ++str;
    }
    bool neg = false;
    if (str < top && (*str == '+' || *str == '-')) {
        neg = *str == '-';
        ++str;
    }
    ov_float_t f;
    if (!parse_dec_unsigned(&str, top, false, &f)) {
        return false;
    }
    while (str < top && is_space(*str)) {
        ++str;
    }
    if (str != top) {
        return false;
    }
    *value = neg ? -f : f;
    return true;
}

// The imaginary and complex results.
static ov_obj_t parse_num_new_complex(ov_float_t real, ov_float_t imag, ov_lexer_t *lex) {
    (void)lex;
    return ov_obj_new_complex(real, imag);
}

ov_obj_t ov_parse_num_decimal(const char *str_, size_t len, bool allow_imag, bool force_complex, ov_lexer_t *lex) {
    const uint8_t *str = (const uint8_t *)str_;
    const uint8_t *top = str + len;
    ov_float_t real = 0;
    ov_float_t imag = 0;
    bool have_imag = false;
    bool have_real = false;

    while (str < top && is_space(*str)) {
        ++str;
    }
    for (;;) { // once for a number, twice for "real+imagj" under force_complex
        bool neg = false;
        if (str < top && (*str == '+' || *str == '-')) {
            neg = *str == '-';
            ++str;
        }
        ov_float_t f;
        bool is_imag = false;
        if (!parse_dec_unsigned(&str, top, allow_imag, &f)) {
            goto syntax_error;
        }
        if (neg) {
            f = -f;
        }
        if (allow_imag && str < top && (*str | 0x20) == 'j') {
            ++str;
            is_imag = true;
        }
        if (is_imag) {
            if (have_imag) {
                goto syntax_error;
            }
            imag = f;
            have_imag = true;
            break;
        }
        if (have_real) {
            goto syntax_error; // "1+2" under force_complex: the second part must be imaginary
        }
        real = f;
        have_real = true;
        if (force_complex && str < top && (*str == '+' || *str == '-')) {
            continue;
        }
        break;
    }
    while (str < top && is_space(*str)) {
        ++str;
    }
    if (str != top) {
        goto syntax_error;
    }
    if (have_imag || force_complex) {
        return parse_num_new_complex(real, imag, lex);
    }
    return ov_obj_new_float(real);

syntax_error:
    raise_number_error(lex, ov_obj_new_exception_msg(lex != nullptr ? &ov_type_SyntaxError : &ov_type_ValueError,
                                                     "invalid syntax for number"));
}
