// UTF-8 walking, validation and the ASCII attribute table.  See py/unicode.h.
//
// Invariant: the table is the only source of class answers, and it has
// exactly 128 entries: code points from 128 up are in no class and are
// never changed by case mapping.
#include "py/unicode.h"

enum : uint8_t {
    FL_PRINT = 0x01,
    FL_SPACE = 0x02,
    FL_DIGIT = 0x04,
    FL_ALPHA = 0x08,
    FL_UPPER = 0x10,
    FL_LOWER = 0x20,
    FL_XDIGIT = 0x40,
};

// Built at compile time from the ASCII classes rather than written out by
// hand, so that no entry can be mistyped.
struct attr_table_t {
    uint8_t v[128];
};

static constexpr attr_table_t make_attr_table() {
    attr_table_t t{};
    for (int c = 0; c < 128; ++c) {
        uint8_t f = 0;
        if (c >= 0x20 && c < 0x7F) {
            f |= FL_PRINT;
        }
        if (c == ' ' || (c >= '\t' && c <= '\r')) {
            f |= FL_SPACE;
        }
        if (c >= '0' && c <= '9') {
            f |= FL_DIGIT | FL_XDIGIT;
        }
        if (c >= 'A' && c <= 'Z') {
            f |= FL_ALPHA | FL_UPPER;
        }
        if (c >= 'a' && c <= 'z') {
            f |= FL_ALPHA | FL_LOWER;
        }
        if ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')) {
            f |= FL_XDIGIT;
        }
        t.v[c] = f;
    }
    return t;
}

static constexpr attr_table_t attr = make_attr_table();
static_assert(sizeof(attr.v) == 128);

static inline bool has_attr(unichar c, uint8_t f) { return c >= 0 && c < 128 && (attr.v[c] & f) != 0; }

bool unichar_isspace(unichar c) { return has_attr(c, FL_SPACE); }
bool unichar_isalpha(unichar c) { return has_attr(c, FL_ALPHA); }
bool unichar_isprint(unichar c) { return has_attr(c, FL_PRINT); }
bool unichar_isdigit(unichar c) { return has_attr(c, FL_DIGIT); }
bool unichar_isxdigit(unichar c) { return has_attr(c, FL_XDIGIT); }
bool unichar_isident(unichar c) { return has_attr(c, FL_ALPHA | FL_DIGIT) || c == '_'; }
bool unichar_isupper(unichar c) { return has_attr(c, FL_UPPER); }
bool unichar_islower(unichar c) { return has_attr(c, FL_LOWER); }

unichar unichar_tolower(unichar c) { return unichar_isupper(c) ? c + 0x20 : c; }
unichar unichar_toupper(unichar c) { return unichar_islower(c) ? c - 0x20 : c; }

int unichar_xdigit_value(unichar c) {
    int n = c - '0';
    if (n > 9) {
        n = (c | 0x20) - 'a' + 10; // folds both cases
    }
    return n;
}

unichar utf8_get_char(const uint8_t *s) {
    unichar c = *s++;
    if (c < 0x80) {
        return c;
    }
    size_t n = utf8_char_bytes((uint8_t)c);
    c &= n == 2 ? 0x1F : n == 3 ? 0x0F : 0x07;
    while (--n > 0 && utf8_is_cont(*s)) {
        c = (c << 6) | (*s++ & 0x3F);
    }
    return c;
}

const uint8_t *utf8_next_char(const uint8_t *s) {
    ++s;
    while (utf8_is_cont(*s)) {
        ++s;
    }
    return s;
}

const uint8_t *utf8_prev_char(const uint8_t *s) {
    --s;
    while (utf8_is_cont(*s)) {
        --s;
    }
    return s;
}

size_t utf8_ptr_to_index(const uint8_t *start, const uint8_t *ptr) {
    size_t n = 0;
    for (const uint8_t *p = start; p < ptr; ++p) {
        n += !utf8_is_cont(*p);
    }
    return n;
}

size_t utf8_charlen(const uint8_t *data, size_t len) { return utf8_ptr_to_index(data, data + len); }

bool utf8_check(const uint8_t *data, size_t len) {
    size_t need = 0; // continuation bytes still expected
    for (size_t i = 0; i < len; ++i) {
        uint8_t c = data[i];
        if (need > 0) {
            if (!utf8_is_cont(c)) {
                return false;
            }
            --need;
        } else if (c < 0x80) {
            // plain ASCII
        } else if (c < 0xC0 || c > 0xF7) {
            return false; // stray continuation byte, or no such lead byte
        } else {
            need = utf8_char_bytes(c) - 1;
        }
    }
    return need == 0;
}
