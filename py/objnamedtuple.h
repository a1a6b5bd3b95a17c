// Named tuples (collections.namedtuple): a tuple whose type record carries
// the field names, so that fields load by name.
//
// The record is a type record with eight slots followed by the field count
// and the field qstrs; a named-tuple instance is an ov_obj_tuple_t whose
// type is that record.  Invariant: n_fields equals the length of every
// instance of the type.
#pragma once

#include "py/obj.h"

struct ov_obj_fun_builtin_fixed_t;

constexpr size_t OV_NAMEDTUPLE_SLOTS = 8;

// Laid out as ov_obj_type_t with its eight slots, then the fields.
struct ov_obj_namedtuple_type_t {
    ov_obj_base_t base;
    uint16_t flags;
    uint16_t name;
    uint8_t slot_index[OV_SLOT_COUNT];
    ov_type_slot_t slots[OV_NAMEDTUPLE_SLOTS];
    size_t n_fields;
    qstr fields[];
};
static_assert(offsetof(ov_obj_namedtuple_type_t, slots) == offsetof(ov_obj_type_t, slots));

// A new named-tuple type; fields are qstrs.
const ov_obj_type_t *ov_obj_new_namedtuple_type(qstr name, size_t n_fields, const qstr *fields);
// The field index of name, or -1.
int ov_obj_namedtuple_find_field(const ov_obj_namedtuple_type_t *type, qstr name);
// namedtuple(name, fields) of module collections.
extern const ov_obj_fun_builtin_fixed_t ov_collections_namedtuple_obj;
