// The printer: an output target (data plus a write function) and the
// printf-style formatter every message goes through, with the extra
// conversions %q (interned string) and %S (compressed message).
//
// Invariant: a printer only ever receives whole pieces of text through
// print_strn; every function here returns the number of bytes it passed on.
#pragma once

#include <cstdarg>

#include "py/message.h"
#include "py/obj.h"

typedef void (*ov_print_strn_t)(void *data, const char *str, size_t len);

struct ov_print_t {
    void *data;
    ov_print_strn_t print_strn;
};

// A printer for the JSON print kind: separators between items and after keys.
struct ov_print_ext_t {
    ov_print_t base;
    const char *item_separator;
    const char *key_separator;
};

// Printer flags (bits 9 and up: the grouping character for integers).
enum : unsigned {
    FMT_ALIGN_LEFT = 0x001,
    FMT_PLUS_SIGN = 0x002,
    FMT_SPACE_SIGN = 0x004,
    FMT_BASE_PREFIX = 0x008,
    FMT_PAD_INSIDE_SIGN = 0x010,
    FMT_ALIGN_CENTER = 0x020,
    FMT_PERCENT_SUFFIX = 0x040,
    FMT_OCTAL_LETTER = 0x080,
    FMT_FORCE_POINT = 0x100,
    FMT_SEPARATOR_SHIFT = 9,
};

// The console (LF written as CR LF).
extern const ov_print_t ov_plat_print;

// A printer that writes nothing and adds the byte count to the size_t its
// data points at: measures output before a buffer is sized for it.
void ov_print_count_strn(void *data, const char *str, size_t len);
static inline ov_print_t ov_print_counter(size_t *count) { return ov_print_t{count, ov_print_count_strn}; }

int ov_print_str(const ov_print_t *print, const char *str);
// The text padded with fill to width: right-aligned unless FMT_ALIGN_LEFT
// or FMT_ALIGN_CENTER (centre: the extra pad character goes to the right).
int ov_print_strn(const ov_print_t *print, const char *str, size_t len, unsigned flags, char fill, int width);
// An integer value in base 2, 8, 10 or 16 (base_char 'a' or 'A' sets the
// case of digits and prefix letters).  prec, when >= 0, is a minimum number
// of digits.  A zero fill that is not left-aligned or centred goes between
// sign/prefix and digits, keeping the grouping character's pattern.
int ov_print_ov_int(const ov_print_t *print, ov_obj_t x, int base, int base_char, unsigned flags, char fill, int width,
                    int prec);
// A float in style fmt ('e', 'f', 'g' or upper case), formatted into a
// 33-byte buffer by ov_format_float, then: ".0" appended under
// FMT_FORCE_POINT when the text has no '.', 'e' or 'n'; '%' appended under
// FMT_PERCENT_SUFFIX; padded like ov_print_strn, the sign written before
// the padding under FMT_PAD_INSIDE_SIGN.  prec < 0: the default (6); 99:
// the shortest text that reads back as the same value (repr).
int ov_print_float(const ov_print_t *print, ov_float_t f, char fmt, unsigned flags, char fill, int width, int prec);
// Float to text: sign ('-', or sign_char when non-zero), then the digits
// in style fmt with precision prec (as ov_print_float).  Writes at most
// buf_size - 1 characters and a NUL; returns the count without the NUL.
// buf_size must be at least 19.  Every float conversion goes through here.
int ov_format_float(ov_float_t f, char *buf, size_t buf_size, char fmt, int prec, char sign_char);

int ov_printf(const ov_print_t *print, const char *fmt, ...);
int ov_vprintf(const ov_print_t *print, const char *fmt, va_list args);
// The same for a compressed format string (a message of the message store).
int ov_cprintf(const ov_print_t *print, ov_rom_error_text_t compressed_fmt, ...);
int ov_vcprintf(const ov_print_t *print, ov_rom_error_text_t compressed_fmt, va_list args);
