// Internals shared by the str/bytes sources (objects, methods, formatting):
// reading self of any type in the family, index walking, result creation.
//
// Invariant: self is a str (either form), a bytes, or an object granting a
// read buffer (bytearray, array); "text" means str, whose positions count
// characters, while every other type counts bytes.
#pragma once

#include "py/objstr.h"
#include "py/runtime.h"

#include "py/objarray.h" // bytearray, whose window of the method table lives here

// The type of a family member (an interned string is a str).
static inline const ov_obj_type_t *str_type_of(ov_obj_t o) {
    return ov_obj_is_qstr(o) ? &ov_type_str : ov_obj_get_type(o);
}
static inline bool str_type_is_text(const ov_obj_type_t *t) { return t == &ov_type_str; }

// The bytes of a family member: str/bytes directly, anything else through
// its read buffer (TypeError when it has none).
const uint8_t *str_data_any(ov_obj_t o, size_t *len);

// The byte position of an index into text (characters) or bytes.  Out of
// range raises IndexError, or clamps to the ends when is_slice.
const uint8_t *str_index_to_ptr(const ov_obj_type_t *type, const uint8_t *data, size_t len, ov_obj_t index,
                                bool is_slice);

// A new value of type holding a copy of the bytes.
static inline ov_obj_t str_new_of(const ov_obj_type_t *type, const uint8_t *data, size_t len) {
    return ov_obj_new_str_of_type(type, data, len);
}

// Naive forward search of needle in hay; NULL when absent.
const uint8_t *str_find_bytes(const uint8_t *hay, size_t hay_len, const uint8_t *needle, size_t needle_len);

// Conversions that share data: bytes -> str (UTF-8 checked; any other
// buffer is copied) and str -> bytes.
ov_obj_t ov_obj_str_decode_shared(ov_obj_t bytes_or_buffer);
ov_obj_t ov_obj_str_encode_shared(ov_obj_t str);

void ov_obj_str_print(const ov_print_t *print, ov_obj_t self, ov_print_kind_t kind);
