// The settings file reader: one scanner over "/settings.toml" on the root
// FAT volume, then small typed readers over the scanned value.
//
// The scanner reads the file through the FAT layer in small chunks on the
// stack and hands each value byte to a sink: a fixed buffer that keeps
// counting beyond its end (so a caller can tell the value did not fit), or
// the caller's vstr.  Invariant: nothing here raises; the only heap use is
// growing a caller's heap vstr (with the non-raising reallocation, and only
// while an interpreter heap exists) and making settings_get_obj's object
// under a handler.
#include "supervisor/shared/settings.h"

#include <cerrno>
#include <cmath>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "extmod/vfs.h"
#include "extmod/vfs_fat.h"
#include "lib/fat/ff.h"
#include "py/gc.h"
#include "py/misc.h"
#include "py/nlr.h"
#include "py/objstr.h"
#include "py/parsenum.h"
#include "py/print.h"
#include "py/runtime.h"
#include "py/state.h"

namespace {

// ---- the file ---------------------------------------------------------------------

struct settings_file_t {
    FIL fp;
    uint8_t buf[32];
    UINT len, pos;
    bool eof; // end of file or a read error: every later byte is -1
};

int next_byte(settings_file_t *f) {
    if (f->pos >= f->len) {
        if (f->eof || f_read(&f->fp, f->buf, sizeof f->buf, &f->len) != FR_OK || f->len == 0) {
            f->eof = true;
            f->len = 0;
            return -1;
        }
        f->pos = 0;
    }
    return f->buf[f->pos++];
}

// The FAT volume mounted at "/", or null.  The mount table outlives each
// interpreter: the root drive's record is static and set up at start-up.
FATFS *root_volume() {
    for (ov_vfs_mount_t *vfs = ov_state_ctx.roots.vfs.mount_table; vfs != nullptr; vfs = vfs->next) {
        if (vfs->len == 1) {
            if (!ov_obj_is_type(vfs->obj, &ov_type_vfs_fat)) {
                return nullptr;
            }
            return &ov_obj_to_ptr<fs_user_mount_t>(vfs->obj)->fatfs;
        }
    }
    return nullptr;
}

// ---- where the value goes ---------------------------------------------------------

struct sink_t {
    vstr_t *vstr; // the caller's buffer
    size_t count; // value bytes so far, stored or not
    bool full;    // a byte could not be stored
};

// Room for one more byte: a fixed buffer never grows; a heap one grows
// without raising, and not at all when no interpreter heap exists.
bool sink_room(vstr_t *v) {
    if (v->len < v->alloc) {
        return true;
    }
    if (v->fixed_buf || !gc_alloc_possible()) {
        return false;
    }
    size_t new_alloc = v->alloc + 16 + v->alloc / 2;
    char *p = (char *)m_realloc_maybe(v->buf, new_alloc, true);
    if (p == nullptr) {
        return false;
    }
    v->buf = p;
    v->alloc = new_alloc;
    return true;
}

void put(sink_t *s, uint8_t c) {
    ++s->count;
    if (s->full || !sink_room(s->vstr)) {
        s->full = true;
        return;
    }
    s->vstr->buf[s->vstr->len++] = (char)c;
}

void put_utf8(sink_t *s, uint32_t cp) {
    if (cp < 0x80) {
        put(s, (uint8_t)cp);
    } else if (cp < 0x800) {
        put(s, (uint8_t)(0xC0 | (cp >> 6)));
        put(s, (uint8_t)(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        put(s, (uint8_t)(0xE0 | (cp >> 12)));
        put(s, (uint8_t)(0x80 | ((cp >> 6) & 0x3F)));
        put(s, (uint8_t)(0x80 | (cp & 0x3F)));
    } else {
        put(s, (uint8_t)(0xF0 | (cp >> 18)));
        put(s, (uint8_t)(0x80 | ((cp >> 12) & 0x3F)));
        put(s, (uint8_t)(0x80 | ((cp >> 6) & 0x3F)));
        put(s, (uint8_t)(0x80 | (cp & 0x3F)));
    }
}

// White space within a line: a CR counts, so CR LF files read like LF ones.
bool is_space(int c) { return c == ' ' || c == '\t' || c == '\r'; }

// ---- the scanner -----------------------------------------------------------------

// Past the key's line start, "=" and the white space after it; the first
// byte of the value (or -1 / '\n'), or -2 when the key is not in the file.
int find_key(settings_file_t *f, const char *key) {
    for (;;) {
        int c;
        do {
            c = next_byte(f);
        } while (is_space(c));
        if (c < 0 || c == '[') {
            return -2; // the end, or a table: only keys before the first one count
        }
        const char *k = key;
        while (*k != '\0' && c == (uint8_t)*k) {
            ++k;
            c = next_byte(f);
        }
        if (*k == '\0') {
            while (is_space(c)) {
                c = next_byte(f);
            }
            if (c == '=') {
                do {
                    c = next_byte(f);
                } while (is_space(c));
                return c;
            }
        }
        while (c >= 0 && c != '\n') {
            c = next_byte(f);
        }
        if (c < 0) {
            return -2;
        }
    }
}

// The escape after a backslash inside quotes.
settings_err_t read_escape(settings_file_t *f, sink_t *s) {
    int c = next_byte(f);
    switch (c) {
        case -1:
        case '\n': return SETTINGS_ERR_BAD_VALUE;
        case 'b': put(s, 8); return SETTINGS_OK;
        case 'f': put(s, 12); return SETTINGS_OK;
        case 'n': put(s, 10); return SETTINGS_OK;
        case 'r': put(s, 13); return SETTINGS_OK;
        case 't': put(s, 9); return SETTINGS_OK;
        case 'v': put(s, 11); return SETTINGS_OK;
        case 'u':
        case 'U': {
            // The next 4 or 8 bytes as one base-16 number, all of them consumed.
            size_t n = c == 'u' ? 4 : 8;
            char hex[9];
            for (size_t i = 0; i < n; ++i) {
                int h = next_byte(f);
                if (h <= 0 || h == '\n') {
                    return SETTINGS_ERR_BAD_VALUE; // the end, a NUL or the line's end inside the digits
                }
                hex[i] = (char)h;
            }
            hex[n] = '\0';
            char *end;
            unsigned long cp = strtoul(hex, &end, 16);
            if (end != hex + n) {
                return SETTINGS_ERR_BAD_VALUE;
            }
            // Surrogates would make text that is not UTF-8.
            if (cp >= 0x110000 || (cp >= 0xD800 && cp <= 0xDFFF)) {
                return SETTINGS_ERR_UNICODE;
            }
            put_utf8(s, (uint32_t)cp);
            return SETTINGS_OK;
        }
        default: put(s, (uint8_t)c); return SETTINGS_OK; // \" \\ and any other byte stand for themselves
    }
}

settings_err_t scan(const char *key, sink_t *s, bool *quoted) {
    *quoted = false;
    FATFS *fs = root_volume();
    if (fs == nullptr) {
        return SETTINGS_ERR_OPEN;
    }
    settings_file_t f;
    f.len = f.pos = 0;
    f.eof = false;
    if (f_open(fs, &f.fp, "/settings.toml", FA_READ) != FR_OK) {
        return SETTINGS_ERR_OPEN;
    }
    settings_err_t result = SETTINGS_OK;
    int c = find_key(&f, key);
    if (c == -2) {
        result = SETTINGS_ERR_NOT_FOUND;
    } else if (c < 0 || c == '\n') {
        result = SETTINGS_ERR_BAD_VALUE;
    } else if (c == '"') {
        *quoted = true;
        for (;;) {
            c = next_byte(&f);
            if (c < 0 || c == '\n') {
                result = SETTINGS_ERR_BAD_VALUE;
                break;
            }
            if (c == '"') {
                // Only white space or a comment may follow on the line.
                do {
                    c = next_byte(&f);
                } while (is_space(c));
                if (c >= 0 && c != '\n' && c != '#') {
                    result = SETTINGS_ERR_BAD_VALUE;
                }
                break;
            }
            if (c == '\\') {
                result = read_escape(&f, s);
                if (result != SETTINGS_OK) {
                    break;
                }
            } else {
                put(s, (uint8_t)c);
            }
        }
    } else {
        // Up to the line's end or a comment, trailing white space dropped.
        size_t base_len = s->vstr->len;
        size_t keep_count = 0, keep_len = base_len;
        while (c >= 0 && c != '\n' && c != '#') {
            put(s, (uint8_t)c);
            if (!is_space(c)) {
                keep_count = s->count;
                keep_len = s->vstr->len;
            }
            c = next_byte(&f);
        }
        s->count = keep_count;
        s->vstr->len = keep_len;
        s->full = keep_len - base_len < keep_count; // only dropped white space did not fit
    }
    f_close(&f.fp);
    if (result == SETTINGS_OK && s->full) {
        result = SETTINGS_ERR_LENGTH;
    }
    return result;
}

// The value into a fixed buffer of cap bytes (no terminator): *len is its
// length, which may exceed cap (then SETTINGS_ERR_LENGTH).
settings_err_t get_fixed(const char *key, char *buf, size_t cap, size_t *len, bool *quoted) {
    vstr_t v;
    vstr_init_fixed_buf(&v, cap, buf);
    sink_t s = {&v, 0, false};
    settings_err_t r = scan(key, &s, quoted);
    *len = s.count;
    return r;
}

void print_error(const char *key, settings_err_t result) {
    switch (result) {
        case SETTINGS_ERR_UNICODE:
            ov_printf(&ov_plat_print, "An error occurred while retrieving '%s':\r\n", key);
            ov_printf(&ov_plat_print, "Invalid unicode escape");
            break;
        case SETTINGS_ERR_LENGTH:
            ov_printf(&ov_plat_print, "An error occurred while retrieving '%s':\r\n", key);
            ov_printf(&ov_plat_print, "Internal error");
            break;
        case SETTINGS_ERR_BAD_VALUE:
            ov_printf(&ov_plat_print, "An error occurred while retrieving '%s':\r\n", key);
            ov_printf(&ov_plat_print, "Invalid format");
            break;
        default: return; // a missing drive, file or key is no error to report
    }
    ov_printf(&ov_plat_print, "\n");
}

// ---- typed readers over the value's text ------------------------------------------

bool only_space(const char *p, const char *top) {
    for (; p < top; ++p) {
        if (*p != ' ' && *p != '\t' && *p != '\r' && *p != '\n' && *p != '\f' && *p != '\v') {
            return false;
        }
    }
    return true;
}

// strtol's reading with base 0 in a 32-bit long; out of range is no number.
bool text_to_int(const char *text, size_t len, int32_t *value) {
    if (len == 0) {
        return false;
    }
    errno = 0;
    char *end;
    long long v = strtoll(text, &end, 0);
    if (end == text || errno == ERANGE || v < INT32_MIN || v > INT32_MAX || !only_space(end, text + len)) {
        return false;
    }
    *value = (int32_t)v;
    return true;
}

bool text_to_float(const char *text, size_t len, ov_float_t *value) {
    const char *p = text;
    bool neg = false;
    if (len > 0 && (*p == '+' || *p == '-')) {
        neg = *p == '-';
        ++p;
    }
    size_t rest = len - (size_t)(p - text);
    if (rest == 3 && memcmp(p, "inf", 3) == 0) {
        *value = neg ? -INFINITY : INFINITY;
        return true;
    }
    if (rest == 3 && memcmp(p, "nan", 3) == 0) {
        *value = neg ? -NAN : NAN;
        return true;
    }
    return ov_parse_num_float(text, len, value);
}

bool text_to_bool(const char *text, size_t len, bool *value) {
    if (len == 4 && memcmp(text, "true", 4) == 0) {
        *value = true;
        return true;
    }
    if (len == 5 && memcmp(text, "false", 5) == 0) {
        *value = false;
        return true;
    }
    return false;
}

// Well-formed UTF-8: no stray or missing continuation bytes, no overlong
// form, no surrogate, nothing beyond U+10FFFF.
bool utf8_strict(const uint8_t *p, size_t len) {
    const uint8_t *top = p + len;
    while (p < top) {
        uint8_t c = *p++;
        if (c < 0x80) {
            continue;
        }
        size_t n;
        uint32_t cp, min;
        if (c >= 0xC2 && c <= 0xDF) {
            n = 1, cp = c & 0x1F, min = 0x80;
        } else if (c >= 0xE0 && c <= 0xEF) {
            n = 2, cp = c & 0x0F, min = 0x800;
        } else if (c >= 0xF0 && c <= 0xF4) {
            n = 3, cp = c & 0x07, min = 0x10000;
        } else {
            return false;
        }
        if ((size_t)(top - p) < n) {
            return false;
        }
        for (size_t i = 0; i < n; ++i, ++p) {
            if ((*p & 0xC0) != 0x80) {
                return false;
            }
            cp = (cp << 6) | (*p & 0x3F);
        }
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            return false;
        }
    }
    return true;
}

// Unquoted text of at most cap - 1 bytes, NUL-terminated in buf.
settings_err_t get_unquoted(const char *key, char *buf, size_t cap, size_t *len) {
    bool quoted;
    settings_err_t r = get_fixed(key, buf, cap - 1, len, &quoted);
    if ((r == SETTINGS_OK || r == SETTINGS_ERR_LENGTH) && quoted) {
        return SETTINGS_ERR_BAD_VALUE; // a quoted value is wrong whatever its length
    }
    if (r != SETTINGS_OK) {
        return r;
    }
    buf[*len] = '\0';
    return SETTINGS_OK;
}

settings_err_t read_int(const char *key, int32_t *value) {
    char buf[16];
    size_t len;
    settings_err_t r = get_unquoted(key, buf, sizeof buf, &len);
    if (r == SETTINGS_OK && !text_to_int(buf, len, value)) {
        r = SETTINGS_ERR_BAD_VALUE;
    }
    return r;
}

settings_err_t read_float(const char *key, ov_float_t *value) {
    char buf[48];
    size_t len;
    settings_err_t r = get_unquoted(key, buf, sizeof buf, &len);
    if (r == SETTINGS_OK && !text_to_float(buf, len, value)) {
        r = SETTINGS_ERR_BAD_VALUE;
    }
    return r;
}

} // namespace

// ---- the interface ----------------------------------------------------------------

settings_err_t settings_get_vstr(const char *key, vstr_t *vstr, bool *quoted) {
    sink_t s = {vstr, 0, false};
    return scan(key, &s, quoted);
}

settings_err_t settings_get_raw_vstr(const char *key, vstr_t *vstr) {
    bool quoted;
    return settings_get_vstr(key, vstr, &quoted);
}

settings_err_t settings_get_buf_terminated(const char *key, char *buf, size_t len, bool *quoted) {
    *quoted = false;
    if (len == 0) {
        return SETTINGS_ERR_LENGTH;
    }
    size_t n;
    settings_err_t r = get_fixed(key, buf, len - 1, &n, quoted);
    buf[n < len - 1 ? n : len - 1] = '\0';
    if (r == SETTINGS_OK && n >= len) {
        r = SETTINGS_ERR_LENGTH;
    }
    return r;
}

settings_err_t settings_get_str(const char *key, char *buf, size_t len) {
    bool quoted;
    settings_err_t r = settings_get_buf_terminated(key, buf, len, &quoted);
    if (r == SETTINGS_OK && !quoted) {
        r = SETTINGS_ERR_BAD_VALUE;
    }
    print_error(key, r);
    return r;
}

settings_err_t settings_get_int(const char *key, int32_t *value) {
    settings_err_t r = read_int(key, value);
    print_error(key, r);
    return r;
}

settings_err_t settings_get_float(const char *key, ov_float_t *value) {
    settings_err_t r = read_float(key, value);
    print_error(key, r);
    return r;
}

settings_err_t settings_get_bool(const char *key, bool *value) {
    char buf[16];
    size_t len;
    settings_err_t r = get_unquoted(key, buf, sizeof buf, &len);
    if (r == SETTINGS_OK && !text_to_bool(buf, len, value)) {
        r = SETTINGS_ERR_BAD_VALUE;
    }
    return r;
}

namespace {

constexpr size_t SMALL_VALUE = 48;

// The value for an object: into small (SMALL_VALUE bytes) when it fits,
// else into a heap vstr that grows; checked to be well-formed UTF-8.  The
// caller frees a heap buffer (v->fixed_buf false) whatever the answer.
settings_err_t read_text(const char *key, vstr_t *v, char *small, bool *quoted) {
    vstr_init_fixed_buf(v, SMALL_VALUE, small);
    settings_err_t r = settings_get_vstr(key, v, quoted);
    if (r == SETTINGS_ERR_LENGTH) {
        v->buf = nullptr;
        v->alloc = v->len = 0;
        v->fixed_buf = false;
        r = settings_get_vstr(key, v, quoted);
    }
    if (r == SETTINGS_OK && !utf8_strict((const uint8_t *)v->buf, v->len)) {
        r = SETTINGS_ERR_BAD_VALUE;
    }
    if (r == SETTINGS_OK && !gc_alloc_possible()) {
        r = SETTINGS_ERR_LENGTH; // no interpreter to make an object in
    }
    return r;
}

void free_text(vstr_t *v) {
    if (!v->fixed_buf) {
        m_free(v->buf);
    }
}

} // namespace

settings_err_t settings_get_raw_obj(const char *key, ov_obj_t *value) {
    vstr_t v;
    char small[SMALL_VALUE];
    bool quoted;
    settings_err_t r = read_text(key, &v, small, &quoted);
    if (r == SETTINGS_OK) {
        nlr_buf_t nlr;
        if (nlr_push(&nlr) == 0) {
            *value = ov_obj_new_str(v.buf, v.len);
            nlr_pop();
        } else {
            r = SETTINGS_ERR_LENGTH; // no memory left for the object
        }
    }
    free_text(&v);
    return r;
}

settings_err_t settings_get_obj(const char *key, ov_obj_t *value) {
    vstr_t v;
    char small[SMALL_VALUE];
    bool quoted;
    settings_err_t r = read_text(key, &v, small, &quoted);
    // Unquoted text longer than the float reader's 47 bytes is none of the types.
    if (r == SETTINGS_OK && !quoted && (!v.fixed_buf || v.len >= SMALL_VALUE)) {
        r = SETTINGS_ERR_BAD_VALUE;
    }
    if (r == SETTINGS_OK) {
        bool b;
        int32_t i;
        ov_float_t fl;
        if (!quoted) {
            small[v.len] = '\0'; // the int reader wants terminated text
        }
        nlr_buf_t nlr;
        if (nlr_push(&nlr) == 0) {
            if (quoted) {
                *value = ov_obj_new_str(v.buf, v.len);
            } else if (text_to_bool(v.buf, v.len, &b)) {
                *value = ov_obj_new_bool(b);
            } else if (v.len < 16 && text_to_int(v.buf, v.len, &i)) {
                *value = ov_obj_new_int(i);
            } else if (text_to_float(v.buf, v.len, &fl)) {
                *value = ov_obj_new_float(fl);
            } else {
                r = SETTINGS_ERR_BAD_VALUE;
            }
            nlr_pop();
        } else {
            r = SETTINGS_ERR_LENGTH; // no memory left for the object
        }
    }
    free_text(&v);
    return r;
}

uint64_t settings_get_seconds_as_ms(const char *key, uint64_t default_ms) {
    ov_float_t seconds;
    if (settings_get_float(key, &seconds) != SETTINGS_OK || !(seconds >= 0.0f && seconds <= 4294967296.0f)) {
        return default_ms;
    }
    return (uint64_t)((double)seconds * 1000.0);
}
