// Text formatting: the % operator on str and bytes, and str.format with
// its format mini-language.
//
// Both build their result in one vstr_t through its printer and hand the
// buffer over to the new string at the end; on an error the partial
// buffer is garbage.  Invariant: every width and precision is parsed with
// an overflow check, and room for a width is asked for before padding is
// written, so huge requests fail with ValueError or MemoryError and never
// run past a buffer; every code point given for %c or {:c} is checked
// before it is encoded, so the result stays valid UTF-8.
#include <climits>

#include "py/gc.h"
#include "py/map.h"
#include "py/objdict.h"
#include "py/objstr.h"
#include "py/objstr_impl.h"
#include "py/objtuple.h"
#include "py/print.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "py/unicode.h"

namespace {

// The output of one formatting run.
struct fmt_out_t {
    vstr_t vstr;
    // The printer writes into the vstr above, so text added straight to the vstr and text printed
    // through this keep their order in one buffer; the formatting code mixes the two freely.
    ov_print_t print;
};

void out_init(fmt_out_t *out, size_t alloc) { vstr_init_print(&out->vstr, alloc, &out->print); }

// Room for n more bytes now, so that a huge width fails at once with
// MemoryError instead of growing the buffer a few bytes at a time.
void out_reserve(fmt_out_t *out, int width, int prec) {
    // Negative values mean "not given" and count as zero. Both limits are ints, so the sum is at
    // most 2 * 2147483647 = 4294967294, which still fits a 32-bit size_t. Requests up to 64 bytes
    // are left to the buffer's ordinary growth.
    size_t n = (width > 0 ? (size_t)width : 0) + (prec > 0 ? (size_t)prec : 0);
    if (n > 64) {
        vstr_ensure_extra(&out->vstr, n);
    }
}

// True and False are listed by identity, which sends them down the integer path: "{:d}" of True
// gives 1.
bool is_integer(ov_obj_t o) {
    return ov_obj_is_small_int(o) || o == ov_const_true || o == ov_const_false || ov_obj_is_type(o, &ov_type_int);
}

bool is_numeric(ov_obj_t o) { return is_integer(o) || ov_obj_is_float(o); }

// Decimal digits at *s (while below top) as an int; msg when it overflows.
int parse_count(const uint8_t **s, const uint8_t *top, ov_rom_error_text_t msg) {
    int n = 0;
    while (*s < top && **s >= '0' && **s <= '9') {
        int d = **s - '0';
        // The test runs before the multiplication, so n never overflows. With INT_MAX 2147483647
        // and n at 214748364, a next digit 7 gives the limit 214748364 and passes, while 8 gives
        // 214748363 and raises.
        if (n > (INT_MAX - d) / 10) {
            ov_raise_ValueError(msg);
        }
        n = n * 10 + d;
        ++*s;
    }
    // With no digit at *s the result is 0 and *s does not move, so a caller that needs at least
    // one digit has to check for it first.
    return n;
}

// The bytes of a code point, range-checked for the text kind: str takes
// 0..0x10FFFF, bytes 0..255.
size_t encode_code(ov_int_t c, bool is_bytes, char *buf) {
    if (is_bytes) {
        if (c < 0 || c > 255) {
            ov_raise_OverflowError_varg("%%c arg not in range(256)");
        }
        buf[0] = (char)c;
        return 1;
    }
    if (c < 0 || c > 0x10FFFF) {
        ov_raise_OverflowError_varg("%%c arg not in range(0x110000)");
    }
    // The caller's buffer must hold 4 bytes, the longest UTF-8 form of a code point up to
    // 0x10FFFF. The vstr only borrows it, so nothing is allocated here.
    vstr_t v;
    vstr_init_fixed_buf(&v, 4, buf);
    vstr_add_char(&v, c);
    return v.len;
}

// A float value of a number argument.
ov_float_t float_of(ov_obj_t arg) { return ov_obj_get_float(arg); }

// An int of a number argument: floats are truncated (with the conversion's
// own errors for NaN, infinities and values beyond a machine int).
ov_obj_t int_of_number(ov_obj_t arg) {
    if (!ov_obj_is_float(arg)) {
        return arg;
    }
    ov_float_t f = ov_obj_float_value(arg);
    // NaN is the one value unequal to itself. It is caught first because it would also fail the
    // range test below and be reported as an overflow.
    if (f != f) {
        ov_raise_ValueError("cannot convert float NaN to integer");
    }
    // The lower bound is the single-precision value just below -2147483648, so the strict
    // comparison still lets -2147483648 itself through. The upper bound is the first value too
    // large. Casting a float outside this range to a 32-bit int would be undefined.
    if (!(f > -2147483904.0f && f < 2147483648.0f)) {
        ov_raise_msg(&ov_type_OverflowError, "small int overflow");
    }
    return ov_obj_new_int((ov_int_t)f);
}

// The first n characters of text (all when n < 0): the byte count.
size_t text_prefix_len(const uint8_t *data, size_t len, int n, bool is_text) {
    // A text has no more characters than bytes, so a limit of at least len bytes cannot cut
    // anything and the walk is skipped.
    if (n < 0 || (size_t)n >= len) {
        return len;
    }
    if (!is_text) {
        return (size_t)n;
    }
    const uint8_t *p = data;
    const uint8_t *top = data + len;
    // Stepping by whole characters keeps the cut off the middle of a sequence: for "éa" (3 bytes)
    // and n = 1 the result is 2.
    for (int i = 0; i < n && p < top; ++i) {
        p = utf8_next_char(p);
    }
    return (size_t)(p - data);
}

// Text padded to width characters (the printer pads by bytes).
void print_text(fmt_out_t *out, const uint8_t *data, size_t len, bool is_text, unsigned flags, char fill, int width) {
    // The width grows by the number of continuation bytes, since those take no column. For "é"
    // with width 5, len is 2 and extra is 1, so the printer gets 6 and adds 4 fill bytes, making 5
    // characters. The sum is capped at INT_MAX instead of overflowing.
    if (width > 0 && is_text) {
        size_t extra = len - utf8_charlen(data, len);
        width = (size_t)width > (size_t)INT_MAX - extra ? INT_MAX : width + (int)extra;
    }
    out_reserve(out, width, 0);
    ov_print_strn(&out->print, (const char *)data, len, flags, fill, width);
}

// The str-kind (or repr-kind) text of any value, as a new str.
ov_obj_t stringify(ov_obj_t arg, ov_print_kind_t kind) {
    // A str asked for its plain text is returned itself, not copied, so the result may be the
    // caller's own object. Under PRINT_REPR a str goes through the printer like other values.
    if (kind == PRINT_STR && ov_obj_is_str(arg)) {
        return arg;
    }
    vstr_t vstr;
    ov_print_t print;
    vstr_init_print(&vstr, 16, &print);
    ov_obj_print_helper(&print, arg, kind);
    return ov_obj_new_str_from_vstr(&vstr);
}

// --- str.format --------------------------------------------------------------------

struct format_args_t {
    size_t n_args; // positional arguments (after the format string)
    const ov_obj_t *args;
    ov_map_t *kwargs;
    // It is shared with nested format options, so numbering runs on through them. Named fields
    // leave it alone and can be mixed with either style.
    int arg_i; // next automatic index; -1 once manual numbering is used
};

[[noreturn]] void raise_unmatched(char c) { ov_raise_ValueError_varg("unmatched '%c' in format", c); }

ov_obj_t field_value(format_args_t *fa, const uint8_t *name, const uint8_t *name_top) {
    // An empty name takes the next argument. Once a numbered field has set arg_i to -1 this
    // raises, so "{0}{}" fails here and "{}{0}" fails in the digits branch below.
    if (name == name_top) {
        if (fa->arg_i < 0) {
            ov_raise_ValueError("can't switch from manual field specification to automatic field numbering");
        }
        if ((size_t)fa->arg_i >= fa->n_args) {
            ov_raise_IndexError_varg("%q index out of range", (qstr)OV_QSTR_tuple);
        }
        return fa->args[fa->arg_i++];
    }
    bool all_digits = true;
    for (const uint8_t *p = name; p < name_top; ++p) {
        all_digits = all_digits && *p >= '0' && *p <= '9';
    }
    if (all_digits) {
        // Zero means no automatic field has been used yet, so manual numbering may still begin,
        // and -1 means it already has; only a positive count is a conflict.
        if (fa->arg_i > 0) {
            ov_raise_ValueError("can't switch from automatic field numbering to manual field specification");
        }
        fa->arg_i = -1;
        const uint8_t *p = name;
        int index = parse_count(&p, name_top, "Too many decimal digits in format string");
        if ((size_t)index >= fa->n_args) {
            ov_raise_IndexError_varg("%q index out of range", (qstr)OV_QSTR_tuple);
        }
        return fa->args[index];
    }
    // Anything not made of digits alone is a keyword name, so "-1" and "1a" are looked up here
    // too. With no keyword map the lookup is skipped and the result is the same KeyError.
    ov_obj_t key = ov_obj_new_str((const char *)name, (size_t)(name_top - name));
    ov_map_elem_t *e = fa->kwargs != nullptr ? ov_map_lookup(fa->kwargs, key, OV_MAP_LOOKUP) : nullptr;
    if (e == nullptr) {
        ov_raise_type_arg(&ov_type_KeyError, key);
    }
    return e->value;
}

// Filled by parse_spec and read by format_field. It holds plain values and no pointers into the
// option text, so that text may go away once parsing is done.
struct spec_t {
    char fill;
    char align; // 0 when not given
    char sign;  // 0, '+', '-', ' '
    bool alt;
    bool zero;
    int width;     // -1 when not given
    char grouping; // 0, ',' or '_'
    int prec;      // -1 when not given
    char type;     // 0 when not given
};

bool is_align(uint8_t c) { return c == '<' || c == '>' || c == '=' || c == '^'; }

// Reads the options strictly in the order fill and align, sign, '#', '0', width, grouping,
// precision, type; whatever is left over is an error. "*>+8,.2f" gives fill '*', align '>', sign
// '+', width 8, grouping ',', prec 2 and type 'f'.
void parse_spec(const uint8_t *s, const uint8_t *top, spec_t *sp) {
    *sp = {' ', 0, 0, false, false, -1, 0, -1, 0};
    // The second byte is tested before the first, so an alignment character can itself be the
    // fill: "<<5" means fill '<', align '<'. The fill is kept in a single char, hence the ASCII
    // limit.
    if (top - s >= 2 && is_align(s[1]) && s[0] < 0x80) {
        sp->fill = (char)s[0];
        sp->align = (char)s[1];
        s += 2;
    } else if (s < top && is_align(*s)) {
        sp->align = (char)*s++;
    }
    if (s < top && (*s == '+' || *s == '-' || *s == ' ')) {
        sp->sign = (char)*s++;
    }
    if (s < top && *s == '#') {
        sp->alt = true;
        ++s;
    }
    // One leading zero is taken as the flag before the width is read, so "05" gives zero and width
    // 5, and "0" alone gives zero with no width.
    if (s < top && *s == '0') {
        sp->zero = true;
        ++s;
    }
    if (s < top && *s >= '0' && *s <= '9') {
        sp->width = parse_count(&s, top, "Too many decimal digits in format string");
    }
    if (s < top && (*s == ',' || *s == '_')) {
        sp->grouping = (char)*s++;
    }
    if (s < top && *s == '.') {
        ++s;
        // A '.' must be followed by a digit here, as parse_count would quietly return 0 for none.
        if (s >= top || *s < '0' || *s > '9') {
            ov_raise_ValueError("invalid format specifier");
        }
        sp->prec = parse_count(&s, top, "Too many decimal digits in format string");
    }
    // strchr also matches the terminating NUL of its string, so without the zero test a NUL byte
    // in the options would be accepted as a type. As it is, it stays unread and raises below.
    if (s < top && *s != 0 && strchr("bcdeEfFgGnosxX%", *s) != nullptr) {
        sp->type = (char)*s++;
    }
    if (s != top) {
        ov_raise_ValueError("invalid format specifier");
    }
}

[[noreturn]] void raise_unknown_code(char type, ov_obj_t arg) {
    ov_raise_ValueError_varg("unknown format code '%c' for object of type '%q'", type,
                             (qstr)ov_obj_get_type(arg)->name);
}

// Maps the format type to one the float printer is given. arg serves only to name the value's type
// in the error, and a prec of -1 is passed on as "not given".
void format_float_value(fmt_out_t *out, ov_float_t f, char type, unsigned flags, char fill, int width, int prec,
                        ov_obj_t arg) {
    switch (type) {
        case 0:
        case 'n': type = 'g'; break;
        case '%':
            // The value is scaled here and the flag asks the printer for the sign, so 0.25 with
            // precision 1 comes out as 25.0%.
            f *= 100.0f;
            type = 'f';
            flags |= FMT_PERCENT_SUFFIX;
            break;
        case 'e':
        case 'E':
        case 'f':
        case 'F':
        case 'g':
        case 'G': break;
        default: raise_unknown_code(type, arg);
    }
    out_reserve(out, width, 0);
    ov_print_float(&out->print, f, type, flags, fill, width, prec);
}

// Turns the parsed options into printer flags, then picks one of three paths by the value: integer
// (bools included), float, or text. An integer with a float type is converted and joins the float
// path.
void format_field(fmt_out_t *out, ov_obj_t arg, const spec_t &sp) {
    unsigned flags = 0;
    char fill = sp.fill;
    char align = sp.align;
    bool numeric = is_numeric(arg);
    // For numbers the zeros go between sign and digits, so "{:05}" of -42 gives -0042. Text keeps
    // its default left alignment and only changes its fill: "ab" becomes ab000.
    if (sp.zero && align == 0) {
        fill = '0';
        if (numeric) {
            align = '=';
        }
    }
    if (numeric) {
        if (sp.sign == '+') {
            flags |= FMT_PLUS_SIGN;
        } else if (sp.sign == ' ') {
            flags |= FMT_SPACE_SIGN;
        }
        if (sp.alt) {
            flags |= FMT_BASE_PREFIX;
        }
        if (sp.grouping != 0) {
            // The separator character itself travels in the upper flag bits. The cast to uint8_t
            // keeps a signed char from spreading its sign bit over the other flags.
            flags |= (unsigned)(uint8_t)sp.grouping << FMT_SEPARATOR_SHIFT;
        }
    }
    switch (align) {
        case '<': flags |= FMT_ALIGN_LEFT; break;
        case '^': flags |= FMT_ALIGN_CENTER; break;
        case '=': flags |= FMT_PAD_INSIDE_SIGN; break;
        case 0:
            if (!numeric) {
                flags |= FMT_ALIGN_LEFT; // text defaults to the left, numbers to the right
            }
            break;
        default: break;
    }
    int width = sp.width < 0 ? 0 : sp.width;

    if (is_integer(arg)) {
        int base = 10;
        char base_char = 'a';
        switch (sp.type) {
            case 0:
            case 'd':
            case 'n': break;
            case 'b': base = 2; break;
            case 'o':
                base = 8;
                flags |= FMT_OCTAL_LETTER;
                break;
            case 'x': base = 16; break;
            case 'X':
                base = 16;
                base_char = 'A';
                break;
            case 'c': {
                if (sp.sign != 0) {
                    ov_raise_ValueError("sign not allowed with integer format specifier 'c'");
                }
                char buf[4];
                size_t n = encode_code(ov_obj_get_int(arg), false, buf);
                // Only the alignment flags are passed, because sign, base prefix and grouping
                // belong to numbers. With neither flag set the character is padded on the left.
                print_text(out, (const uint8_t *)buf, n, true, flags & (FMT_ALIGN_LEFT | FMT_ALIGN_CENTER), fill,
                           width);
                return;
            }
            case 'e':
            case 'E':
            case 'f':
            case 'F':
            case 'g':
            case 'G':
            case '%': format_float_value(out, float_of(arg), sp.type, flags, fill, width, sp.prec, arg); return;
            default: raise_unknown_code(sp.type, arg);
        }
        // The check stands after the switch because the float types, which do take a precision,
        // have already returned.
        if (sp.prec >= 0) {
            ov_raise_ValueError("Precision not allowed in integer format specifier");
        }
        out_reserve(out, width, 0);
        ov_print_ov_int(&out->print, arg, base, base_char, flags, fill, width, 0);
        return;
    }
    if (ov_obj_is_float(arg)) {
        format_float_value(out, ov_obj_float_value(arg), sp.type, flags, fill, width, sp.prec, arg);
        return;
    }

    // Everything else is formatted as its text.
    if (sp.sign != 0) {
        ov_raise_ValueError("sign not allowed in string format specifier");
    }
    // Only an explicit '=' can arrive here, since the zero flag turns into '=' for numbers alone.
    if (align == '=') {
        ov_raise_ValueError("'=' alignment not allowed in string format specifier");
    }
    if (sp.type != 0 && sp.type != 's') {
        raise_unknown_code(sp.type, arg);
    }
    ov_obj_t text = stringify(arg, PRINT_STR);
    size_t len;
    const uint8_t *data = ov_obj_str_get_data_no_check(text, &len);
    // For text the precision is a maximum length in characters: "{:.2}" of "abc" gives ab. It is
    // applied before padding, so the width counts the shortened text.
    len = text_prefix_len(data, len, sp.prec, true);
    print_text(out, data, len, true, flags, fill, width);
    // data points at bytes held by text, so text must stay reachable for the collector until they
    // have been copied out.
    gc_keep_alive(ov_obj_to_ptr(text));
}

// Copies literal runs and replaces fields. Each field is first split into name, conversion and
// options, and only then is its value fetched. In "{0!r:>{1}}" these are 0, r and ">{1}". It calls
// itself on options that contain fields.
void format_helper(fmt_out_t *out, const uint8_t *str, const uint8_t *top, format_args_t *fa) {
    ov_cstack_check(); // nested format options recurse
    while (str < top) {
        const uint8_t *run = str;
        // Searching byte by byte is enough for UTF-8 text, since an ASCII brace never occurs
        // inside a multi-byte character.
        while (str < top && *str != '{' && *str != '}') {
            ++str;
        }
        if (str > run) {
            vstr_add_strn(&out->vstr, (const char *)run, (size_t)(str - run));
        }
        if (str >= top) {
            break;
        }
        if (*str == '}') {
            if (str + 1 < top && str[1] == '}') {
                vstr_add_byte(&out->vstr, '}');
                str += 2;
                continue;
            }
            raise_unmatched('}');
        }
        ++str; // the '{'
        if (str < top && *str == '{') {
            vstr_add_byte(&out->vstr, '{');
            ++str;
            continue;
        }

        const uint8_t *name = str;
        while (str < top && *str != '!' && *str != ':' && *str != '}') {
            if (*str == '.' || *str == '[') {
                ov_raise_NotImplementedError("attributes not supported");
            }
            ++str;
        }
        const uint8_t *name_top = str;
        if (str >= top) {
            raise_unmatched('{');
        }
        char conversion = 0;
        if (*str == '!') {
            ++str;
            if (str >= top) {
                raise_unmatched('{');
            }
            if (*str != 'r' && *str != 's') {
                ov_raise_ValueError("bad conversion specifier");
            }
            conversion = (char)*str++;
            if (str >= top) {
                raise_unmatched('{');
            }
            if (*str != ':' && *str != '}') {
                ov_raise_ValueError("expected ':' after format specifier");
            }
        }
        const uint8_t *spec = nullptr;
        const uint8_t *spec_top = nullptr;
        // depth starts at 1 for the field's own brace, so the options end at the brace that
        // matches it. In ">{1}}" the count goes 1, 2, 1, 0 and the options are ">{1}".
        if (*str == ':') {
            spec = ++str;
            int depth = 1;
            for (; str < top; ++str) {
                if (*str == '{') {
                    ++depth;
                } else if (*str == '}' && --depth == 0) {
                    break;
                }
            }
            if (str >= top) {
                raise_unmatched('{');
            }
            spec_top = str;
        }
        ++str; // the closing '}'

        // The value is taken before any field inside the options, which fixes the automatic order:
        // "{:{}}" with arguments 7 and 3 formats 7 with the options "3", giving width 3.
        ov_obj_t arg = field_value(fa, name, name_top);
        if (conversion != 0) {
            arg = stringify(arg, conversion == 'r' ? PRINT_REPR : PRINT_STR);
        }
        // Without options the value is written as its plain text and skips format_field, so True
        // prints as True and not as the integer 1.
        if (spec == nullptr || spec == spec_top) {
            if (ov_obj_is_str(arg)) {
                size_t len;
                const uint8_t *d = ov_obj_str_get_data_no_check(arg, &len);
                vstr_add_strn(&out->vstr, (const char *)d, len);
            } else {
                ov_obj_print_helper(&out->print, arg, PRINT_STR);
            }
            continue;
        }
        // A field inside the format options is replaced before they are parsed.
        fmt_out_t spec_out;
        bool nested = memchr(spec, '{', (size_t)(spec_top - spec)) != nullptr;
        if (nested) {
            out_init(&spec_out, 16);
            // The same fa is passed on, so nested fields draw from the same arguments and go on
            // with the same numbering.
            format_helper(&spec_out, spec, spec_top, fa);
            spec = (const uint8_t *)spec_out.vstr.buf;
            spec_top = spec + spec_out.vstr.len;
        }
        spec_t sp;
        parse_spec(spec, spec_top, &sp);
        // spec points into the nested buffer, which never becomes a str and must therefore be kept
        // reachable until parse_spec has finished reading it.
        if (nested) {
            gc_keep_alive(spec_out.vstr.buf);
        }
        format_field(out, arg, sp);
    }
}

} // namespace

ov_obj_t ov_obj_str_format(size_t n_args, const ov_obj_t *args, ov_map_t *kwargs) {
    ov_obj_t self = args[0];
    const ov_obj_type_t *type = str_type_of(self);
    size_t len;
    const uint8_t *data = str_data_any(self, &len);
    // n_args counts the format string in args[0], so the field arguments start one later and are
    // one fewer.
    format_args_t fa = {n_args - 1, args + 1, kwargs, 0};
    fmt_out_t out;
    out_init(&out, len + 16);
    format_helper(&out, data, data + len, &fa);
    gc_keep_alive(ov_obj_to_ptr(self));
    if (type == &ov_type_str) {
        // Every piece is whole characters of valid text; the check is a cheap guard.
        return ov_obj_new_str_from_vstr(&out.vstr);
    }
    return ov_obj_new_str_type_from_vstr(type, &out.vstr);
}

// format(value, spec): one field formatted as "{:spec}" formats it.
ov_obj_t ov_obj_format_value(ov_obj_t value, ov_obj_t spec) {
    size_t len = 0;
    const uint8_t *data = (const uint8_t *)"";
    if (spec != OV_NO_OBJECT) {
        if (!ov_obj_is_str(spec)) {
            ov_raise_TypeError_varg("format() argument 2 must be str, not %q", (qstr)ov_obj_get_type(spec)->name);
        }
        data = ov_obj_str_get_data_no_check(spec, &len);
    }
    // Covers both a missing spec and an empty str.
    if (len == 0) {
        return stringify(value, PRINT_STR); // an empty spec is str(value), True included
    }
    spec_t sp;
    // The options are parsed as they stand: fields in braces are expanded only by format_helper,
    // not here.
    parse_spec(data, data + len, &sp);
    gc_keep_alive(ov_obj_to_ptr(spec));
    fmt_out_t out;
    out_init(&out, 16);
    format_field(&out, value, sp);
    return ov_obj_new_str_from_vstr(&out.vstr);
}

// --- the % operator -------------------------------------------------------------------

ov_obj_t ov_obj_str_modulo_format(ov_obj_t pattern, ov_obj_t rhs) {
    const ov_obj_type_t *type = str_type_of(pattern);
    const bool is_bytes = !str_type_is_text(type);
    size_t len;
    const uint8_t *data = str_data_any(pattern, &len);
    const uint8_t *top = data + len;

    size_t n_args;
    ov_obj_t *args;
    ov_obj_t dict = OV_NO_OBJECT;
    if (ov_obj_is_tuple_compatible(rhs)) {
        ov_obj_tuple_get(rhs, &n_args, &args);
    } else {
        if (ov_obj_is_type(rhs, &ov_type_dict)) {
            dict = rhs; // used by named conversions; %s of it still prints it
        }
        n_args = 1;
        // A single value is treated as an array of one by pointing at the parameter, which lives
        // as long as this call.
        args = &rhs;
    }
    size_t arg_i = 0;
    auto next_arg = [&]() -> ov_obj_t {
        if (arg_i >= n_args) {
            ov_raise_TypeError("format string needs more arguments");
        }
        return args[arg_i++];
    };

    fmt_out_t out;
    out_init(&out, len + 16);
    // Each conversion leaves p on its last character, and so does "%%"; the loop's own ++p then
    // steps past it. A branch that moves p further would swallow pattern text.
    for (const uint8_t *p = data; p < top; ++p) {
        const uint8_t *run = p;
        while (p < top && *p != '%') {
            ++p;
        }
        if (p > run) {
            vstr_add_strn(&out.vstr, (const char *)run, (size_t)(p - run));
        }
        if (p >= top) {
            break;
        }
        if (++p >= top) {
            ov_raise_ValueError("incomplete format");
        }
        if (*p == '%') {
            vstr_add_byte(&out.vstr, '%');
            continue;
        }

        ov_obj_t arg = OV_NO_OBJECT;
        if (*p == '(') {
            if (dict == OV_NO_OBJECT) {
                ov_raise_TypeError("format needs a dict");
            }
            const uint8_t *key = ++p;
            while (p < top && *p != ')') {
                ++p;
            }
            if (p >= top) {
                ov_raise_ValueError("incomplete format key");
            }
            // Names are looked up as str even for a bytes pattern. Such a pattern may hold
            // arbitrary bytes, hence the UTF-8 check below; a key cut from a str pattern at ASCII
            // brackets is valid already.
            ov_obj_t k = ov_obj_new_str_of_type(&ov_type_str, key, (size_t)(p - key));
            if (is_bytes && !utf8_check(key, (size_t)(p - key))) {
                ov_raise_msg(&ov_type_UnicodeError, nullptr);
            }
            arg = ov_obj_dict_get(dict, k);
            ++p;
        }

        unsigned flags = 0;
        char fill = ' ';
        bool alt = false;
        // Flags may come in any order and be repeated. Leading zeros are all consumed here, so the
        // width that follows starts at a nonzero digit: "%005d" has the '0' flag and width 5.
        for (; p < top; ++p) {
            if (*p == '-') {
                flags |= FMT_ALIGN_LEFT;
            } else if (*p == '+') {
                flags |= FMT_PLUS_SIGN;
            } else if (*p == ' ') {
                flags |= FMT_SPACE_SIGN;
            } else if (*p == '0') {
                flags |= FMT_PAD_INSIDE_SIGN;
                fill = '0';
            } else if (*p == '#') {
                alt = true;
            } else {
                break;
            }
        }
        int width = 0;
        if (p < top && *p == '*') {
            ov_int_t w = ov_obj_get_int(next_arg());
            // A negative '*' width means left alignment in its magnitude: -5 gives left, 5.
            // INT_MIN has no positive counterpart in an int, so it becomes INT_MAX.
            if (w < 0) {
                flags |= FMT_ALIGN_LEFT;
                w = w == INT_MIN ? INT_MAX : -w;
            }
            width = w;
            ++p;
        } else {
            width = parse_count(&p, top, "width too big");
        }
        int prec = -1;
        if (p < top && *p == '.') {
            ++p;
            if (p < top && *p == '*') {
                prec = ov_obj_get_int(next_arg());
                ++p;
            } else {
                // A '.' without digits means precision 0, as parse_count returns 0 then; this
                // differs from the format options, where it is an error.
                prec = parse_count(&p, top, "precision too big");
            }
        }
        if (p >= top) {
            ov_raise_ValueError("incomplete format");
        }
        if (flags & FMT_ALIGN_LEFT) {
            // Left alignment pads after the text, where zeros would change it.
            flags &= ~FMT_PAD_INSIDE_SIGN;
            fill = ' ';
        }
        // The value is taken after any '*' width and precision, so "%*d" with (5, 42) uses 5 as
        // the width and prints 42. A value found by name is already set and uses up no positional
        // argument.
        if (arg == OV_NO_OBJECT) {
            arg = next_arg();
        }

        char conv = (char)*p;
        switch (conv) {
            case 'c': {
                char buf[4];
                size_t n;
                // A bytes pattern accepts just a small int or a bytes of length 1; other objects,
                // True included, enter this branch with d null and raise.
                if (ov_obj_is_str_or_bytes(arg) || (is_bytes && !ov_obj_is_small_int(arg))) {
                    size_t l;
                    const uint8_t *d = ov_obj_is_str_or_bytes(arg) ? ov_obj_str_get_data_no_check(arg, &l) : nullptr;
                    // One character is counted as one byte for bytes but as one code point for
                    // str, so "é" with its two bytes passes.
                    bool one = d != nullptr && (ov_obj_is_bytes(arg) ? l == 1 : (l > 0 && utf8_charlen(d, l) == 1));
                    if (!one || ov_obj_is_bytes(arg) != is_bytes) {
                        ov_raise_TypeError("%%c needs int or char");
                    }
                    // Only left alignment is kept and the fill is always a space, so the '0' flag
                    // has no effect on characters.
                    print_text(&out, d, l, !is_bytes, flags & FMT_ALIGN_LEFT, ' ', width);
                    break;
                }
                if (!is_integer(arg)) {
                    ov_raise_TypeError("%%c needs int or char");
                }
                n = encode_code(ov_obj_get_int(arg), is_bytes, buf);
                print_text(&out, (const uint8_t *)buf, n, !is_bytes, flags & FMT_ALIGN_LEFT, ' ', width);
                break;
            }
            case 'd':
            case 'i':
            case 'u':
            case 'o':
            case 'x':
            case 'X': {
                if (!is_numeric(arg)) {
                    ov_obj_get_int(arg); // its conversion error
                }
                // The conversion comes before the check on the base, so NaN or an out-of-range
                // float raises its own error even under %x. A float in range is cut toward zero
                // for decimal, 3.9 giving 3, and refused for octal and hexadecimal.
                ov_obj_t v = int_of_number(arg);
                if (ov_obj_is_float(arg) && conv != 'd' && conv != 'i' && conv != 'u') {
                    ov_raise_TypeError_int_conversion(arg);
                }
                int base = conv == 'o' ? 8 : (conv == 'x' || conv == 'X') ? 16 : 10;
                unsigned f = flags;
                if (alt && base != 10) {
                    f |= FMT_BASE_PREFIX | FMT_OCTAL_LETTER;
                }
                // For an integer the precision can lengthen the output as well as the width, so
                // both are counted.
                out_reserve(&out, width, prec);
                ov_print_ov_int(&out.print, v, base, conv == 'X' ? 'A' : 'a', f, fill, width, prec);
                break;
            }
            case 'e':
            case 'E':
            case 'f':
            case 'F':
            case 'g':
            case 'G':
                out_reserve(&out, width, 0);
                ov_print_float(&out.print, float_of(arg), conv, flags, fill, width, prec);
                break;
            case 'r':
            case 's': {
                // Bytes in a bytes pattern are copied raw, with width and precision in bytes. In a
                // str pattern %s falls through to stringify and shows the printed form, as in
                // b'ab'.
                if (conv == 's' && is_bytes && ov_obj_is_bytes(arg)) {
                    size_t l;
                    const uint8_t *d = ov_obj_str_get_data_no_check(arg, &l);
                    print_text(&out, d, text_prefix_len(d, l, prec, false), false, flags & FMT_ALIGN_LEFT, ' ', width);
                    break;
                }
                ov_obj_t text = stringify(arg, conv == 'r' ? PRINT_REPR : PRINT_STR);
                size_t l;
                const uint8_t *d = ov_obj_str_get_data_no_check(text, &l);
                print_text(&out, d, text_prefix_len(d, l, prec, true), true, flags & FMT_ALIGN_LEFT, ' ', width);
                gc_keep_alive(ov_obj_to_ptr(text));
                break;
            }
            default: {
                // Name the character whole when the pattern is text.
                int index = (int)(p - data);
                size_t n = 1;
                unichar c = (uint8_t)conv;
                const uint8_t *shown = p;
                if (!is_bytes && c >= 0x80) {
                    n = (size_t)(utf8_next_char(p) - p);
                    c = utf8_get_char(p);
                } else if (c >= 0x80) {
                    shown = (const uint8_t *)"?"; // a lone byte is no text
                }
                ov_raise_ValueError_varg("unsupported format character '%.*s' (0x%x) at index %d", (int)n,
                                         (const char *)shown, (unsigned)c, index);
            }
        }
    }
    // Named conversions never advance arg_i, so a dict is exempt from this check. A plain value
    // left unused, as in "abc" % 5, raises.
    if (arg_i != n_args && dict == OV_NO_OBJECT) {
        ov_raise_TypeError("format string didn't convert all arguments");
    }
    gc_keep_alive(ov_obj_to_ptr(pattern));
    // args may point into rhs's own items, so rhs has to stay reachable as long as the loop reads
    // them.
    gc_keep_alive(ov_obj_to_ptr(rhs));
    // This path makes no UTF-8 check, so for a str pattern every piece a conversion adds must
    // already be valid text; a new conversion has to keep to that.
    return ov_obj_new_str_type_from_vstr(type, &out.vstr);
}
