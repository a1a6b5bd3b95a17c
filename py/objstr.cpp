// The core of str and bytes: the object layout, construction that prefers
// interned copies, conversions, data access for both forms, hashing and
// equality, printing and quoting, the operators, indexing and step-1
// slicing, iteration and the buffer slot.  Methods live in
// py/objstr_methods.cpp, % and format in py/objstr_format.cpp.
//
// Invariant: every str that leaves this file is valid UTF-8 and is the
// interned word whenever its text is interned; every heap object's data is
// the start of a block (its own, or that of the object it shares with) or
// interned text, so that the conservative collector, which ignores interior
// pointers, keeps it alive.
#include "py/objstr.h"

#include "py/argcheck.h"
#include "py/gc.h"
#include "py/map.h"
#include "py/misc.h"
#include "py/objmalloc.h"
#include "py/objslice.h"
#include "py/print.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "py/objstr_impl.h"
#include "py/unicode.h"

// The shared result for empty bytes: the bytes constructors below return it instead of allocating.
// Its hash field holds 0, which in this layout means "not computed yet".
const ov_obj_str_t ov_const_empty_bytes_obj = {{&ov_type_bytes}, 0, 0, (const uint8_t *)""};

static inline ov_obj_t empty_str() { return ov_obj_new_qstr(OV_QSTR_); }

[[noreturn]] static void raise_unicode_error() { ov_raise_msg(&ov_type_UnicodeError, nullptr); }

void ov_raise_str_bad_implicit_conversion(ov_obj_t self_in) {
    ov_raise_TypeError_varg("can't convert '%q' object to %q implicitly", (qstr)ov_obj_get_type(self_in)->name,
                            (qstr)OV_QSTR_str);
}

// --- access -----------------------------------------------------------------------

const uint8_t *ov_obj_str_get_data_no_check(ov_obj_t self, size_t *len) {
    // An interned str is a tagged value and not a pointer, so this test must come before the cast
    // below. Its text and length come from the intern table instead of an object.
    if (ov_obj_is_qstr(self)) {
        return qstr_data(ov_obj_qstr_value(self), len);
    }
    auto *s = (const ov_obj_str_t *)self;
    *len = s->len;
    return s->data;
}

// The checked form: only str and bytes get through, and anything else, a byte array included,
// raises TypeError. The pointer belongs to the object, so the caller must keep self alive while it
// reads.
const uint8_t *ov_obj_str_get_data(ov_obj_t self, size_t *len) {
    if (!ov_obj_is_str_or_bytes(self)) {
        ov_raise_str_bad_implicit_conversion(self);
    }
    return ov_obj_str_get_data_no_check(self, len);
}

// The length is dropped, so a reader that stops at NUL sees a text with a NUL inside it cut short
// there.
const char *ov_obj_str_get_str(ov_obj_t self) {
    size_t len;
    return (const char *)ov_obj_str_get_data(self, &len);
}

// Interns the text if it was not interned before, so the call can add to the intern table. Bytes
// objects are refused; use ov_obj_str_find_qstr to look without adding.
qstr ov_obj_str_get_qstr(ov_obj_t self) {
    if (ov_obj_is_qstr(self)) {
        return ov_obj_qstr_value(self);
    }
    if (!ov_obj_is_type(self, &ov_type_str)) {
        ov_raise_str_bad_implicit_conversion(self);
    }
    auto *s = (const ov_obj_str_t *)self;
    return qstr_from_strn((const char *)s->data, s->len);
}

// Looks the text up without adding it: OV_QSTRnull means no interned word has this text.
qstr ov_obj_str_find_qstr(ov_obj_t self) {
    if (ov_obj_is_qstr(self)) {
        return ov_obj_qstr_value(self);
    }
    if (!ov_obj_is_type(self, &ov_type_str)) {
        ov_raise_str_bad_implicit_conversion(self);
    }
    auto *s = (const ov_obj_str_t *)self;
    return qstr_find_strn((const char *)s->data, s->len);
}

ov_obj_t ov_obj_str_intern_checked(ov_obj_t obj) {
    if (!ov_obj_is_str(obj)) {
        ov_raise_TypeError_varg("can't intern %s", ov_obj_get_type_str(obj));
    }
    return ov_obj_new_qstr(ov_obj_str_get_qstr(obj));
}

// A stored hash of 0 means "unknown", as str_wrap leaves it for long texts. The first request
// computes the hash and caches it in the object, so self may be written to here.
size_t ov_obj_str_get_hash(ov_obj_t self) {
    if (ov_obj_is_qstr(self)) {
        return qstr_hash(ov_obj_qstr_value(self));
    }
    auto *s = (ov_obj_str_t *)self;
    if (s->hash == 0) {
        size_t h = qstr_compute_hash(s->data, s->len);
        if (gc_ptr_on_heap(s)) {
            s->hash = h; // the read-only empty bytes keeps its 0
        }
        return h;
    }
    return s->hash;
}

// Compares bytes and ignores type, so a str and a bytes with the same content are equal here; a
// caller that must tell them apart checks the types first. Both arguments must be str or bytes,
// since the fields are read through a cast.
bool ov_obj_str_equal(ov_obj_t a, ov_obj_t b) {
    if (ov_obj_is_qstr(a) && ov_obj_is_qstr(b)) {
        return a == b; // each text is interned once
    }
    size_t ha = ov_obj_is_qstr(a) ? qstr_hash(ov_obj_qstr_value(a)) : ((const ov_obj_str_t *)a)->hash;
    size_t hb = ov_obj_is_qstr(b) ? qstr_hash(ov_obj_qstr_value(b)) : ((const ov_obj_str_t *)b)->hash;
    // Hashes only prove a difference, and only when both are known. A long text with hash 0 may
    // equal a copy whose hash was already asked for, so a 0 on either side must fall through to
    // the byte comparison.
    if (ha != 0 && hb != 0 && ha != hb) {
        return false;
    }
    size_t la, lb;
    const uint8_t *da = ov_obj_str_get_data_no_check(a, &la);
    const uint8_t *db = ov_obj_str_get_data_no_check(b, &lb);
    return la == lb && memcmp(da, db, la) == 0;
}

// A bytes counts bytes and a str counts characters: the two-byte UTF-8 text "é" has length 1 as a
// str and 2 as a bytes.
size_t ov_obj_str_get_len(ov_obj_t self) {
    size_t len;
    const uint8_t *data = ov_obj_str_get_data(self, &len);
    return ov_obj_is_bytes(self) ? len : utf8_charlen(data, len);
}

// Widens ov_obj_str_get_data to anything with a readable buffer. The result of ov_get_buffer is
// not tested because the flags ask it to raise when there is no buffer.
const uint8_t *str_data_any(ov_obj_t o, size_t *len) {
    if (ov_obj_is_str_or_bytes(o)) {
        return ov_obj_str_get_data_no_check(o, len);
    }
    ov_buffer_info_t info;
    ov_get_buffer(o, &info, OV_BUF_WANT_READ | OV_BUF_RAISE_IF_ABSENT);
    *len = info.len;
    return (const uint8_t *)info.buf;
}

// --- creation -----------------------------------------------------------------------

// An object of type around data (taken as is: shared or owned).
static ov_obj_t str_wrap(const ov_obj_type_t *type, const uint8_t *data, size_t len, size_t hash) {
    ov_obj_str_t *o = ov_obj_malloc(ov_obj_str_t, type);
    o->len = len;
    o->data = data;
    // A long text is hashed only when something asks (it can never equal an
    // interned name, and most are never keys).
    o->hash = hash != 0 || len > QSTR_MAX_LEN ? hash : qstr_compute_hash(data, len);
    gc_keep_alive(data); // data may be a block only this frame holds until now
    return ov_obj_from_ptr(o);
}

// A new object of type with its own copy of the bytes (zeros when data is
// NULL); hash is the text's hash when the caller has it, else 0.
static ov_obj_t str_new_owned(const ov_obj_type_t *type, const uint8_t *data, size_t len, size_t hash = 0) {
    // Lengths from INT32_MAX up are refused before any arithmetic, so len + 1 below cannot wrap.
    if (len >= (size_t)INT32_MAX) {
        m_malloc_fail(len);
    }
    // Asks for the block without a collection: data may point into the middle of another object's
    // text, as a slice's start does, and the collector does not count such a pointer as a
    // reference.
    uint8_t *buf = (uint8_t *)m_malloc_without_collect(len + 1); // zeroed, so the NUL is there
    if (data != nullptr) {
        memcpy(buf, data, len);
    }
    return str_wrap(type, buf, len, hash);
}

// Neither checks UTF-8 nor looks for an interned word, and an empty input still makes a new
// object. A caller that wants the usual str goes through ov_obj_new_str.
ov_obj_t ov_obj_new_str_copy(const ov_obj_type_t *type, const uint8_t *data, size_t len) {
    return str_new_owned(type, data, len);
}

// The UTF-8 check comes first, so bad text raises before anything is allocated. Then an interned
// word with the same text is preferred over a new object.
ov_obj_t ov_obj_new_str(const char *data, size_t len) {
    if (!utf8_check((const uint8_t *)data, len)) {
        raise_unicode_error();
    }
    // Computed once, then used both for the lookup and as the new object's stored hash. For a long
    // text it stays 0, which leaves the work to ov_obj_str_get_hash.
    size_t hash = len <= QSTR_MAX_LEN ? qstr_compute_hash((const uint8_t *)data, len) : 0;
    qstr q = qstr_find_strn_hashed(data, len, hash);
    if (q != OV_QSTRnull) {
        return ov_obj_new_qstr(q);
    }
    return str_new_owned(&ov_type_str, (const uint8_t *)data, len, hash);
}

// Always gives an interned word, adding the text to the table when needed, while ov_obj_new_str
// only uses a word that is already there.
ov_obj_t ov_obj_new_str_via_qstr(const char *data, size_t len) { return ov_obj_new_qstr(qstr_from_strn(data, len)); }

ov_obj_t ov_obj_new_str_from_cstr(const char *str) { return ov_obj_new_str(str, strlen(str)); }

// Makes the result of an operation in the type of its operand; a type other than str or bytes
// yields a byte array. UTF-8 is not checked, so for str the caller must pass whole characters of
// valid text, as str_subscr does.
ov_obj_t ov_obj_new_str_of_type(const ov_obj_type_t *type, const uint8_t *data, size_t len) {
    if (type == &ov_type_str) {
        size_t hash = len <= QSTR_MAX_LEN ? qstr_compute_hash(data, len) : 0;
        qstr q = qstr_find_strn_hashed((const char *)data, len, hash);
        if (q != OV_QSTRnull) {
            return ov_obj_new_qstr(q);
        }
        return str_new_owned(type, data, len, hash);
    }
    if (type == &ov_type_bytes) {
        return ov_obj_new_bytes(data, len);
    }
    return ov_obj_new_bytearray(len, data);
}

ov_obj_t ov_obj_new_bytes(const uint8_t *data, size_t len) {
    if (len == 0) {
        return ov_const_empty_bytes;
    }
    return str_new_owned(&ov_type_bytes, data, len);
}

// Passing NULL makes str_new_owned skip the copy, so the zeroed block itself is the content.
ov_obj_t ov_obj_new_bytes_of_zeros(size_t len) {
    if (len == 0) {
        return ov_const_empty_bytes;
    }
    return str_new_owned(&ov_type_bytes, nullptr, len);
}

// Cuts the vstr off from a buffer that an object now owns, so that later use of the vstr cannot
// touch the object's bytes.
static void vstr_forget(vstr_t *vstr) {
    vstr->buf = nullptr;
    vstr->alloc = 0;
    vstr->len = 0;
}

// Turns a built-up buffer into an object, taking the buffer over where it can instead of copying
// it. The caller should treat the vstr as spent afterwards. UTF-8 is not checked here;
// ov_obj_new_str_from_vstr does that first.
ov_obj_t ov_obj_new_str_type_from_vstr(const ov_obj_type_t *type, vstr_t *vstr) {
    if (type != &ov_type_str && type != &ov_type_bytes) {
        // A byte array keeps the buffer as its storage, capacity and all.
        if (vstr->fixed_buf) {
            // A fixed buffer belongs to whoever supplied it, so it cannot become the byte array's
            // own storage and the contents go through the copying constructor.
            return ov_obj_new_bytearray(vstr->len, vstr->buf);
        }
        ov_obj_t o = ov_obj_new_bytearray_by_ref(vstr->len, vstr->buf);
        vstr_forget(vstr);
        return o;
    }
    size_t hash = vstr->len <= QSTR_MAX_LEN ? qstr_compute_hash((const uint8_t *)vstr->buf, vstr->len) : 0;
    if (type == &ov_type_str) {
        qstr q = qstr_find_strn_hashed(vstr->buf, vstr->len, hash);
        if (q != OV_QSTRnull) {
            // The interned word replaces the built text, so the buffer is given up here instead of
            // going into an object.
            vstr_clear(vstr);
            return ov_obj_new_qstr(q);
        }
    } else if (vstr->len == 0) {
        vstr_clear(vstr);
        return ov_const_empty_bytes;
    }
    // The fixed buffer is not the vstr's to resize or give away, so the object gets its own copy.
    if (vstr->fixed_buf) {
        return str_new_owned(type, (const uint8_t *)vstr->buf, vstr->len, hash);
    }
    size_t len = vstr->len;
    // Fits the block to the text plus its NUL: 10 bytes in a 16-byte buffer end up in an 11-byte
    // block, and a buffer that is exactly full grows by one.
    uint8_t *data = (uint8_t *)m_realloc(vstr->buf, len + 1);
    data[len] = '\0';
    vstr->buf = (char *)data; // still reachable through the caller's vstr while the object is made
    ov_obj_t o = str_wrap(type, data, len, hash);
    // Done only after the object exists. If str_wrap raises, the vstr still holds the buffer.
    vstr_forget(vstr);
    return o;
}

// For text whose bytes are not known to be UTF-8, such as the output of arbitrary print code. On
// failure it raises UnicodeError before the vstr is touched.
ov_obj_t ov_obj_new_str_from_vstr(vstr_t *vstr) {
    if (!utf8_check((const uint8_t *)vstr->buf, vstr->len)) {
        raise_unicode_error();
    }
    return ov_obj_new_str_type_from_vstr(&ov_type_str, vstr);
}

// Skips the UTF-8 check, so the caller must have built the buffer from valid text only.
ov_obj_t ov_obj_new_str_from_utf8_vstr(vstr_t *vstr) { return ov_obj_new_str_type_from_vstr(&ov_type_str, vstr); }

ov_obj_t ov_obj_new_bytes_from_vstr(vstr_t *vstr) { return ov_obj_new_str_type_from_vstr(&ov_type_bytes, vstr); }

// A str that shares the bytes of a bytes object (or is the interned word);
// the bytes are checked to be UTF-8.
static ov_obj_t str_share_from_bytes(ov_obj_t bytes) {
    size_t len;
    const uint8_t *data = ov_obj_str_get_data_no_check(bytes, &len);
    if (!utf8_check(data, len)) {
        raise_unicode_error();
    }
    qstr q = qstr_find_strn((const char *)data, len);
    if (q != OV_QSTRnull) {
        return ov_obj_new_qstr(q);
    }
    // No bytes are copied: both objects point at the same block, which works because neither type
    // can be written to. The hash carries over because it is computed from the same bytes by the
    // same function; asking for it also caches it in the bytes object.
    return str_wrap(&ov_type_str, data, len, ov_obj_str_get_hash(bytes));
}

// A bytes object that shares the text of a str.
static ov_obj_t bytes_share_from_str(ov_obj_t str) {
    size_t len;
    const uint8_t *data = ov_obj_str_get_data_no_check(str, &len);
    if (len == 0) {
        return ov_const_empty_bytes;
    }
    // For an interned str, data is the text in the intern table, so only the small object header
    // is allocated. The new bytes is as long as the UTF-8 text, not as its character count.
    return str_wrap(&ov_type_bytes, data, len, ov_obj_str_get_hash(str));
}

// Only a bytes object can share its storage. Any other buffer may change later, a byte array for
// instance, so its content is copied. Both paths check UTF-8.
ov_obj_t ov_obj_str_decode_shared(ov_obj_t bytes_or_buffer) {
    if (ov_obj_is_bytes(bytes_or_buffer)) {
        return str_share_from_bytes(bytes_or_buffer);
    }
    size_t len;
    const uint8_t *data = str_data_any(bytes_or_buffer, &len);
    return ov_obj_new_str((const char *)data, len);
}

ov_obj_t ov_obj_str_encode_shared(ov_obj_t str) { return bytes_share_from_str(str); }

// --- printing -------------------------------------------------------------------------

static void print_run(const ov_print_t *print, const uint8_t *from, const uint8_t *to) {
    // Two escapes in a row leave an empty run between them, and then the printer is not called at
    // all.
    if (to > from) {
        print->print_strn(print->data, (const char *)from, (size_t)(to - from));
    }
}

// The escape of a code point in a str repr, or NULL when it is copied:
// writes the escape into buf.
static const char *str_escape(unichar c, char quote, char *buf) {
    // Only the quote in use is escaped: with a double quote around the text, a single quote inside
    // it is copied as it stands.
    if (c == quote || c == '\\') {
        buf[0] = '\\';
        buf[1] = (char)c;
        buf[2] = '\0';
        return buf;
    }
    switch (c) {
        // These return literals and leave buf unset, so the caller must print the returned pointer
        // and not buf.
        case '\n': return "\\n";
        case '\r': return "\\r";
        case '\t': return "\\t";
        default: break;
    }
    static const char hex[] = "0123456789abcdef";
    int digits = 0;
    char kind = 0;
    // 9, 10 and 13 are left out of the ranges because the switch above has already returned for
    // them.
    if (c <= 8 || c == 11 || c == 12 || (c >= 14 && c <= 31) || (c >= 127 && c <= 160) || c == 173) {
        kind = 'x';
        digits = 2;
    } else if ((c >= 0x2000 && c <= 0x200F) || c == 0x2028 || c == 0x2029 || c == 0xFFFF) {
        kind = 'u';
        digits = 4;
    } else if (c == 0x1FFFF) {
        // The longest escape: backslash, kind, 8 digits and the NUL take 11 bytes, so buf must
        // hold at least that many; ov_str_print_quoted passes 12.
        kind = 'U';
        digits = 8;
    } else {
        return nullptr;
    }
    buf[0] = '\\';
    buf[1] = kind;
    for (int i = 0; i < digits; ++i) {
        buf[2 + i] = hex[(c >> (4 * (digits - 1 - i))) & 0xF];
    }
    buf[2 + digits] = '\0';
    return buf;
}

void ov_str_print_quoted(const ov_print_t *print, const uint8_t *data, size_t len, bool is_bytes) {
    bool has_single = memchr(data, '\'', len) != nullptr;
    bool has_double = memchr(data, '"', len) != nullptr;
    // Double quotes are used only when they save escaping: it's prints as "it's", but a text with
    // both kinds of quote is put in single quotes and its single quotes are escaped.
    char quote = (has_single && !has_double) ? '"' : '\'';
    print->print_strn(print->data, &quote, 1);
    const uint8_t *top = data + len;
    // Everything before run has been printed and [run, p) is waiting to be copied unchanged, so
    // plain stretches go out in one call instead of byte by byte.
    const uint8_t *run = data;
    char buf[12];
    for (const uint8_t *p = data; p < top;) {
        const char *esc;
        const uint8_t *next;
        if (is_bytes) {
            uint8_t b = *p;
            next = p + 1;
            if (b == quote || b == '\\' || b == '\n' || b == '\r' || b == '\t') {
                esc = str_escape(b, quote, buf);
            } else if (b < 0x20 || b >= 0x7F) {
                static const char hex[] = "0123456789abcdef";
                // In a bytes each byte outside printable ASCII is escaped by itself, so the two
                // bytes of "é" print as \xc3\xa9, while a str copies the character unchanged.
                buf[0] = '\\';
                buf[1] = 'x';
                buf[2] = hex[b >> 4];
                buf[3] = hex[b & 0xF];
                buf[4] = '\0';
                esc = buf;
            } else {
                esc = nullptr;
            }
        } else {
            next = utf8_next_char(p);
            if (next > top) {
                next = top; // a cut sequence: never read past the text
            }
            esc = str_escape(utf8_get_char(p), quote, buf);
        }
        // The waiting run must go out before the escape to keep the order; run then restarts after
        // the escaped character, so its raw form is not printed too.
        if (esc != nullptr) {
            print_run(print, run, p);
            ov_print_str(print, esc);
            run = next;
        }
        p = next;
    }
    print_run(print, run, top);
    print->print_strn(print->data, &quote, 1);
}

void ov_str_print_json(const ov_print_t *print, const uint8_t *data, size_t len) {
    print->print_strn(print->data, "\"", 1);
    const uint8_t *top = data + len;
    const uint8_t *run = data;
    // Walking byte by byte is enough for UTF-8: each byte of a multi-byte character is 0x80 or
    // more, so none can pass for a quote, a backslash or a control character, and such characters
    // are copied unchanged.
    for (const uint8_t *p = data; p < top; ++p) {
        uint8_t c = *p;
        if (c != '"' && c != '\\' && c >= 0x20) {
            continue;
        }
        print_run(print, run, p);
        run = p + 1;
        if (c == '"' || c == '\\') {
            ov_printf(print, "\\%c", c);
        } else if (c == '\n') {
            ov_print_str(print, "\\n");
        } else if (c == '\r') {
            ov_print_str(print, "\\r");
        } else if (c == '\t') {
            ov_print_str(print, "\\t");
        } else {
            ov_printf(print, "\\u%04x", c);
        }
    }
    print_run(print, run, top);
    print->print_strn(print->data, "\"", 1);
}

void ov_obj_str_print(const ov_print_t *print, ov_obj_t self, ov_print_kind_t kind) {
    size_t len;
    const uint8_t *data = ov_obj_str_get_data_no_check(self, &len);
    bool is_bytes = ov_obj_is_bytes(self);
    // Compares the low seven bits only, so a flag in bit 0x80 does not change which form is
    // chosen.
    int k = kind & 0x7F;
    // A bytes printed as JSON fails this test and ends up in the quoted b'...' form. A str is
    // copied raw for every kind except JSON and REPR, while a bytes is raw only for PRINT_RAW, so
    // str() of a bytes also shows the quoted form.
    if (k == PRINT_JSON && !is_bytes) {
        ov_str_print_json(print, data, len);
    } else if (k == PRINT_RAW || (!is_bytes && k != PRINT_REPR)) {
        print_run(print, data, data + len);
    } else {
        if (is_bytes) {
            print->print_strn(print->data, "b", 1);
        }
        ov_str_print_quoted(print, data, len, is_bytes);
    }
}

// --- indexing ----------------------------------------------------------------------------

const uint8_t *str_index_to_ptr(const ov_obj_type_t *type, const uint8_t *data, size_t len, ov_obj_t index,
                                bool is_slice) {
    // Outside str an item is one byte, so ov_get_index can settle the position. For str the
    // characters must be walked, since their sizes differ. With is_slice a position out of range
    // is clamped to the nearer end; without it, IndexError is raised.
    if (!str_type_is_text(type)) {
        return data + ov_get_index(type, len, index, is_slice);
    }
    ov_int_t i;
    if (ov_obj_is_small_int(index)) {
        i = ov_obj_small_int_value(index);
    } else if (!ov_obj_get_int_maybe(index, &i)) {
        ov_raise_TypeError_varg("string indices must be integers, not %s", ov_obj_get_type_str(index));
    }
    const uint8_t *top = data + len;
    const uint8_t *s;
    if (i < 0) {
        // Backward from the end, one character at a time.
        for (s = top; i < 0; ++i) {
            if (s <= data) {
                if (is_slice) {
                    return data;
                }
                ov_raise_IndexError("string index out of range");
            }
            s = utf8_prev_char(s);
        }
    } else {
        // The test comes before each step, so the walk never moves past top.
        for (s = data; i > 0; --i) {
            if (s >= top) {
                if (is_slice) {
                    return top;
                }
                ov_raise_IndexError("string index out of range");
            }
            s = utf8_next_char(s);
        }
        // An index equal to the length leaves the loop normally with s at top. That is a valid
        // slice bound but not a character, so "abc"[3] raises while "abc"[3:] is empty.
        if (!is_slice && s >= top) {
            ov_raise_IndexError("string index out of range");
        }
    }
    return s;
}

// A slice with a step other than 1: positions in characters for str, in
// bytes for bytes; the walk moves from one selected character to the next,
// so the whole slice costs one pass over the text.
static ov_obj_t str_stepped_slice(ov_obj_t self, const ov_obj_type_t *type, ov_obj_t index) {
    size_t len;
    const uint8_t *data = ov_obj_str_get_data_no_check(self, &len);
    bool text = type == &ov_type_str;
    // Slice bounds count characters in a str, so they are bound to the character count and not to
    // the byte length.
    size_t chars = text ? utf8_charlen(data, len) : len;
    ov_bound_slice_t b;
    // The returned flag is not needed: a step of 1 can also arrive here, when a bound is not a
    // small int, and the loops below handle it like any other step.
    ov_seq_get_fast_slice_indexes(chars, index, &b);
    size_t n = ov_seq_slice_count(&b);
    vstr_t vstr;
    vstr_init(&vstr, n);
    // As many characters as bytes means each character is one byte, so positions can index data
    // directly even for a str.
    if (!text || chars == len) {
        int64_t pos = b.start;
        // The count n ends the loop, not pos, so one loop serves both directions. "abcdef"[::-2]
        // has start 5 and n 3: it reads 5, 3 and 1 and gives "fdb".
        for (size_t i = 0; i < n; ++i, pos += b.step) {
            vstr_add_byte(&vstr, data[pos]);
        }
    } else {
        data = ov_obj_str_get_data_no_check(self, &len); // the buffer may not move, but read it afresh
        const uint8_t *p = data;
        for (ov_int_t k = 0; k < b.start; ++k) {
            p = utf8_next_char(p);
        }
        for (size_t i = 0; i < n; ++i) {
            const uint8_t *next = utf8_next_char(p);
            vstr_add_strn(&vstr, (const char *)p, (size_t)(next - p));
            // Stops before moving on from the last selected character, since another step could
            // run off either end of the text.
            if (i + 1 == n) {
                break;
            }
            if (b.step > 0) {
                for (ov_int_t k = 0; k < b.step; ++k) {
                    p = utf8_next_char(p);
                }
            } else {
                // A negative step moves back whole characters, so each p is again the start of a
                // character and the copied pieces stay valid UTF-8.
                for (ov_int_t k = 0; k < -b.step; ++k) {
                    p = utf8_prev_char(p);
                }
            }
        }
    }
    // data points into storage that self keeps alive, and adding to the vstr can allocate, so self
    // must stay reachable until the copying is done.
    gc_keep_alive(ov_obj_to_ptr(self));
    return ov_obj_new_str_type_from_vstr(type, &vstr);
}

// One slot serves load, store and delete; the marker value means a load, the only one supported. A
// slice gives the same type, while a plain index gives a one-character str or, for bytes, an int.
static ov_obj_t str_subscr(ov_obj_t self, ov_obj_t index, ov_obj_t value) {
    if (value != OV_MARKER_OBJECT) {
        return OV_NO_OBJECT; // str and bytes are immutable
    }
    const ov_obj_type_t *type = str_type_of(self);
    size_t len;
    const uint8_t *data = ov_obj_str_get_data_no_check(self, &len);
    if (ov_obj_is_slice(index)) {
        auto *sl = ov_obj_to_ptr<ov_obj_slice_t>(index);
        // Any step, and bounds that are not small ints (2**40 selects as the
        // end does), go the general way.
        auto plain = [](ov_obj_t v) { return v == ov_const_none || ov_obj_is_small_int(v); };
        // A step written out as 1 means the same as no step, so both may use the fast path below.
        if ((sl->step != ov_const_none && sl->step != ov_obj_new_small_int(1)) || !plain(sl->start) ||
            !plain(sl->stop)) {
            return str_stepped_slice(self, type, index);
        }
        const uint8_t *start = sl->start == ov_const_none ? data : str_index_to_ptr(type, data, len, sl->start, true);
        const uint8_t *stop =
            sl->stop == ov_const_none ? data + len : str_index_to_ptr(type, data, len, sl->stop, true);
        // Catches crossed bounds as well as empty ones: "abc"[2:1] has stop before start. It must
        // come first, because the code below reads the character at start and treats stop - start
        // as an unsigned size.
        if (stop <= start) {
            return type == &ov_type_str ? empty_str() : ov_const_empty_bytes;
        }
        if (type == &ov_type_str && utf8_next_char(start) == stop) {
            return ov_obj_new_str_of_char(start, (size_t)(stop - start));
        }
        // Both pointers are on character boundaries of a valid text, so the piece needs no UTF-8
        // check.
        return ov_obj_new_str_of_type(type, start, (size_t)(stop - start));
    }
    const uint8_t *p = str_index_to_ptr(type, data, len, index, false);
    if (type == &ov_type_str) {
        return ov_obj_new_str_of_char(p, (size_t)(utf8_next_char(p) - p));
    }
    return ov_obj_new_small_int(*p);
}

// --- iteration ------------------------------------------------------------------------------

// Lives in the caller's iterator buffer: the string and the byte offset of
// the next character.
struct str_it_t {
    // cur counts bytes even for a str, so each step continues straight from the last character
    // instead of counting from the start.
    ov_obj_base_t base;
    ov_obj_t str;
    size_t cur;
};
// str_getiter builds this struct directly in the caller's buffer, so a new field that made it
// larger would overwrite what follows the buffer.
static_assert(sizeof(str_it_t) <= sizeof(ov_obj_iter_buf_t));

// For "aé" cur goes 0, 1, 3; at 3 it equals the byte length. It then stays there, so further calls
// keep answering OV_ITER_DONE.
static ov_obj_t str_it_iternext(ov_obj_t self) {
    auto *it = ov_obj_to_ptr<str_it_t>(self);
    size_t len;
    const uint8_t *data = ov_obj_str_get_data_no_check(it->str, &len);
    if (it->cur >= len) {
        return OV_ITER_DONE;
    }
    const uint8_t *p = data + it->cur;
    size_t n = (size_t)(utf8_next_char(p) - p);
    it->cur += n;
    return ov_obj_new_str_of_char(p, n);
}

// Gives each byte as an int from 0 to 255, matching what indexing a bytes returns.
static ov_obj_t bytes_it_iternext(ov_obj_t self) {
    auto *it = ov_obj_to_ptr<str_it_t>(self);
    size_t len;
    const uint8_t *data = ov_obj_str_get_data_no_check(it->str, &len);
    if (it->cur >= len) {
        return OV_ITER_DONE;
    }
    return ov_obj_new_small_int(data[it->cur++]);
}

OV_DEFINE_CONST_OBJ_TYPE(ov_type_str_iterator, OV_QSTR_iterator, OV_TYPEBIT_SELF_ITERATOR, iternext, str_it_iternext);
OV_DEFINE_CONST_OBJ_TYPE(ov_type_bytes_iterator, OV_QSTR_iterator, OV_TYPEBIT_SELF_ITERATOR, iternext,
                         bytes_it_iternext);

// Allocates nothing: the iterator returned is the caller's buffer itself, so it must not be used
// after that buffer is gone. The type chosen here decides whether characters or ints come out.
static ov_obj_t str_getiter(ov_obj_t self, ov_obj_iter_buf_t *iter_buf) {
    auto *it = (str_it_t *)iter_buf;
    it->base.type = ov_obj_is_bytes(self) ? &ov_type_bytes_iterator : &ov_type_str_iterator;
    it->str = self;
    it->cur = 0;
    return ov_obj_from_ptr(it);
}

// --- slots -------------------------------------------------------------------------------------

static ov_obj_t str_unary_op(ov_unary_op_t op, ov_obj_t self) {
    size_t len;
    const uint8_t *data = ov_obj_str_get_data_no_check(self, &len);
    switch (op) {
        case OV_UNARY_OP_BOOL: return ov_obj_new_bool(len != 0);
        case OV_UNARY_OP_HASH: return ov_obj_new_small_int((ov_int_t)ov_obj_str_get_hash(self));
        case OV_UNARY_OP_LEN:
            return ov_obj_new_small_int((ov_int_t)(ov_obj_is_bytes(self) ? len : utf8_charlen(data, len)));
        // OV_NO_OBJECT tells the caller that the operator is not supported; nothing is raised
        // here.
        default: return OV_NO_OBJECT;
    }
}

// Returns 0 on success and 1 on refusal. The const is cast away only to fit the buffer struct, so
// users of a read buffer must not write through it. For a str the length is in bytes, not
// characters.
static int str_get_buffer(ov_obj_t self, ov_buffer_info_t *bufinfo, ov_uint_t flags) {
    if (flags & OV_BUF_WANT_WRITE) {
        return 1; // immutable
    }
    size_t len;
    bufinfo->buf = (void *)ov_obj_str_get_data_no_check(self, &len);
    bufinfo->len = len;
    bufinfo->typecode = 'B';
    return 0;
}

// Naive forward search; NULL when absent.
const uint8_t *str_find_bytes(const uint8_t *hay, size_t hay_len, const uint8_t *needle, size_t needle_len) {
    if (needle_len > hay_len) {
        return nullptr;
    }
    // An empty needle matches at once at position 0, so it is found in every text, an empty one
    // included.
    for (size_t i = 0; i + needle_len <= hay_len; ++i) {
        if (memcmp(hay + i, needle, needle_len) == 0) {
            return hay + i;
        }
    }
    return nullptr;
}

static ov_obj_t str_repeat(ov_obj_t self, ov_obj_t count) {
    ov_int_t n;
    // A count that is not an integer yields OV_NO_OBJECT, so the caller handles the unsupported
    // operation.
    if (!ov_obj_get_int_maybe(count, &n)) {
        return OV_NO_OBJECT;
    }
    const ov_obj_type_t *type = str_type_of(self);
    size_t len;
    const uint8_t *data = ov_obj_str_get_data_no_check(self, &len);
    if (n <= 0 || len == 0) {
        return type == &ov_type_str ? empty_str() : ov_const_empty_bytes;
    }
    // The checked product comes before the allocation, so a huge count raises OverflowError
    // instead of wrapping to a small buffer that the copy would overrun.
    size_t total = ov_seq_multiply_len(1, len, (size_t)n);
    vstr_t vstr;
    vstr_init_len(&vstr, total);
    ov_seq_multiply(data, 1, len, (size_t)n, vstr.buf);
    return ov_obj_new_str_type_from_vstr(type, &vstr);
}

static ov_obj_t str_concat(ov_obj_t lhs, const uint8_t *ld, size_t ll, ov_obj_t rhs, const uint8_t *rd, size_t rl) {
    const ov_obj_type_t *type = str_type_of(lhs);
    // The right operand can be returned itself only when it has the result's type: an empty bytes
    // plus a byte array must still give a bytes, so that case goes on to copy.
    if (ll == 0 && str_type_of(rhs) == type) {
        return rhs;
    }
    if (rl == 0) {
        return lhs;
    }
    // The first test catches a sum that wrapped around, the second applies the same size limit as
    // str_new_owned.
    if (ll + rl < ll || ll + rl >= (size_t)INT32_MAX) {
        m_malloc_fail(ll + rl);
    }
    vstr_t vstr;
    vstr_init_len(&vstr, ll + rl);
    memcpy(vstr.buf, ld, ll);
    memcpy(vstr.buf + ll, rd, rl);
    // The buffer was allocated while ld and rd were still needed for the copies, so both texts
    // must count as in use up to this point.
    gc_keep_alive(ld);
    gc_keep_alive(rd);
    return ov_obj_new_str_type_from_vstr(type, &vstr);
}

// Compares the common prefix first, and on a tie the shorter one is less: "ab" against "abc" ties
// over 2 bytes, then 2 < 3 gives -1. For str this is also code point order, since UTF-8 keeps that
// order bytewise.
static int bytes_cmp(const uint8_t *a, size_t la, const uint8_t *b, size_t lb) {
    int c = memcmp(a, b, la < lb ? la : lb);
    if (c != 0) {
        return c;
    }
    return la < lb ? -1 : la > lb ? 1 : 0;
}

ov_obj_t ov_obj_str_binary_op(ov_binary_op_t op, ov_obj_t lhs, ov_obj_t rhs) {
    // Formatting and repetition are taken out first because their right operand need not be a
    // string; the code after them assumes it is text or a buffer.
    if (op == OV_BINARY_OP_MODULO || op == OV_BINARY_OP_INPLACE_MODULO) {
        return ov_obj_str_modulo_format(lhs, rhs);
    }
    if (op == OV_BINARY_OP_MULTIPLY || op == OV_BINARY_OP_INPLACE_MULTIPLY || op == OV_BINARY_OP_REVERSE_MULTIPLY) {
        return str_repeat(lhs, rhs);
    }
    const bool lhs_text = ov_obj_is_str(lhs);
    size_t ll, rl;
    const uint8_t *ld = ov_obj_str_get_data_no_check(lhs, &ll);
    const uint8_t *rd;

    // Here lhs is the container and rhs the thing looked for. A wrong type on the right raises
    // TypeError, unlike the operators further down, which answer OV_NO_OBJECT.
    if (op == OV_BINARY_OP_CONTAINS) {
        if (lhs_text) {
            if (!ov_obj_is_str(rhs)) {
                ov_raise_str_bad_implicit_conversion(rhs);
            }
            rd = ov_obj_str_get_data_no_check(rhs, &rl);
        } else if (ov_obj_is_small_int(rhs)) {
            // For a bytes an int means a single byte value: 97 is in b"abc". A value outside
            // 0..255 raises instead of answering false.
            ov_int_t b = ov_obj_small_int_value(rhs);
            if (b < 0 || b > 255) {
                ov_raise_ValueError("byte must be in range(0, 256)");
            }
            return ov_obj_new_bool(memchr(ld, b, ll) != nullptr);
        } else {
            ov_buffer_info_t info;
            if (ov_obj_is_str(rhs) || !ov_get_buffer(rhs, &info, OV_BUF_WANT_READ)) {
                ov_raise_TypeError_varg("can't convert '%q' object to %q implicitly", (qstr)ov_obj_get_type(rhs)->name,
                                        (qstr)OV_QSTR_bytes);
            }
            rd = (const uint8_t *)info.buf;
            rl = info.len;
        }
        return ov_obj_new_bool(str_find_bytes(ld, ll, rd, rl) != nullptr);
    }

    // Every other operator needs a right operand of the same kind: a str
    // for str, and for bytes a bytes or any other readable buffer.
    if (lhs_text) {
        if (!ov_obj_is_str(rhs)) {
            return OV_NO_OBJECT;
        }
        rd = ov_obj_str_get_data_no_check(rhs, &rl);
    } else {
        ov_buffer_info_t info;
        if (ov_obj_is_str(rhs) || !ov_get_buffer(rhs, &info, OV_BUF_WANT_READ)) {
            return OV_NO_OBJECT;
        }
        rd = (const uint8_t *)info.buf;
        rl = info.len;
    }
    switch (op) {
        case OV_BINARY_OP_ADD:
        case OV_BINARY_OP_INPLACE_ADD: return str_concat(lhs, ld, ll, rhs, rd, rl);
        case OV_BINARY_OP_EQUAL:
        // ov_obj_str_equal reads the hash field of the str and bytes layout, so another buffer,
        // such as a byte array, must be compared by length and content instead.
        case OV_BINARY_OP_NOT_EQUAL: {
            bool eq =
                (lhs_text || ov_obj_is_bytes(rhs)) ? ov_obj_str_equal(lhs, rhs) : (ll == rl && memcmp(ld, rd, ll) == 0);
            // Serves both operators: equal operands give true == true for EQUAL and true == false
            // for NOT_EQUAL.
            return ov_obj_new_bool(eq == (op == OV_BINARY_OP_EQUAL));
        }
        case OV_BINARY_OP_LESS: return ov_obj_new_bool(bytes_cmp(ld, ll, rd, rl) < 0);
        case OV_BINARY_OP_LESS_EQUAL: return ov_obj_new_bool(bytes_cmp(ld, ll, rd, rl) <= 0);
        case OV_BINARY_OP_MORE: return ov_obj_new_bool(bytes_cmp(ld, ll, rd, rl) > 0);
        case OV_BINARY_OP_MORE_EQUAL: return ov_obj_new_bool(bytes_cmp(ld, ll, rd, rl) >= 0);
        default: return OV_NO_OBJECT;
    }
}

// --- construction ----------------------------------------------------------------------------

ov_obj_t ov_obj_str_make_new(const ov_obj_type_t *type, size_t n_args, size_t n_kw, const ov_obj_t *args) {
    ov_arg_check_num(n_args, n_kw, 0, 3, false);
    if (n_args == 0) {
        return empty_str();
    }
    if (n_args == 1) {
        // A str cannot change, so the argument itself is returned without a copy.
        if (ov_obj_is_str(args[0])) {
            return args[0];
        }
        vstr_t vstr;
        ov_print_t print;
        vstr_init_print(&vstr, 16, &print);
        ov_obj_print_helper(&print, args[0], PRINT_STR);
        // The printed text may come from a user-defined method, so it goes through the constructor
        // that checks UTF-8.
        return ov_obj_new_str_from_vstr(&vstr);
    }
    // str(buffer, encoding[, errors]): decoded as UTF-8 whatever the encoding says.
    return ov_obj_str_decode_shared(args[0]);
}

// The order of the tests decides the meaning: a str needs an encoding, an int is a length, then
// __bytes__ is tried, then a readable buffer, and only last is the argument iterated.
ov_obj_t ov_obj_bytes_make_new(const ov_obj_type_t *type, size_t n_args, size_t n_kw, const ov_obj_t *args) {
    ov_arg_check_num(n_args, n_kw, 0, 3, false);
    if (n_args == 0) {
        return ov_const_empty_bytes;
    }
    ov_obj_t arg = args[0];
    if (ov_obj_is_str(arg)) {
        if (n_args < 2) {
            ov_raise_TypeError("string argument without an encoding");
        }
        // The encoding argument is required but not looked at: the result is always the str's
        // UTF-8 bytes, shared and not copied.
        return bytes_share_from_str(arg);
    }
    if (n_args > 1) {
        ov_raise_TypeError("wrong number of arguments");
    }
    // An int is a length and not a byte value: bytes(3) is three zero bytes, and bytes(0) is the
    // shared empty object.
    if (ov_obj_is_small_int(arg)) {
        ov_int_t n = ov_obj_small_int_value(arg);
        if (n < 0) {
            ov_raise_msg(&ov_type_ValueError, nullptr);
        }
        return ov_obj_new_bytes_of_zeros((size_t)n);
    }
    if (ov_obj_is_obj(arg)) {
        ov_obj_t dest[2];
        ov_load_method_maybe(arg, OV_QSTR___bytes__, dest);
        if (dest[0] != OV_NO_OBJECT) {
            return ov_call_method_n_kw(0, 0, dest);
        }
    }
    ov_buffer_info_t info;
    if (ov_get_buffer(arg, &info, OV_BUF_WANT_READ)) {
        return ov_obj_new_bytes((const uint8_t *)info.buf, info.len);
    }
    // Any other iterable of ints 0..255.
    vstr_t vstr;
    // 16 is only the starting capacity, because the number of items is not known until the
    // iterator ends.
    vstr_init(&vstr, 16);
    ov_obj_iter_buf_t iter_buf;
    ov_obj_t iter = ov_getiter(arg, &iter_buf);
    ov_obj_t item;
    while ((item = ov_iternext(iter)) != OV_ITER_DONE) {
        // An item that is not an integer raises here, before the range test, and the bytes
        // collected so far are dropped with the vstr.
        ov_int_t v = ov_obj_get_int(item);
        if (v < 0 || v > 255) {
            ov_raise_ValueError("bytes value out of range");
        }
        vstr_add_byte(&vstr, (uint8_t)v);
    }
    return ov_obj_new_bytes_from_vstr(&vstr);
}

// --- the types ---------------------------------------------------------------------------------

OV_DEFINE_CONST_OBJ_TYPE(ov_type_str, OV_QSTR_str, OV_TYPEBIT_JSON_PRINTABLE, make_new, ov_obj_str_make_new, print,
                         ov_obj_str_print, unary_op, str_unary_op, binary_op, ov_obj_str_binary_op, subscr, str_subscr,
                         iter, str_getiter, buffer, str_get_buffer, locals_dict,
                         (ov_obj_dict_t *)&ov_obj_str_locals_dict);
// Shares every slot with str except make_new and the method table, so the shared handlers must
// look at the object's type at run time. A change to one of them affects both types.
OV_DEFINE_CONST_OBJ_TYPE(ov_type_bytes, OV_QSTR_bytes, 0, make_new, ov_obj_bytes_make_new, print, ov_obj_str_print,
                         unary_op, str_unary_op, binary_op, ov_obj_str_binary_op, subscr, str_subscr, iter, str_getiter,
                         buffer, str_get_buffer, locals_dict, (ov_obj_dict_t *)&ov_obj_bytes_locals_dict);
