// Argument checking for built-ins: signature count checks, table-driven
// parsing and the validators.
//
// Invariant: every message here is one of the shared templates, naming the
// parameter by its interned name, so that all built-ins word the same
// mistake the same way; nothing here allocates unless it raises.
#include "py/argcheck.h"

#include "py/map.h"
#include "py/objfun.h"
#include "py/objstr.h"
#include "py/qstr.h"
#include "py/runtime.h"

// --- the shared errors ------------------------------------------------------------

void ov_arg_error_num_positional(size_t expected, size_t given) {
    // The casts match %d, which reads an int from the variable arguments, where a size_t may be
    // wider.
    ov_raise_TypeError_varg("function takes %d positional arguments but %d were given", (int)expected, (int)given);
}

void ov_arg_error_unexpected_kw(qstr name) { ov_raise_TypeError_varg("unexpected keyword argument '%q'", name); }

ov_obj_t ov_arg_keyword_key(ov_obj_t key) {
    if (!ov_obj_is_str(key)) {
        ov_raise_TypeError("keywords must be strings");
    }
    // A lookup, not an interning: a caller's misspelt keyword adds nothing to the string table.
    // OV_QSTRnull means the text is not interned, and then the str object itself goes back, so
    // test with ov_obj_is_qstr before taking a qstr value from the result.
    qstr q = ov_obj_str_find_qstr(key);
    return q != OV_QSTRnull ? ov_obj_new_qstr(q) : key;
}

void ov_arg_error_unexpected_kw_key(ov_obj_t key) {
    // Normalising first also raises for a key that is not a str, so the code below can rely on
    // having string data.
    key = ov_arg_keyword_key(key);
    if (ov_obj_is_qstr(key)) {
        // Does not return, so the code below runs only for a key without a qstr.
        ov_arg_error_unexpected_kw(ov_obj_qstr_value(key));
    }
    // There is no qstr for %q to print, so the text is printed from its bytes; the precision given
    // to %.*s bounds the read, so no terminating zero is needed.
    size_t len;
    const uint8_t *data = ov_obj_str_get_data(key, &len);
    ov_raise_TypeError_varg("unexpected keyword argument '%.*s'", (int)len, (const char *)data);
}

void ov_arg_error_multiple_values(qstr name) {
    ov_raise_TypeError_varg("function got multiple values for argument '%q'", name);
}

void ov_arg_error_required(qstr name) { ov_raise_TypeError_varg("'%q' argument required", name); }

void ov_arg_error_invalid(qstr name) { ov_raise_ValueError_varg("Invalid %q", name); }

void ov_arg_error_unimpl_kw() {
    ov_raise_NotImplementedError("keyword argument(s) not implemented - use normal args instead");
}

void ov_arg_error_in_use(qstr name) { ov_raise_ValueError_varg("%q in use", name); }

void ov_arg_error_init_failed(const ov_obj_type_t *exc_type, qstr name) {
    ov_raise_msg_varg(exc_type, "%q init failed", name);
}

// --- counts -------------------------------------------------------------------------

void ov_arg_check_num_sig(size_t n_args, size_t n_kw, uint32_t sig) {
    // Keywords are tested before counts, so a call wrong in both ways reports the keyword mistake.
    // ov_arg_check_num packs minimum 1, maximum 3 and no keywords as (1 << 17) | (3 << 1) =
    // 0x20006.
    if (n_kw != 0 && !ov_obj_fun_sig_takes_kw(sig)) {
        ov_raise_TypeError("function doesn't take keyword arguments");
    }
    size_t n_min = ov_obj_fun_sig_min(sig);
    size_t n_max = ov_obj_fun_sig_max(sig);
    // A fixed count has one message for both too few and too many; the separate messages below are
    // for functions with optional arguments.
    if (n_min == n_max) {
        if (n_args != n_min) {
            ov_arg_error_num_positional(n_min, n_args);
        }
    } else if (n_args < n_min) {
        // Reports the shortfall, not the total: minimum 3 with 1 given says 2 are missing. The
        // branch condition keeps the unsigned subtraction from wrapping.
        ov_raise_TypeError_varg("function missing %d required positional arguments", (int)(n_min - n_args));
    } else if (n_args > n_max) {
        ov_raise_TypeError_varg("function expected at most %d arguments, got %d", (int)n_max, (int)n_args);
    }
}

// --- table-driven parsing ---------------------------------------------------------------

void ov_arg_parse_all(size_t n_pos, const ov_obj_t *pos, ov_map_t *kws, size_t n_allowed, const ov_arg_t *allowed,
                      ov_arg_val_t *out_vals) {
    // These two count the rows filled from each source. Comparing them with what the caller
    // supplied, after the loop, is how leftover arguments are noticed.
    size_t pos_found = 0;
    size_t kws_found = 0;
    for (size_t i = 0; i < n_allowed; ++i) {
        ov_obj_t given;
        // The first n_pos rows take positionals without looking at the keywords, so a keyword
        // naming one of them stays uncounted and is caught at the end.
        if (i < n_pos) {
            // Since positionals fill rows from the front, reaching a keyword-only row here means
            // the caller passed more of them than the table admits.
            if (allowed[i].flags & OV_ARG_KW_ONLY) {
                ov_raise_TypeError("extra positional arguments given");
            }
            pos_found += 1;
            given = pos[i];
        } else {
            // A null map behaves like an empty one: the row falls through to its required check or
            // its default.
            ov_map_elem_t *kw =
                kws == nullptr ? nullptr : ov_map_lookup(kws, ov_obj_new_qstr(allowed[i].qst), OV_MAP_LOOKUP);
            if (kw == nullptr) {
                if (allowed[i].flags & OV_ARG_REQUIRED) {
                    ov_arg_error_required(allowed[i].qst);
                }
                // Copies the whole union and skips the conversion below, so defval must already
                // hold the member that matches the row's kind.
                out_vals[i] = allowed[i].defval;
                continue;
            }
            kws_found += 1;
            given = kw->value;
        }
        // The mask drops the REQUIRED and KW_ONLY bits, which would otherwise keep the cases from
        // matching. BOOL takes the truth value of whatever object is given; OBJ goes through
        // default and is stored as it is. A conversion may raise midway, with earlier rows already
        // written, so out_vals means something only after a normal return.
        switch (allowed[i].flags & OV_ARG_KIND_MASK) {
            case OV_ARG_BOOL: out_vals[i].u_bool = ov_obj_is_true(given); break;
            case OV_ARG_INT: out_vals[i].u_int = ov_obj_get_int(given); break;
            default: out_vals[i].u_obj = given; break;
        }
    }
    // True when there are more positionals than rows: with 3 rows and 4 positionals, pos_found
    // stops at 3. Errors from converting the first rows are raised before this one.
    if (pos_found < n_pos) {
        ov_raise_TypeError("extra positional arguments given");
    }
    // Each row matches at most one entry, so a smaller count than used means some entry went to no
    // row.
    if (kws != nullptr && kws_found < kws->used) {
        // Name the first keyword no remaining row could take; when every
        // one has a row, a name was given twice.
        for (size_t k = 0; k < kws->alloc; ++k) {
            // The scan runs over alloc, not used, because filled slots need not be contiguous;
            // empty ones have no key to report.
            if (!ov_map_slot_is_filled(kws, k)) {
                continue;
            }
            ov_obj_t key = kws->table[k].key;
            bool known = false;
            // Starts at n_pos because earlier rows are already taken. If pin is row 0 and is given
            // both by position and as pin=5, no row from 1 on matches, and the message calls pin
            // unexpected.
            for (size_t i = n_pos; i < n_allowed && !known; ++i) {
                known = key == ov_obj_new_qstr(allowed[i].qst);
            }
            if (!known) {
                ov_arg_error_unexpected_kw_key(key);
            }
        }
        // Reached for a fixed table holding the same name twice, such as a=1, a=2: used is 2, but
        // row a counted one match.
        ov_raise_TypeError("extra keyword arguments given");
    }
}

void ov_arg_parse_all_kw_array(size_t n_pos, size_t n_kw, const ov_obj_t *args, size_t n_allowed,
                               const ov_arg_t *allowed, ov_arg_val_t *out_vals) {
    ov_map_t kw_args;
    // The cast reads each two consecutive objects as one key and value element. With n_pos 2 and
    // n_kw 1, args[2] is the name and args[3] its value. Nothing is copied, so args must stay
    // valid until parsing ends.
    ov_map_init_fixed_table(&kw_args, n_kw, (const ov_rom_map_elem_t *)(args + n_pos));
    ov_arg_parse_all(n_pos, args, &kw_args, n_allowed, allowed, out_vals);
}

// --- validators ----------------------------------------------------------------------------

ov_int_t ov_arg_validate_int_min(ov_int_t i, ov_int_t min, qstr name) {
    if (i < min) {
        ov_raise_ValueError_varg("%q must be >= %d", name, (int)min);
    }
    return i;
}

ov_int_t ov_arg_validate_int_max(ov_int_t i, ov_int_t max, qstr name) {
    if (i > max) {
        ov_raise_ValueError_varg("%q must be <= %d", name, (int)max);
    }
    return i;
}

ov_int_t ov_arg_validate_int_range(ov_int_t i, ov_int_t min, ov_int_t max, qstr name) {
    // Both bounds are inclusive: for 0-255, the values 0 and 255 pass and 256 raises.
    if (i < min || i > max) {
        ov_raise_ValueError_varg("%q must be %d-%d", name, (int)min, (int)max);
    }
    return i;
}

ov_float_t ov_arg_validate_float_range(ov_float_t f, ov_int_t min, ov_int_t max, qstr name) {
    // Written so that a NaN fails too.
    if (!(f >= (ov_float_t)min && f <= (ov_float_t)max)) {
        // The bounds are integers even for a float value, which lets the message share the %d-%d
        // template.
        ov_raise_ValueError_varg("%q must be %d-%d", name, (int)min, (int)max);
    }
    return f;
}

ov_float_t ov_arg_validate_type_float(ov_obj_t obj, qstr name) {
    ov_float_t f;
    // The maybe form answers false instead of raising, so the error can name the parameter and the
    // type received; f is read only after success.
    if (!ov_obj_get_float_maybe(obj, &f)) {
        ov_raise_TypeError_varg("%q must be of type %q, not %q", name, (qstr)OV_QSTR_float,
                                (qstr)ov_obj_get_type(obj)->name);
    }
    return f;
}

ov_int_t ov_arg_validate_type_int(ov_obj_t obj, qstr name) {
    ov_int_t i;
    // As for floats, the non-raising conversion leaves the wording of the error to this function.
    if (!ov_obj_get_int_maybe(obj, &i)) {
        ov_raise_TypeError_varg("%q must be of type %q, not %q", name, (qstr)OV_QSTR_int,
                                (qstr)ov_obj_get_type(obj)->name);
    }
    return i;
}

ov_float_t ov_arg_validate_obj_float_range(ov_obj_t obj, ov_int_t min, ov_int_t max, qstr name) {
    // The type is settled before the range, so a wrong type gives TypeError and a number outside
    // the bounds gives ValueError.
    return ov_arg_validate_float_range(ov_arg_validate_type_float(obj, name), min, max, name);
}

ov_float_t ov_arg_validate_obj_float_non_negative(ov_obj_t obj, ov_float_t default_for_null, qstr name) {
    // The default takes the same path as a given value, so a negative default_for_null raises too.
    ov_float_t f = obj == OV_NO_OBJECT ? default_for_null : ov_arg_validate_type_float(obj, name);
    // The negated comparison also rejects NaN, for which f >= 0 is false; f < 0 would let it
    // through.
    if (!(f >= 0.0f)) {
        ov_raise_ValueError_varg("%q must be >= %d", name, 0);
    }
    return f;
}

ov_obj_t ov_arg_validate_type(ov_obj_t obj, const ov_obj_type_t *type, qstr name) {
    if (ov_obj_get_type(obj) != type) {
        ov_raise_TypeError_varg("%q must be of type %q, not %q", name, (qstr)type->name,
                                (qstr)ov_obj_get_type(obj)->name);
    }
    return obj;
}

ov_obj_t ov_arg_validate_type_or_none(ov_obj_t obj, const ov_obj_type_t *type, qstr name) {
    // None is compared by identity first, so it passes whatever type is asked for.
    if (obj != ov_const_none && ov_obj_get_type(obj) != type) {
        ov_raise_TypeError_varg("%q must be of type %q or %q, not %q", name, (qstr)type->name, (qstr)OV_QSTR_None,
                                (qstr)ov_obj_get_type(obj)->name);
    }
    return obj;
}

size_t ov_arg_validate_length(size_t len, size_t n, qstr name) {
    if (len != n) {
        ov_raise_ValueError_varg("%q length must be %d", name, (int)n);
    }
    return len;
}

size_t ov_arg_validate_length_min(size_t len, size_t min, qstr name) {
    if (len < min) {
        ov_raise_ValueError_varg("%q length must be >= %d", name, (int)min);
    }
    return len;
}

size_t ov_arg_validate_length_max(size_t len, size_t max, qstr name) {
    if (len > max) {
        ov_raise_ValueError_varg("%q length must be <= %d", name, (int)max);
    }
    return len;
}

size_t ov_arg_validate_length_range(size_t len, size_t min, size_t max, qstr name) {
    // Inclusive at both ends; passing the same min and max demands one exact length, though with
    // the range wording.
    if (len < min || len > max) {
        ov_raise_ValueError_varg("%q length must be %d-%d", name, (int)min, (int)max);
    }
    return len;
}

ov_int_t ov_arg_validate_index_range(ov_int_t i, ov_int_t min, ov_int_t max, qstr name) {
    // The upper bound is inclusive, so a sequence of 4 needs max 3. For an empty one, min 0 and
    // max -1 refuse every index. Negative indices are not wrapped round to the end.
    if (i < min || i > max) {
        ov_raise_IndexError_varg("%q out of range", name);
    }
    return i;
}
