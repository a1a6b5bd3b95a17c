// array.array, bytearray and memoryview: one object layout (a typed,
// packed item store with a length), the item codes and their conversions,
// and the buffer entry the rest of the system uses for binary data.
//
// Invariant: an item store is never freed or shrunk while the object
// owning it lives: growing allocates in place or a new block and leaves the
// old one to the collector, so a memory view (which keeps only the store's
// start) never reaches freed memory; it sees the old contents once its
// array has grown out of place.  Bytes past `len` in a store are zero.
#pragma once

#include "py/obj.h"

struct ov_obj_dict_t;

// The internal item code of a byte array (unsigned bytes).
constexpr uint8_t BYTEARRAY_TYPECODE = 1;
// Bit 7 of a memory view's code: the view may be written through.
constexpr uint8_t OV_OBJ_ARRAY_TYPECODE_FLAG_RW = 0x80;
// The largest memory view offset, in items (the width of `free`).
constexpr size_t OV_OBJ_ARRAY_FREE_MAX = 0xFFFFFF;

struct ov_obj_array_t {
    ov_obj_base_t base;
    size_t typecode : 8; // item code; a memory view adds the read-write flag
    size_t free : 24;    // spare slots after len; a memory view: its offset, in items
    size_t len;          // visible items
    void *items;         // start of the store (a view: of the store it borrows)
};
static_assert(sizeof(ov_obj_array_t) == 16);

extern const ov_obj_type_t ov_type_array;
extern const ov_obj_type_t ov_type_bytearray;
extern const ov_obj_type_t ov_type_memoryview;
// The globals of the `array` module (registered with the built-in modules).
extern const ov_obj_dict_t ov_module_array_globals;

static inline bool ov_obj_is_bytearray(ov_obj_t o) { return ov_obj_is_type(o, &ov_type_bytearray); }

// --- item codes ----------------------------------------------------------------------

// Size of one item of code under struct_type ('@' native: the alignment is
// the size; '<' '>' '=' '!' standard sizes, alignment 1).  Knows the array
// codes, the byte-array code, 'x' and 'e'; ValueError "bad typecode" else.
size_t ov_binary_get_size(char struct_type, char code, size_t *palign);
// Item index of a native store as a value (int or float).
ov_obj_t ov_binary_get_val_array(char code, void *items, size_t index);
// Writes value to item index: range-checked int (OverflowError "value must
// fit in %d byte(s)") or float; the integer conversion TypeError otherwise.
void ov_binary_set_val_array(char code, void *items, size_t index, ov_obj_t value);

// --- construction ------------------------------------------------------------------

// A bytearray (code BYTEARRAY_TYPECODE) or array of n items, zeroed.
// "bad typecode" for 'x' and codes arrays do not hold; MemoryError when
// n items do not fit the address space.
ov_obj_t array_new(char code, size_t n);
ov_obj_t ov_obj_new_bytearray(size_t n, const void *items); // a copy
ov_obj_t ov_obj_new_bytearray_of_zeros(size_t n);
ov_obj_t ov_obj_new_bytearray_by_ref(size_t n, void *items); // adopts a heap block
// A read-only view of n_items items of code at items (the caller may set
// the read-write flag afterwards).  items should be the start of a heap
// block, or static, so that the view keeps it alive.
ov_obj_t ov_obj_new_memoryview(char code, size_t n_items, void *items);

// --- operations --------------------------------------------------------------------

ov_obj_t array_append(ov_obj_t self, ov_obj_t arg);
ov_obj_t array_extend(ov_obj_t self, ov_obj_t arg);
int array_get_buffer(ov_obj_t self, ov_buffer_info_t *bufinfo, ov_uint_t flags);
