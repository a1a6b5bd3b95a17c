// The printer: padding, integer output and the printf-style formatter.
//
// Invariant: nothing here allocates, so messages can be formatted while
// the heap is full or locked (exception construction depends on it); the
// only way out other than returning is a raise from an object's own print
// function or an integer conversion.
#include "py/print.h"

#include <cassert>
#include <cfloat>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "py/misc.h"
#include "py/objint.h"
#include "py/ovhal.h"
#include "py/qstr.h"

static void plat_print_strn(void *data, const char *str, size_t len) { ov_hal_stdout_tx_strn_cooked(str, len); }

const ov_print_t ov_plat_print = {nullptr, plat_print_strn};

void ov_print_count_strn(void *data, const char *str, size_t len) { *(size_t *)data += len; }

int ov_print_str(const ov_print_t *print, const char *str) {
    size_t len = strlen(str);
    if (len != 0) {
        print->print_strn(print->data, str, len);
    }
    return (int)len;
}

// --- padding -------------------------------------------------------------------

static const char pad_spaces[] = "                ";
static const char pad_zeroes[] = "0000000000000000";
constexpr int PAD_CHUNK = 16;

// n copies of fill, in chunks of 16.
static int print_pad(const ov_print_t *print, char fill, int n) {
    if (n <= 0) {
        return 0;
    }
    char row[PAD_CHUNK];
    const char *src = fill == ' ' ? pad_spaces : fill == '0' ? pad_zeroes : nullptr;
    if (src == nullptr) {
        memset(row, fill, PAD_CHUNK);
        src = row;
    }
    for (int left = n; left > 0; left -= PAD_CHUNK) {
        print->print_strn(print->data, src, left < PAD_CHUNK ? (size_t)left : (size_t)PAD_CHUNK);
    }
    return n;
}

int ov_print_strn(const ov_print_t *print, const char *str, size_t len, unsigned flags, char fill, int width) {
    int left = 0;
    int right = 0;
    int pad = width - (int)len;
    if (pad > 0) {
        if (flags & FMT_ALIGN_LEFT) {
            right = pad;
        } else if (flags & FMT_ALIGN_CENTER) {
            left = pad / 2;
            right = pad - left;
        } else {
            left = pad;
        }
    }
    print_pad(print, fill, left);
    if (len != 0) {
        print->print_strn(print->data, str, len);
    }
    print_pad(print, fill, right);
    return (int)len + left + right;
}

// --- integers ----------------------------------------------------------------

// Internal to this file: the prefix letter stays lower case (pointers
// print "0x" before upper-case digits too).
constexpr unsigned FMT_PRIV_LOWER_PREFIX = 1u << 30;

// Room for 32 binary digits, their grouping characters, sign and prefix.
constexpr size_t INT_BUF_LEN = 32 + 16 + 4;

// The rare form with more precision zeros than the digit buffer holds:
// [pad] sign/prefix [pad inside] zeros digits [pad], the zeros written as
// padding so that no buffer has to hold them.
static int print_int_long_prec(const ov_print_t *print, const char *p, const char *digits, const char *end,
                               int lead_zeros, bool pad_inside, unsigned flags, char fill, int width) {
    int body = (int)(end - p);
    int pad = width > body && width - body > lead_zeros ? width - body - lead_zeros : 0;
    int left = 0;
    int inside = 0;
    int right = 0;
    if (pad_inside) {
        inside = pad;
    } else if (flags & FMT_ALIGN_LEFT) {
        right = pad;
    } else if (flags & FMT_ALIGN_CENTER) {
        left = pad / 2;
        right = pad - left;
    } else {
        left = pad;
    }
    int chrs = print_pad(print, fill, left);
    if (digits > p) {
        print->print_strn(print->data, p, (size_t)(digits - p));
    }
    chrs += print_pad(print, fill, inside) + print_pad(print, '0', lead_zeros);
    print->print_strn(print->data, digits, (size_t)(end - digits));
    return chrs + body + print_pad(print, fill, right);
}

// Writes sign, prefix and the magnitude's digits (mag, nmag characters,
// most significant first; grouped here) as one text and pads it.  The text
// is built from the right end of buf, which must hold the grouped digits
// and 8 more.  prec is a minimum digit count (-1: none).
static int print_int_digits(const ov_print_t *print, const char *mag, size_t nmag, bool neg, int base, int base_char,
                            unsigned flags, char fill, int width, int prec, char *buf, size_t buf_len) {
    char *end = buf + buf_len;
    char *p = end;
    char sep = (char)((flags >> FMT_SEPARATOR_SHIFT) & 0xFF);
    int group = base == 10 ? 3 : 4;

    int ndigits = 0;
    for (size_t i = nmag; i-- > 0;) {
        if (sep != 0 && ndigits != 0 && ndigits % group == 0) {
            *--p = sep;
        }
        *--p = mag[i];
        ++ndigits;
    }
    // A minimum digit count (from a precision) pads with ungrouped zeros;
    // those that do not fit the buffer are written as padding below.
    while (prec > ndigits && p > buf + 4) {
        *--p = '0';
        ++ndigits;
    }
    int lead_zeros = prec > ndigits ? prec - ndigits : 0;
    char *digits = p;

    if (flags & FMT_BASE_PREFIX) {
        char letter = 0;
        char letter_base = (flags & FMT_PRIV_LOWER_PREFIX) ? 'a' : (char)base_char;
        if (base == 2) {
            letter = (char)(letter_base + ('b' - 'a'));
        } else if (base == 8) {
            letter = (flags & FMT_OCTAL_LETTER) ? (char)(letter_base + ('o' - 'a')) : 0;
        } else if (base == 16) {
            letter = (char)(letter_base + ('x' - 'a'));
        }
        if (base != 10) {
            if (letter != 0) {
                *--p = letter;
            }
            *--p = '0';
        }
    }
    if (neg) {
        *--p = '-';
    } else if (flags & FMT_PLUS_SIGN) {
        *--p = '+';
    } else if (flags & FMT_SPACE_SIGN) {
        *--p = ' ';
    }

    bool pad_inside = (flags & FMT_PAD_INSIDE_SIGN) || (fill == '0' && !(flags & (FMT_ALIGN_LEFT | FMT_ALIGN_CENTER)));
    if (lead_zeros > 0) {
        return print_int_long_prec(print, p, digits, end, lead_zeros, pad_inside, flags, fill, width);
    }
    int total = (int)(end - p);
    if (!pad_inside || width <= total) {
        return ov_print_strn(print, p, (size_t)(end - p), flags, fill, width);
    }

    // Sign and prefix, then the padding, then the digits.
    int chrs = 0;
    if (digits > p) {
        print->print_strn(print->data, p, (size_t)(digits - p));
        chrs += (int)(digits - p);
    }
    int pad = width - total;
    if (fill == '0' && sep != 0) {
        // Continue the grouping pattern leftwards through the zeros; never
        // start with a separator (one more zero instead).
        int pos = (int)(end - digits); // characters already to the right
        int first = pos + pad - 1;     // position of the leftmost pad character
        if ((first + 1) % (group + 1) == 0) {
            ++pad;
        }
        char row[PAD_CHUNK];
        int n = 0;
        for (int i = pos + pad - 1; i >= pos; --i) {
            row[n++] = ((i + 1) % (group + 1) == 0) ? sep : '0';
            if (n == PAD_CHUNK) {
                print->print_strn(print->data, row, (size_t)n);
                n = 0;
            }
        }
        if (n != 0) {
            print->print_strn(print->data, row, (size_t)n);
        }
        chrs += pad;
    } else {
        chrs += print_pad(print, fill, pad);
    }
    print->print_strn(print->data, digits, (size_t)(end - digits));
    return chrs + (int)(end - digits);
}

// A machine integer's magnitude and sign.
static int print_machine_int(const ov_print_t *print, ov_uint_t mag, bool neg, int base, int base_char, unsigned flags,
                             char fill, int width, int prec) {
    char digits[32];
    char *d = digits + sizeof(digits);
    do {
        unsigned dig = mag % (unsigned)base;
        *--d = (char)(dig < 10 ? '0' + dig : base_char + dig - 10);
        mag /= (unsigned)base;
    } while (mag != 0);
    char buf[INT_BUF_LEN];
    return print_int_digits(print, d, (size_t)(digits + sizeof(digits) - d), neg, base, base_char, flags, fill, width,
                            prec, buf, sizeof(buf));
}

int ov_print_ov_int(const ov_print_t *print, ov_obj_t x, int base, int base_char, unsigned flags, char fill, int width,
                    int prec) {
    if (!ov_obj_is_type(x, &ov_type_int)) {
        ov_int_t v = ov_obj_get_int(x); // small ints and bools
        bool neg = v < 0;
        ov_uint_t mag = neg ? (ov_uint_t)0 - (ov_uint_t)v : (ov_uint_t)v;
        return print_machine_int(print, mag, neg, base, base_char, flags, fill, width, prec);
    }
    // A big integer: its own radix conversion gives the digits, then the
    // same sign, prefix, grouping and padding rules.
    char small[INT_BUF_LEN];
    char *text_buf = small;
    size_t text_size = sizeof(small);
    size_t n;
    const char *text = ov_obj_int_formatted(&text_buf, &text_size, &n, x, (unsigned)base, "", (char)base_char, 0);
    bool neg = n > 0 && text[0] == '-';
    if (neg) {
        ++text;
        --n;
    }
    size_t buf_len = n + n / 3 + 8;
    char *buf = (char *)m_malloc_without_collect(buf_len);
    int chrs = print_int_digits(print, text, n, neg, base, base_char, flags, fill, width, prec, buf, buf_len);
    m_free(buf);
    if (text_buf != small) {
        m_free(text_buf);
    }
    return chrs;
}

// --- messages ----------------------------------------------------------------

// A compressed message, as %S formats it: decompressed on the stack, then
// printed as %s would print it.
static int print_message(const ov_print_t *print, ov_rom_error_text_t msg, int prec, unsigned flags, char fill,
                         int width) {
    char text[decompress_length(msg)];
    decompress(msg, text);
    size_t len = strlen(text);
    if (prec >= 0 && (size_t)prec < len) {
        len = (size_t)prec;
    }
    return ov_print_strn(print, text, len, flags, fill, width);
}

// --- the formatter -------------------------------------------------------------

int ov_printf(const ov_print_t *print, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int n = ov_vprintf(print, fmt, ap);
    va_end(ap);
    return n;
}

int ov_vprintf(const ov_print_t *print, const char *fmt, va_list args) {
    int chrs = 0;
    for (;;) {
        const char *run = fmt;
        while (*fmt != '\0' && *fmt != '%') {
            ++fmt;
        }
        if (fmt > run) {
            print->print_strn(print->data, run, (size_t)(fmt - run));
            chrs += (int)(fmt - run);
        }
        if (*fmt == '\0') {
            break;
        }
        ++fmt; // the '%'

        unsigned flags = 0;
        char fill = ' ';
        for (;; ++fmt) {
            if (*fmt == '-') {
                flags |= FMT_ALIGN_LEFT;
            } else if (*fmt == '+') {
                flags |= FMT_PLUS_SIGN;
            } else if (*fmt == ' ') {
                flags |= FMT_SPACE_SIGN;
            } else if (*fmt == '0') {
                flags |= FMT_PAD_INSIDE_SIGN;
                fill = '0';
            } else {
                break;
            }
        }
        if (flags & FMT_ALIGN_LEFT) {
            // Left alignment pads after the text, where zeros would change it.
            flags &= ~FMT_PAD_INSIDE_SIGN;
            fill = ' ';
        }

        int width = 0;
        if (*fmt == '*') {
            width = va_arg(args, int);
            ++fmt;
            if (width < 0) {
                flags |= FMT_ALIGN_LEFT;
                flags &= ~FMT_PAD_INSIDE_SIGN;
                fill = ' ';
                width = -width;
            }
        } else {
            while (*fmt >= '0' && *fmt <= '9') {
                width = width * 10 + (*fmt++ - '0');
            }
        }

        int prec = -1;
        if (*fmt == '.') {
            ++fmt;
            if (*fmt == '*') {
                prec = va_arg(args, int);
                ++fmt;
            } else {
                prec = 0;
                while (*fmt >= '0' && *fmt <= '9') {
                    prec = prec * 10 + (*fmt++ - '0');
                }
            }
        }

        // long is the machine word here, so 'l' changes nothing.
        while (*fmt == 'l') {
            ++fmt;
        }

        char conv = *fmt;
        if (conv == '\0') {
            break; // a format cut short after '%': stop
        }
        ++fmt;
        switch (conv) {
            case '%':
                print->print_strn(print->data, "%", 1);
                chrs += 1;
                break;
            case 'c': {
                char c = (char)va_arg(args, int);
                chrs += ov_print_strn(print, &c, 1, flags, fill, width);
                break;
            }
            case 's': {
                const char *s = va_arg(args, const char *);
                if (s == nullptr) {
                    s = "(null)";
                }
                size_t len = strlen(s);
                if (prec >= 0 && (size_t)prec < len) {
                    len = (size_t)prec;
                }
                chrs += ov_print_strn(print, s, len, flags, fill, width);
                break;
            }
            case 'q': {
                qstr q = va_arg(args, qstr);
                size_t len;
                const uint8_t *data = qstr_data(q, &len);
                if (prec >= 0 && (size_t)prec < len) {
                    len = (size_t)prec;
                }
                chrs += ov_print_strn(print, (const char *)data, len, flags, fill, width);
                break;
            }
            case 'S': chrs += print_message(print, va_arg(args, ov_rom_error_text_t), prec, flags, fill, width); break;
            case 'b': {
                const char *s = va_arg(args, int) ? "true" : "false";
                chrs += ov_print_strn(print, s, strlen(s), flags, fill, width);
                break;
            }
            case 'd':
            case 'i': {
                int v = va_arg(args, int);
                bool neg = v < 0;
                ov_uint_t mag = neg ? (ov_uint_t)0 - (ov_uint_t)v : (ov_uint_t)v;
                chrs += print_machine_int(print, mag, neg, 10, 'a', flags, fill, width, -1);
                break;
            }
            case 'u':
                chrs += print_machine_int(print, va_arg(args, unsigned), false, 10, 'a', flags, fill, width, -1);
                break;
            case 'x':
            case 'X':
                chrs += print_machine_int(print, va_arg(args, unsigned), false, 16, conv == 'x' ? 'a' : 'A', flags,
                                          fill, width, -1);
                break;
            case 'p':
            case 'P': {
                ov_uint_t v = (ov_uint_t)(uintptr_t)va_arg(args, void *);
                chrs += print_machine_int(print, v, false, 16, conv == 'p' ? 'a' : 'A',
                                          flags | FMT_BASE_PREFIX | FMT_PRIV_LOWER_PREFIX, fill, width, -1);
                break;
            }
            case 'e':
            case 'E':
            case 'f':
            case 'F':
            case 'g':
            case 'G':
                // Passed as a double by the C calling rules; the system's floats are single precision.
                chrs += ov_print_float(print, (ov_float_t)va_arg(args, double), conv, flags, fill, width, prec);
                break;
            default: assert(!"unknown conversion in a format"); break;
        }
    }
    return chrs;
}

int ov_cprintf(const ov_print_t *print, ov_rom_error_text_t compressed_fmt, ...) {
    va_list ap;
    va_start(ap, compressed_fmt);
    int n = ov_vcprintf(print, compressed_fmt, ap);
    va_end(ap);
    return n;
}

int ov_vcprintf(const ov_print_t *print, ov_rom_error_text_t compressed_fmt, va_list args) {
    char fmt[decompress_length(compressed_fmt)];
    return ov_vprintf(print, decompress(compressed_fmt, fmt), args);
}

// --- floats -------------------------------------------------------------------------
// (ov_format_float, the digit search, is in py/formatfloat.cpp)

constexpr size_t FLOAT_BUF_LEN = 33;

int ov_print_float(const ov_print_t *print, ov_float_t f, char fmt, unsigned flags, char fill, int width, int prec) {
    char buf[FLOAT_BUF_LEN + 3]; // room for ".0" and '%' after the formatted text
    char sign = (flags & FMT_PLUS_SIGN) ? '+' : (flags & FMT_SPACE_SIGN) ? ' ' : 0;
    int len = ov_format_float(f, buf, FLOAT_BUF_LEN, fmt, prec, sign);
    if ((flags & FMT_FORCE_POINT) && memchr(buf, '.', (size_t)len) == nullptr &&
        memchr(buf, 'e', (size_t)len) == nullptr && memchr(buf, 'n', (size_t)len) == nullptr) {
        buf[len++] = '.';
        buf[len++] = '0';
    }
    if (flags & FMT_PERCENT_SUFFIX) {
        buf[len++] = '%';
    }
    int chrs = 0;
    const char *s = buf;
    if ((flags & FMT_PAD_INSIDE_SIGN) && len > 0 && (buf[0] == '-' || buf[0] == '+' || buf[0] == ' ')) {
        print->print_strn(print->data, buf, 1);
        ++s;
        --len;
        --width;
        ++chrs;
    }
    return chrs + ov_print_strn(print, s, (size_t)len, flags, fill, width);
}
