// Enumeration constants of built-in modules: each member is a read-only
// object {type, 16-bit value, 16-bit name} listed in its type's locals
// table, and prints as module.Type.MEMBER.
//
// Invariant: members exist only as constants in their type's table, so a
// member is found by value with one walk of that table and compared by
// address.
#pragma once

#include <cstdint>

#include "py/obj.h"
#include "py/print.h"
#include "py/qstr.h"

struct tw_enum_obj_t {
    ov_obj_base_t base;
    uint16_t value;
    uint16_t name; // qstr of the member's name
};

// The member of `type` with `value`, or None.
ov_obj_t tw_enum_find(const ov_obj_type_t *type, uint16_t value);
// The value of `obj`, which must be a member of `type` ("%q must be of
// type %q, not %q" naming arg_name otherwise).
uint16_t tw_enum_value(const ov_obj_type_t *type, ov_obj_t obj, qstr arg_name);
// Prints a member as module.Type.MEMBER.
void tw_enum_print(const ov_print_t *print, qstr module, ov_obj_t obj);

// A member constant, for the type's locals table.
#define TW_ENUM_MEMBER(type, value_, name_) \
    { {&(type)}, (uint16_t)(value_), (uint16_t)(name_) }
