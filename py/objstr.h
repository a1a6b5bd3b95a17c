// str and bytes objects.  A str is an interned string (a qstr word) or a
// heap object pointing at its UTF-8 bytes with a cached one-byte hash;
// bytes uses the same layout with another type.
// Invariant: a heap str whose text is already interned is never created:
// construction returns the qstr word instead.
#pragma once

#include "py/obj.h"

struct ov_obj_str_t {
    ov_obj_base_t base;
    size_t hash;          // string hash 1..255; 0 = not yet computed
    size_t len;           // bytes
    const uint8_t *data;  // followed by a NUL when the object owns the bytes
};

extern const ov_obj_str_t ov_const_empty_bytes_obj;

static inline bool ov_obj_is_str(ov_obj_t o) { return ov_obj_is_qstr(o) || ov_obj_is_type(o, &ov_type_str); }
static inline bool ov_obj_is_str_or_bytes(ov_obj_t o) {
    return ov_obj_is_qstr(o) || (ov_obj_is_obj(o) && o != OV_NO_OBJECT &&
                                 (((ov_obj_base_t *)o)->type == &ov_type_str ||
                                  ((ov_obj_base_t *)o)->type == &ov_type_bytes));
}

// Data, length and hash of either form.
const uint8_t *ov_obj_str_get_data(ov_obj_t self, size_t *len);
size_t ov_obj_str_get_hash(ov_obj_t self);
bool ov_obj_str_equal(ov_obj_t a, ov_obj_t b);
// A str for the given text: the interned word when one exists, else a new object.
ov_obj_t ov_obj_new_str(const char *data, size_t len);
ov_obj_t ov_obj_new_bytes(const uint8_t *data, size_t len);
