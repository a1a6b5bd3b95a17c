// vstr_t: a growable byte buffer on the garbage-collected heap, or a
// caller's fixed buffer that never grows.  Used by the compiler, the console
// and every module that builds text.
//
// Invariant: len <= alloc, and buf holds alloc bytes (NULL only after
// vstr_clear).  A fixed buffer belongs to the caller: it is never
// reallocated or freed, and a request that would need more room than it has
// raises RuntimeError.  The text is not NUL-terminated unless
// vstr_null_terminated_str is asked for it.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "py/print.h"

typedef int32_t unichar; // a code point (signed: -1 is "none" for the lexer)

struct vstr_t {
    size_t alloc; // bytes the buffer holds
    size_t len;   // bytes in use
    char *buf;
    bool fixed_buf; // buf belongs to the caller
};

void vstr_init(vstr_t *vstr, size_t alloc);
void vstr_init_len(vstr_t *vstr, size_t len);
void vstr_init_fixed_buf(vstr_t *vstr, size_t alloc, char *buf);
// A growable buffer and a printer that appends to it.
void vstr_init_print(vstr_t *vstr, size_t alloc, ov_print_t *print);
vstr_t *vstr_new(size_t alloc);
void vstr_free(vstr_t *vstr);
// Gives the buffer back (unless fixed); the vstr must be initialised again before use.
void vstr_clear(vstr_t *vstr);

static inline void vstr_reset(vstr_t *vstr) { vstr->len = 0; }
static inline char *vstr_str(vstr_t *vstr) { return vstr->buf; }
static inline size_t vstr_len(vstr_t *vstr) { return vstr->len; }

// Room for n more bytes past len (len unchanged).
void vstr_ensure_extra(vstr_t *vstr, size_t size);
// Grows the capacity by exactly size bytes; returns the first new byte.
char *vstr_extend(vstr_t *vstr, size_t size);
// Appends len bytes to be written by the caller; returns where they go.
char *vstr_add_len(vstr_t *vstr, size_t len);
// The text with a NUL after it (the NUL is not counted in len).
char *vstr_null_terminated_str(vstr_t *vstr);

void vstr_add_byte(vstr_t *vstr, uint8_t b);
void vstr_add_char(vstr_t *vstr, unichar c); // UTF-8 encoded, 1 to 4 bytes
void vstr_add_str(vstr_t *vstr, const char *str);
void vstr_add_strn(vstr_t *vstr, const char *str, size_t len);
void vstr_ins_byte(vstr_t *vstr, size_t byte_pos, uint8_t b);
void vstr_ins_char(vstr_t *vstr, size_t byte_pos, unichar chr);
void vstr_cut_head_bytes(vstr_t *vstr, size_t bytes_to_cut);
void vstr_cut_tail_bytes(vstr_t *vstr, size_t bytes_to_cut);
void vstr_cut_out_bytes(vstr_t *vstr, size_t byte_pos, size_t bytes_to_cut);
void vstr_printf(vstr_t *vstr, const char *fmt, ...);
void vstr_vprintf(vstr_t *vstr, const char *fmt, va_list ap);
