// The growable byte buffer and its printer.  See py/vstr.h.
//
// Invariant: the buffer of a growable vstr is a block of the collected heap
// that holds no pointers (it is never scanned), and len <= alloc always.
#include "py/vstr.h"

#include <cassert>
#include <cstring>

#include "py/misc.h"
#include "py/runtime.h"

static char *vstr_alloc_buf(size_t n) { return (char *)m_malloc_without_collect(n); }

void vstr_init(vstr_t *vstr, size_t alloc) {
    if (alloc < 1) {
        alloc = 1; // a buffer always exists, so buf is never NULL
    }
    vstr->alloc = alloc;
    vstr->len = 0;
    vstr->buf = vstr_alloc_buf(alloc);
    vstr->fixed_buf = false;
}

void vstr_init_len(vstr_t *vstr, size_t len) {
    vstr_init(vstr, len + 1);
    vstr->len = len;
}

void vstr_init_fixed_buf(vstr_t *vstr, size_t alloc, char *buf) {
    vstr->alloc = alloc;
    vstr->len = 0;
    vstr->buf = buf;
    vstr->fixed_buf = true;
}

static void vstr_print_strn(void *data, const char *str, size_t len) { vstr_add_strn((vstr_t *)data, str, len); }

void vstr_init_print(vstr_t *vstr, size_t alloc, ov_print_t *print) {
    vstr_init(vstr, alloc);
    print->data = vstr;
    print->print_strn = vstr_print_strn;
}

vstr_t *vstr_new(size_t alloc) {
    vstr_t *vstr = (vstr_t *)m_malloc(sizeof(vstr_t));
    vstr_init(vstr, alloc);
    return vstr;
}

void vstr_free(vstr_t *vstr) {
    if (vstr != nullptr) {
        vstr_clear(vstr);
        m_free(vstr);
    }
}

void vstr_clear(vstr_t *vstr) {
    if (!vstr->fixed_buf && vstr->buf != nullptr) {
        m_free(vstr->buf);
    }
    vstr->buf = nullptr;
    vstr->alloc = 0;
    vstr->len = 0;
}

void vstr_ensure_extra(vstr_t *vstr, size_t size) {
    if (vstr->len + size <= vstr->alloc) {
        return;
    }
    if (vstr->fixed_buf) {
        ov_raise_msg(&ov_type_RuntimeError, nullptr); // a fixed buffer has no more room to give
    }
    // Round down then add a margin, so that byte-at-a-time growth does not
    // reallocate on every byte.
    size_t new_alloc = ((vstr->len + size) & ~(size_t)7) + 24;
    vstr->buf = (char *)m_realloc(vstr->buf, new_alloc);
    vstr->alloc = new_alloc;
}

char *vstr_extend(vstr_t *vstr, size_t size) {
    if (vstr->fixed_buf) {
        ov_raise_msg(&ov_type_RuntimeError, nullptr);
    }
    vstr->buf = (char *)m_realloc(vstr->buf, vstr->alloc + size);
    char *p = vstr->buf + vstr->alloc;
    vstr->alloc += size;
    return p;
}

char *vstr_add_len(vstr_t *vstr, size_t len) {
    vstr_ensure_extra(vstr, len);
    char *p = vstr->buf + vstr->len;
    vstr->len += len;
    return p;
}

char *vstr_null_terminated_str(vstr_t *vstr) {
    vstr_ensure_extra(vstr, 1);
    vstr->buf[vstr->len] = '\0';
    return vstr->buf;
}

void vstr_add_byte(vstr_t *vstr, uint8_t b) { *vstr_add_len(vstr, 1) = (char)b; }

// UTF-8: 1 byte up to 0x7F, 2 up to 0x7FF, 3 up to 0xFFFF, 4 up to 0x10FFFF.
static size_t utf8_encode(unichar c, char *out) {
    uint32_t u = (uint32_t)c;
    if (u < 0x80) {
        out[0] = (char)u;
        return 1;
    }
    if (u < 0x800) {
        out[0] = (char)(0xC0 | (u >> 6));
        out[1] = (char)(0x80 | (u & 0x3F));
        return 2;
    }
    if (u < 0x10000) {
        out[0] = (char)(0xE0 | (u >> 12));
        out[1] = (char)(0x80 | ((u >> 6) & 0x3F));
        out[2] = (char)(0x80 | (u & 0x3F));
        return 3;
    }
    assert(u <= 0x10FFFF && "code point out of range");
    if (u > 0x10FFFF) {
        return 0; // no code point: nothing is written
    }
    out[0] = (char)(0xF0 | (u >> 18));
    out[1] = (char)(0x80 | ((u >> 12) & 0x3F));
    out[2] = (char)(0x80 | ((u >> 6) & 0x3F));
    out[3] = (char)(0x80 | (u & 0x3F));
    return 4;
}

void vstr_add_char(vstr_t *vstr, unichar c) {
    char enc[4];
    size_t n = utf8_encode(c, enc);
    vstr_add_strn(vstr, enc, n);
}

void vstr_add_str(vstr_t *vstr, const char *str) { vstr_add_strn(vstr, str, strlen(str)); }

void vstr_add_strn(vstr_t *vstr, const char *str, size_t len) {
    if (len == 0) {
        return;
    }
    memcpy(vstr_add_len(vstr, len), str, len);
}

// Opens a gap of n bytes at byte_pos (clamped to len) and returns it.
static char *vstr_ins_blank_bytes(vstr_t *vstr, size_t byte_pos, size_t n) {
    if (byte_pos > vstr->len) {
        byte_pos = vstr->len;
    }
    vstr_ensure_extra(vstr, n);
    memmove(vstr->buf + byte_pos + n, vstr->buf + byte_pos, vstr->len - byte_pos);
    vstr->len += n;
    return vstr->buf + byte_pos;
}

void vstr_ins_byte(vstr_t *vstr, size_t byte_pos, uint8_t b) { *vstr_ins_blank_bytes(vstr, byte_pos, 1) = (char)b; }

void vstr_ins_char(vstr_t *vstr, size_t byte_pos, unichar chr) {
    char enc[4];
    size_t n = utf8_encode(chr, enc);
    if (n != 0) {
        memcpy(vstr_ins_blank_bytes(vstr, byte_pos, n), enc, n);
    }
}

void vstr_cut_head_bytes(vstr_t *vstr, size_t bytes_to_cut) { vstr_cut_out_bytes(vstr, 0, bytes_to_cut); }

void vstr_cut_tail_bytes(vstr_t *vstr, size_t bytes_to_cut) {
    vstr->len = bytes_to_cut > vstr->len ? 0 : vstr->len - bytes_to_cut;
}

void vstr_cut_out_bytes(vstr_t *vstr, size_t byte_pos, size_t bytes_to_cut) {
    if (byte_pos >= vstr->len) {
        return;
    }
    if (bytes_to_cut >= vstr->len - byte_pos) {
        vstr->len = byte_pos;
        return;
    }
    memmove(vstr->buf + byte_pos, vstr->buf + byte_pos + bytes_to_cut, vstr->len - byte_pos - bytes_to_cut);
    vstr->len -= bytes_to_cut;
}

void vstr_printf(vstr_t *vstr, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    vstr_vprintf(vstr, fmt, ap);
    va_end(ap);
}

void vstr_vprintf(vstr_t *vstr, const char *fmt, va_list ap) {
    ov_print_t print = {vstr, vstr_print_strn};
    ov_vprintf(&print, fmt, ap);
}
