// str and bytes objects.  A str is an interned string (a qstr word) or a
// heap object pointing at its UTF-8 bytes with a cached 16-bit hash;
// bytes uses the same layout with another type.  Both types see windows of
// one shared method table (str, bytes, and the bytearray and array types
// built on buffers).
//
// Invariant: a heap str whose text is already interned is never created:
// construction returns the qstr word instead.  A str's bytes are always
// valid UTF-8 (checked on the way in), and the data of a heap object is
// either a block of its own followed by a NUL, or shared with the str or
// bytes object it was converted from (the start of that object's block, or
// interned text), so the collector keeps shared bytes alive.
#pragma once

#include "py/obj.h"
#include "py/vstr.h"

struct ov_map_t;
struct ov_obj_dict_t;

struct ov_obj_str_t {
    ov_obj_base_t base;
    size_t hash;         // string hash 1..65535; 0 = not yet computed
    size_t len;          // bytes
    const uint8_t *data; // followed by a NUL when the object owns the bytes
};

extern const ov_obj_str_t ov_const_empty_bytes_obj;
#define ov_const_empty_bytes (ov_obj_from_ptr(&ov_const_empty_bytes_obj))

static inline bool ov_obj_is_str(ov_obj_t o) { return ov_obj_is_qstr(o) || ov_obj_is_type(o, &ov_type_str); }
static inline bool ov_obj_is_bytes(ov_obj_t o) { return ov_obj_is_type(o, &ov_type_bytes); }
static inline bool ov_obj_is_str_or_bytes(ov_obj_t o) {
    return ov_obj_is_qstr(o) ||
           (ov_obj_is_obj(o) && o != OV_NO_OBJECT &&
            (((ov_obj_base_t *)o)->type == &ov_type_str || ((ov_obj_base_t *)o)->type == &ov_type_bytes));
}

// --- creation -------------------------------------------------------------------

// A str for the given text: UnicodeError (no message) unless it is valid
// UTF-8; the interned word when one exists, else a new object with a copy.
ov_obj_t ov_obj_new_str(const char *data, size_t len);
// A new object of type (str or bytes) with a copy of the bytes; no checks.
ov_obj_t ov_obj_new_str_copy(const ov_obj_type_t *type, const uint8_t *data, size_t len);
// The interned word of the text (interning it); the caller vouches for UTF-8.
ov_obj_t ov_obj_new_str_via_qstr(const char *data, size_t len);
ov_obj_t ov_obj_new_str_from_cstr(const char *str);
// The str of the one UTF-8 character at p (n bytes): read-only for ASCII,
// else the interned word when one exists, else a new object.  Never interns.
ov_obj_t ov_obj_new_str_of_char(const uint8_t *p, size_t n);
// From a filled buffer: UTF-8 checked; the buffer is taken over (it is
// left cleared and must be initialised again before reuse).
ov_obj_t ov_obj_new_str_from_vstr(vstr_t *vstr);
// The same without the UTF-8 check (the caller built valid text).
ov_obj_t ov_obj_new_str_from_utf8_vstr(vstr_t *vstr);
// From a filled buffer for any of str, bytes, bytearray (no UTF-8 check):
// str looks for the interned copy, bytearray takes the buffer by
// reference, the others shrink it to len + 1, add the NUL and take it.
ov_obj_t ov_obj_new_str_type_from_vstr(const ov_obj_type_t *type, vstr_t *vstr);
// A copy of the bytes as str (interned when already), bytes or bytearray.
ov_obj_t ov_obj_new_str_of_type(const ov_obj_type_t *type, const uint8_t *data, size_t len);
ov_obj_t ov_obj_new_bytes(const uint8_t *data, size_t len);
ov_obj_t ov_obj_new_bytes_from_vstr(vstr_t *vstr);
ov_obj_t ov_obj_new_bytes_of_zeros(size_t len);

// --- access ----------------------------------------------------------------------

// Data and length of a str (either form) or bytes; TypeError otherwise.
const uint8_t *ov_obj_str_get_data(ov_obj_t self, size_t *len);
// The text of a str or bytes, NUL-terminated; TypeError otherwise.
const char *ov_obj_str_get_str(ov_obj_t self);
// The same for a value known to be a str or bytes.
const uint8_t *ov_obj_str_get_data_no_check(ov_obj_t self, size_t *len);
// The interned id of a str (interning a heap str's text); TypeError otherwise.
qstr ov_obj_str_get_qstr(ov_obj_t self);
// The interned id of a str's text if it is interned, else OV_QSTRnull (also
// for any text over 255 bytes); never interns.  TypeError for a non-str.
// Lookups by a name made at run time use this: a name never interned names
// no attribute, parameter or built-in.
qstr ov_obj_str_find_qstr(ov_obj_t self);
// The interned word for a str (sys.intern): TypeError for anything but a str.
ov_obj_t ov_obj_str_intern_checked(ov_obj_t obj);
size_t ov_obj_str_get_hash(ov_obj_t self);
// Equal text: hashes compared first when both differ, then length and bytes.
bool ov_obj_str_equal(ov_obj_t a, ov_obj_t b);
// Characters in a str, bytes in a bytes.
size_t ov_obj_str_get_len(ov_obj_t self);

// --- printing ---------------------------------------------------------------------

// The repr form: quotes chosen by the text, escapes per byte (bytes) or per
// code point (str).  No "b" prefix is written here.
void ov_str_print_quoted(const ov_print_t *print, const uint8_t *data, size_t len, bool is_bytes);
// A JSON string literal of the bytes.
void ov_str_print_json(const ov_print_t *print, const uint8_t *data, size_t len);

// --- operations shared with other types --------------------------------------------

ov_obj_t ov_obj_str_binary_op(ov_binary_op_t op, ov_obj_t lhs, ov_obj_t rhs);
ov_obj_t ov_obj_str_make_new(const ov_obj_type_t *type, size_t n_args, size_t n_kw, const ov_obj_t *args);
ov_obj_t ov_obj_bytes_make_new(const ov_obj_type_t *type, size_t n_args, size_t n_kw, const ov_obj_t *args);
// The implicit-conversion error: TypeError "can't convert '%q' object to %q implicitly".
[[noreturn]] void ov_raise_str_bad_implicit_conversion(ov_obj_t self_in);

// str.format: args[0] is the format string.
ov_obj_t ov_obj_str_format(size_t n_args, const ov_obj_t *args, ov_map_t *kwargs);
// format(value[, spec]): value formatted as "{:spec}" formats it; spec may be OV_NO_OBJECT.
ov_obj_t ov_obj_format_value(ov_obj_t value, ov_obj_t spec);
// The % operator: pattern is a str or bytes; rhs is a tuple-like sequence,
// a dict, or a single value.  The result has the pattern's type.
ov_obj_t ov_obj_str_modulo_format(ov_obj_t pattern, ov_obj_t rhs);
// str.split / bytes.split: (self[, sep[, maxsplit]]).
ov_obj_t ov_obj_str_split(size_t n_args, const ov_obj_t *args);

// The windows of the shared method table (locals_dict slots):
// array sees entries 0-1, bytearray 0-30, bytes 2-30, str 5-31.
extern const ov_obj_dict_t ov_obj_str_locals_dict;
extern const ov_obj_dict_t ov_obj_bytes_locals_dict;
extern const ov_obj_dict_t ov_obj_bytearray_locals_dict;
extern const ov_obj_dict_t ov_obj_array_locals_dict;
