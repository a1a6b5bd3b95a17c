// Named tuples (collections.namedtuple): a tuple whose type record carries
// the field names, so that fields load by name.
//
// The record is a type record with nine slots followed by the field count
// and the field qstrs; a named-tuple instance is an ov_obj_tuple_t whose
// type is that record.  Invariant: n_fields equals the length of every
// instance of the type.
#pragma once

#include "py/obj.h"
#include "py/objtuple.h"

struct ov_obj_fun_builtin_fixed_t;

constexpr size_t OV_NAMEDTUPLE_SLOTS = 9;

// Laid out as ov_obj_type_t with its nine slots, then the fields.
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

// The slots every named-tuple type shares, for types defined at build time.
ov_obj_t ov_namedtuple_make_new(const ov_obj_type_t *type_in, size_t n_args, size_t n_kw, const ov_obj_t *args);
void ov_namedtuple_print(const ov_print_t *print, ov_obj_t self, ov_print_kind_t kind);
void ov_namedtuple_attr(ov_obj_t self, qstr attr, ov_obj_t *dest);

// A named-tuple type fixed at build time (a module's record type such as a
// font's glyph): the same layout as the run-time record, with N fields.
template <size_t N>
struct ov_obj_namedtuple_type_const_t {
    ov_obj_base_t base;
    uint16_t flags;
    uint16_t name;
    uint8_t slot_index[OV_SLOT_COUNT];
    ov_type_slot_t slots[OV_NAMEDTUPLE_SLOTS];
    size_t n_fields;
    qstr fields[N];
};

static_assert(offsetof(ov_obj_namedtuple_type_const_t<1>, fields) == offsetof(ov_obj_namedtuple_type_t, fields));

// Slot positions of a named-tuple record, in OV_SLOT_* order (0: none).
#define OV_NAMEDTUPLE_SLOT_INDEX \
    { 1, 2, 0, 3, 4, 5, 6, 7, 0, 0, 8, 0 }
#define OV_NAMEDTUPLE_SLOTS_INIT                                                                                   \
    {                                                                                                              \
        {.make_new = ov_namedtuple_make_new}, {.print = ov_namedtuple_print}, {.unary_op = ov_obj_tuple_unary_op}, \
            {.binary_op = ov_obj_tuple_binary_op}, {.attr = ov_namedtuple_attr}, {.subscr = ov_obj_tuple_subscr},  \
            {.iter = ov_obj_tuple_getiter}, {                                                                      \
            .parent = &ov_type_tuple                                                                               \
        }                                                                                                          \
    }
