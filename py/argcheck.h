// Argument checking for built-in functions: the count check of native
// function signatures, table-driven parsing of positional and keyword
// arguments, and the validators with their shared message templates.
//
// A built-in describes its parameters with one ov_arg_t row each, in
// positional order, and gets one ov_arg_val_t per row back:
//
//   enum { ARG_pin, ARG_value, ARG_pull };
//   static const ov_arg_t allowed[] = {
//       {OV_QSTR_pin, OV_ARG_REQUIRED | OV_ARG_OBJ, {}},
//       {OV_QSTR_value, OV_ARG_BOOL, {.u_bool = false}},
//       {OV_QSTR_pull, OV_ARG_KW_ONLY | OV_ARG_OBJ, {.u_rom_obj = OV_ROM_NONE}},
//   };
//   ov_arg_val_t args[OV_ARRAY_SIZE(allowed)];
//   ov_arg_parse_all(n_args, pos_args, kw_args, OV_ARRAY_SIZE(allowed), allowed, args);
//
// Invariant: parsing either fills every output row (given value, converted,
// or the row's default) or raises before the built-in sees anything.
#pragma once

#include "py/obj.h"

struct ov_map_t;

// Kinds in the low byte of ov_arg_t.flags, then the two modifiers.
enum : uint16_t {
    OV_ARG_BOOL = 0x001,
    OV_ARG_INT = 0x002,
    OV_ARG_OBJ = 0x003,
    OV_ARG_KIND_MASK = 0x0FF,
    OV_ARG_REQUIRED = 0x100,
    OV_ARG_KW_ONLY = 0x200,
};

union ov_arg_val_t {
    bool u_bool;
    ov_int_t u_int;
    ov_obj_t u_obj;
    ov_rom_obj_t u_rom_obj;
};

struct ov_arg_t {
    qstr_short_t qst;    // parameter name
    uint16_t flags;      // kind | OV_ARG_REQUIRED | OV_ARG_KW_ONLY
    ov_arg_val_t defval; // stored unconverted when the argument is absent
};

// The count check of a native function's signature word (see
// ov_obj_fun_make_sig): keywords, exact, minimum and maximum counts.
void ov_arg_check_num_sig(size_t n_args, size_t n_kw, uint32_t sig);
static inline void ov_arg_check_num(size_t n_args, size_t n_kw, size_t n_min, size_t n_max, bool takes_kw) {
    ov_arg_check_num_sig(n_args, n_kw, (uint32_t)((n_min << 17) | (n_max << 1) | (takes_kw ? 1 : 0)));
}

// Parse n_pos positionals and the keyword map kws (may be NULL) by the table.
void ov_arg_parse_all(size_t n_pos, const ov_obj_t *pos, ov_map_t *kws, size_t n_allowed, const ov_arg_t *allowed,
                      ov_arg_val_t *out_vals);
// The same, for the call layout: args holds n_pos positionals then n_kw
// (name, value) pairs, borrowed as a fixed keyword map.
void ov_arg_parse_all_kw_array(size_t n_pos, size_t n_kw, const ov_obj_t *args, size_t n_allowed,
                               const ov_arg_t *allowed, ov_arg_val_t *out_vals);

// --- the shared argument errors (also raised by function-call binding) ------

// TypeError "function takes %d positional arguments but %d were given".
[[noreturn]] void ov_arg_error_num_positional(size_t expected, size_t given);
// TypeError "unexpected keyword argument '%q'".
[[noreturn]] void ov_arg_error_unexpected_kw(qstr name);
// The same for a keyword key as given (an interned word or a str that was
// never interned); TypeError "keywords must be strings" for anything else.
[[noreturn]] void ov_arg_error_unexpected_kw_key(ov_obj_t key);
// The key of a keyword argument: the interned word when its text is
// interned, else the str itself (such a name matches no parameter, and
// asking does not intern it); TypeError "keywords must be strings".
ov_obj_t ov_arg_keyword_key(ov_obj_t key);
// TypeError "function got multiple values for argument '%q'".
[[noreturn]] void ov_arg_error_multiple_values(qstr name);
// TypeError "'%q' argument required".
[[noreturn]] void ov_arg_error_required(qstr name);
// ValueError "Invalid %q".
[[noreturn]] void ov_arg_error_invalid(qstr name);
// NotImplementedError "keyword argument(s) not implemented - use normal args instead".
[[noreturn]] void ov_arg_error_unimpl_kw();
// The resource messages of hardware bindings: ValueError "%q in use", and
// "%q init failed" as exc_type (ValueError or RuntimeError, by the caller).
[[noreturn]] void ov_arg_error_in_use(qstr name);
[[noreturn]] void ov_arg_error_init_failed(const ov_obj_type_t *exc_type, qstr name);

// --- validators: each returns its value when valid ---------------------------

ov_int_t ov_arg_validate_int_min(ov_int_t i, ov_int_t min, qstr name);                 // "%q must be >= %d"
ov_int_t ov_arg_validate_int_max(ov_int_t i, ov_int_t max, qstr name);                 // "%q must be <= %d"
ov_int_t ov_arg_validate_int_range(ov_int_t i, ov_int_t min, ov_int_t max, qstr name); // "%q must be %d-%d"
ov_float_t ov_arg_validate_float_range(ov_float_t f, ov_int_t min, ov_int_t max, qstr name);
ov_float_t ov_arg_validate_obj_float_range(ov_obj_t obj, ov_int_t min, ov_int_t max, qstr name);
// A NULL obj gives default_for_null; the value must be >= 0.
ov_float_t ov_arg_validate_obj_float_non_negative(ov_obj_t obj, ov_float_t default_for_null, qstr name);
// The converted value; TypeError "%q must be of type %q, not %q" naming float / int.
ov_float_t ov_arg_validate_type_float(ov_obj_t obj, qstr name);
ov_int_t ov_arg_validate_type_int(ov_obj_t obj, qstr name);
// Exactly that type (not a subclass; not usable for bool, int, str, None).
ov_obj_t ov_arg_validate_type(ov_obj_t obj, const ov_obj_type_t *type, qstr name);
ov_obj_t ov_arg_validate_type_or_none(ov_obj_t obj, const ov_obj_type_t *type, qstr name);
size_t ov_arg_validate_length(size_t len, size_t n, qstr name);                          // "%q length must be %d"
size_t ov_arg_validate_length_min(size_t len, size_t min, qstr name);                    // "... >= %d"
size_t ov_arg_validate_length_max(size_t len, size_t max, qstr name);                    // "... <= %d"
size_t ov_arg_validate_length_range(size_t len, size_t min, size_t max, qstr name);      // "... %d-%d"
ov_int_t ov_arg_validate_index_range(ov_int_t i, ov_int_t min, ov_int_t max, qstr name); // IndexError "%q out of range"
