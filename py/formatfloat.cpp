// Float to text in single precision: ov_format_float and its decimal
// scaling ov_decimal_exp.
//
// The digits come from a search, not from exact decimal arithmetic: scale
// the value by a power of ten into an integer mantissa of n digits (below
// 2^32), render it, read the text back with the number parser and compare
// the 30-bit values (the two mantissa bits a boxed float drops are ignored).
// A miss is nudged toward the value in shrinking steps; with no hit, one
// more digit is tried.  So repr prints the fewest digits (6 to 9) that
// read back as the same stored value, and an explicit precision prints the
// nearest digits even where single-precision scaling is inexact.
//
// Invariant: nothing is written at or beyond buf + buf_size - 1 (the NUL
// goes there at the latest); every text handed to the parser is a number
// this file rendered, so the parser never raises here.
#include <cmath>

#include "py/objfloat.h"
#include "py/parsenum.h"
#include "py/print.h"

// --- decimal scaling ------------------------------------------------------------------

// x * 10^e as x * 2^e * 5^e.  The power of two is applied with ldexpf, which
// saturates to infinity or zero and scales denormals correctly.  For e > 0
// it goes first (exact unless the result overflows anyway); for e < 0 the
// power of five goes first, so that a result in the denormal range is
// rounded once, by ldexpf.  5^1 .. 5^10 are exact in single precision, so
// small negative exponents divide by them instead of multiplying by an
// inexact reciprocal.
// powf(5, n) for n = 0 .. 55 and powf(5, -n) for n = 0 .. 50, made once by
// the same calls that would otherwise be made per scaling (so every result
// is the same): printing and parsing a float scale several times each.
static ov_float_t pow5_up[56];
static ov_float_t pow5_down[51];

static void make_pow5_tables() {
    for (int n = 0; n <= 55; ++n) {
        pow5_up[n] = powf(5.0f, (ov_float_t)n);
    }
    for (int n = 0; n <= 50; ++n) {
        pow5_down[n] = powf(5.0f, (ov_float_t)-n);
    }
}

ov_float_t ov_pow5f(int n) {
    if (pow5_up[0] == 0) {
        make_pow5_tables();
    }
    if (n >= 0 && n <= 55) {
        return pow5_up[n];
    }
    if (n < 0 && n >= -50) {
        return pow5_down[-n];
    }
    return powf(5.0f, (ov_float_t)n);
}

ov_float_t ov_decimal_exp(ov_float_t x, int e) {
    if (e == 0 || x == 0) {
        return x;
    }
    if (pow5_up[0] == 0) {
        make_pow5_tables();
    }
    if (e > 0) {
        x = ldexpf(x, e > 1000 ? 1000 : e);
        for (; e > 55; e -= 55) {
            x *= pow5_up[55]; // 5^56 and up overflow on their own
        }
        return x * pow5_up[e];
    }
    if (e < -1000) {
        e = -1000;
    }
    int n = -e;
    if (n <= 10) {
        x = x / pow5_up[n];
    } else {
        for (; n > 50; n -= 50) {
            x *= pow5_down[50]; // 5^-55 and below are denormal themselves
        }
        x *= pow5_down[n];
    }
    return ldexpf(x, e);
}

// --- rendering ----------------------------------------------------------------------------

namespace {

enum float_style_t { STYLE_FIXED, STYLE_GENERAL, STYLE_EXP };

constexpr int NO_POINT = 1000; // a point position no rendering reaches

// Bounded output: characters past top are dropped.
struct float_out_t {
    char *p;
    char *top;
    void put(char c) {
        if (p < top) {
            *p++ = c;
        }
    }
};

uint64_t pow10_u64(int n) {
    uint64_t r = 1;
    while (n-- > 0) {
        r *= 10;
    }
    return r;
}

// What the digit search fixes once per call.
struct float_layout_t {
    float_style_t style;
    int T;       // general style: exponents from T up are written in exponent form
    int E;       // decimal exponent: 10^E <= f < 10^(E+1)
    int point;   // the point follows digit index point (NO_POINT: none among the digits)
    int A;       // zeros beyond the 9 digits a float can carry
    int L;       // most significant digits
    char e_char; // 'e' or 'E'
};

// The n digits of m (zero-padded), then zeros more zeros, with the point
// after digit index point; trailing zeros dropped in general style; the
// exponent where the style wants one.
char *ov_format_mantissa(uint64_t m, int n, const float_layout_t &lay, int zeros, char *out, char *top) {
    float_style_t style = lay.style;
    int E = lay.E;
    int point = lay.point;
    float_out_t o = {out, top};
    if (m >= pow10_u64(n)) { // rounding carried into a new digit
        if (style == STYLE_FIXED) {
            if (point != NO_POINT) {
                ++point;
            }
            ++n;
        } else {
            m /= 10;
            ++E;
        }
    }
    bool wrote_point = false;
    if (style == STYLE_GENERAL && E != 0) {
        if (E >= -4 && E < 0) {
            o.put('0');
            o.put('.');
            wrote_point = true;
            for (int i = 0; i < -E - 1; ++i) {
                o.put('0');
            }
            for (int i = 0; i < -E && n > 1 && m % 10 == 0; ++i) {
                m /= 10;
                --n;
            }
            point = NO_POINT;
            E = 0;
        } else if (E > 0 && E < lay.T) {
            point += E;
            E = 0;
            if (point >= n) {
                zeros = point - n + 1;
            }
        }
    }
    char digits[20];
    // Mantissas are below 2^32 (nine digits at most): 32-bit division is
    // much cheaper than the 64-bit kind on a 32-bit core.
    int d = n - 1;
    for (; d >= 0 && m > UINT32_MAX; --d) {
        digits[d] = (char)('0' + m % 10);
        m /= 10;
    }
    for (uint32_t m32 = (uint32_t)m; d >= 0; --d) {
        digits[d] = (char)('0' + m32 % 10);
        m32 /= 10;
    }
    int total = n + zeros;
    for (int i = 0; i < total; ++i) {
        o.put(i < n ? digits[i] : '0');
        if (i == point && i + 1 < total) {
            o.put('.');
            wrote_point = true;
        }
    }
    if (style == STYLE_GENERAL && wrote_point) {
        while (o.p > out && o.p[-1] == '0') {
            --o.p;
        }
        if (o.p > out && o.p[-1] == '.') {
            --o.p;
        }
    }
    if (style != STYLE_FIXED && (E != 0 || style == STYLE_EXP)) {
        o.put(lay.e_char);
        o.put(E < 0 ? '-' : '+');
        unsigned ue = (unsigned)(E < 0 ? -E : E);
        if (ue >= 100) {
            o.put((char)('0' + ue / 100));
        }
        o.put((char)('0' + ue / 10 % 10));
        o.put((char)('0' + ue % 10));
    }
    return o.p;
}

// The stored (30-bit) value of a text this file rendered.
ov_obj_t read_back(const char *start, const char *end) {
    return ov_parse_num_decimal(start, (size_t)(end - start), false, false, nullptr);
}

} // namespace

// --- ov_format_float ------------------------------------------------------------------------

int ov_format_float(ov_float_t f, char *buf, size_t buf_size, char fmt, int prec, char sign_char) {
    char *s = buf;
    if (std::signbit(f) && !std::isnan(f)) {
        *s++ = '-';
        f = -f;
    } else if (sign_char != 0) {
        *s++ = sign_char;
    }
    int size = (int)buf_size - (int)(s - buf); // room left, the NUL included
    char *top = buf + buf_size - 1;
    bool upper = (fmt & 0x20) == 0;
    if (std::isnan(f) || f > FLT_MAX) {
        const char *word = std::isnan(f) ? "nan" : "inf";
        for (; *word != 0 && s < top; ++word) {
            *s++ = upper ? (char)(*word - 0x20) : *word;
        }
        *s = 0;
        return (int)(s - buf);
    }

    float_layout_t lay;
    char lower_fmt = (char)(fmt | 0x20);
    lay.style = lower_fmt == 'f' ? STYLE_FIXED : lower_fmt == 'g' ? STYLE_GENERAL : STYLE_EXP;
    lay.e_char = upper ? 'E' : 'e';
    int max = size - 3;
    // Digits beyond the buffer are never printed: a precision above its size
    // lays out the same as the size itself, and cannot overflow the sums below.
    if (prec > (int)buf_size && prec != 99) {
        prec = (int)buf_size;
    }
    if (prec < 0) {
        prec = 6;
        lay.T = prec < max ? prec : max;
    } else if (prec == 99) {
        prec = 9;
        lay.T = 16;
    } else {
        lay.T = prec < max ? prec : max;
    }

    int E = 0;
    if (f != 0) {
        uint32_t bits;
        memcpy(&bits, &f, 4);
        E = (int)((float)((int)((bits >> 23) & 0xFF) - 127) * 0.30103f);
        while (f >= ov_decimal_exp(1.0f, E + 1)) {
            ++E;
        }
        while (f < ov_decimal_exp(1.0f, E)) {
            --E;
        }
    }
    lay.E = E;

    int L;
    int Z = 0;
    int W;
    if (lay.style == STYLE_EXP) {
        L = prec + 1;
        W = 7;
    } else if (lay.style == STYLE_GENERAL) {
        L = prec == 0 ? 1 : prec;
        W = 7;
    } else if (E < 1 || prec + E + 2 <= size) {
        int d = prec < max ? prec : max;
        if (E >= 0) {
            L = E + 1 + d;
        } else if (d <= 2 || E >= -2) {
            L = d + 1;
        } else {
            Z = (-E < d ? -E : d) - 2;
            L = d - Z;
        }
        W = 3;
    } else {
        lay.style = STYLE_GENERAL; // too long for the buffer in fixed form
        L = prec + 1;
        W = 7;
    }
    lay.A = 0;
    if (L > 9) {
        lay.A = L - 9;
        L = 9;
    }
    if (lay.A > size - L - W) {
        lay.A = size - L - W > 0 ? size - L - W : 0;
    }
    lay.L = L;

    // Fixed style below 10^-2: "0." and Z zeros lead, the digits follow.
    char *digits_at = s;
    if (lay.style == STYLE_FIXED && Z > 0) {
        float_out_t o = {s, top};
        o.put('0');
        o.put('.');
        for (int i = 0; i < Z; ++i) {
            o.put('0');
        }
        digits_at = o.p;
    }
    lay.point = lay.style != STYLE_FIXED ? 0 : E >= 0 ? E : Z > 0 ? NO_POINT : 0;

    ov_obj_t target = ov_obj_new_float(f);
    ov_float_t target_val = ov_obj_float_value(target);
    char *end = s;
    int64_t best_m = 0;
    int best_n = 0;
    for (int n = L < 6 ? L : 6; n <= L; ++n) {
        int k;
        if (f == 0) {
            k = 0;
        } else if (lay.style == STYLE_FIXED && E < 0) {
            k = Z > 0 ? n + Z : n - 1;
        } else {
            k = n - E - 1;
        }
        int64_t m;
        if (n >= 7 && k >= 2) {
            // Part of the scale in integer arithmetic: a float holds 7 or 8
            // digits exactly where it could not hold 9.
            if (n == 7 || k == 2) {
                m = 10 * (int64_t)truncf(ov_decimal_exp(f, k - 1) + 0.5f);
            } else {
                m = 100 * (int64_t)truncf(ov_decimal_exp(f, k - 2) + 0.5f);
            }
        } else {
            m = (int64_t)truncf(ov_decimal_exp(f, k) + 0.5f);
        }
        // Padding to the requested digits; general style drops them anyway.
        int zeros = lay.A + (lay.style == STYLE_GENERAL ? 0 : L - n);

        end = ov_format_mantissa((uint64_t)m, n, lay, zeros, digits_at, top);
        ov_obj_t got = read_back(s, end);
        if (got == target) {
            *end = 0;
            return (int)(end - buf);
        }
        ov_float_t got_val = ov_obj_float_value(got);
        bool last_is_best = true;
        best_m = m;
        best_n = n;
        ov_float_t best_diff = fabsf(got_val - target_val);
        int64_t step = n <= 6 ? 1 : (int64_t)1 << (3 * n - 18);
        for (int steps = 0; steps < 12; ++steps) {
            m += got_val > target_val ? -step : step;
            if (m < 0) {
                m = 0;
            }
            end = ov_format_mantissa((uint64_t)m, n, lay, zeros, digits_at, top);
            got = read_back(s, end);
            if (got == target) {
                *end = 0;
                return (int)(end - buf);
            }
            got_val = ov_obj_float_value(got);
            ov_float_t diff = fabsf(got_val - target_val);
            last_is_best = diff < best_diff || (diff == best_diff && m % 10 == 0);
            if (last_is_best) {
                best_diff = diff;
                best_m = m;
            }
            if (step == 1) {
                break;
            }
            step /= 2;
        }
        if (n == L && !last_is_best) {
            int z = lay.A + (lay.style == STYLE_GENERAL ? 0 : L - best_n);
            end = ov_format_mantissa((uint64_t)best_m, best_n, lay, z, digits_at, top);
        }
    }
    *end = 0;
    return (int)(end - buf);
}
