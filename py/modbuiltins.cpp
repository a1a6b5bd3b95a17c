// The builtins module: the fixed table of names every program sees without
// importing, the built-in functions that live here (print, input, min/max,
// round, dir, __build_class__, ...), and the attribute rules of the two
// system modules whose stores are special (builtins, sys).
//
// Invariant: the table is read-only.  A program's store into `builtins`
// goes to the interpreter state's override dictionary (created on first
// use), which name lookup reads before the table; every function here
// checks its arguments before it touches any state, and every state it
// changes (the current locals in __build_class__) is restored when a raise
// passes through.
#include <algorithm>
#include <cmath>

#include "py/argcheck.h"
#include "py/builtinimport.h"
#include "py/builtin.h"
#include "py/gc.h"
#include "py/map.h"
#include "py/nlr.h"
#include "py/objarray.h"
#include "py/objcomplex.h"
#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objint.h"
#include "py/objiter.h"
#include "py/objlist.h"
#include "py/objrange.h"
#include "py/objset.h"
#include "py/objslice.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/objtype.h"
#include "py/ovhal.h"
#include "py/print.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "py/state.h"
#include "py/stream.h"
#include "py/unicode.h"
#include "py/vmstate.h"
#include "py/vstr.h"
#include "shared/readline/readline.h"
#include "shared/runtime/sys_stdio.h"

// --- helpers ----------------------------------------------------------------------------------

// A printer onto a stream object (cooked when it is the console's).
static ov_print_t stream_printer(ov_obj_t stream) { return ov_print_t{(void *)stream, ov_stream_write_adaptor}; }

// The printer of sys.stdout.
static ov_print_t stdout_printer() { return stream_printer(ov_obj_from_ptr(&ov_sys_stdout_obj)); }

// Returns the value stored under an interned keyword name, or OV_NO_OBJECT when it was not passed.
// Callers can therefore tell an absent argument from one passed as None, which comes back as an
// ordinary value.
static ov_obj_t kw_get(ov_map_t *kw, qstr name) {
    if (kw == nullptr) {
        return OV_NO_OBJECT;
    }
    // A plain lookup is the one kind that neither changes the map nor raises when the map is
    // fixed.
    ov_map_elem_t *elem = ov_map_lookup(kw, ov_obj_new_qstr(name), OV_MAP_LOOKUP);
    return elem == nullptr ? OV_NO_OBJECT : elem->value;
}

// Refuses any keyword outside the allowed names (a 0-terminated list).
static void kw_check(ov_map_t *kw, const qstr_short_t *allowed) {
    if (kw == nullptr) {
        return;
    }
    for (size_t i = 0; i < kw->alloc; ++i) {
        if (!ov_map_slot_is_filled(kw, i)) {
            continue;
        }
        ov_obj_t key = ov_arg_keyword_key(kw->table[i].key);
        if (!ov_obj_is_qstr(key)) {
            ov_arg_error_unexpected_kw_key(key); // never interned: no allowed name
        }
        qstr name = ov_obj_qstr_value(key);
        bool ok = false;
        for (const qstr_short_t *a = allowed; *a != 0; ++a) {
            ok = ok || *a == name;
        }
        if (!ok) {
            ov_arg_error_unexpected_kw(name);
        }
    }
}

// True for both forms of integer, the small one held in the word itself and the ov_type_int
// object. True and False are not covered, which is why the callers that want to accept them test
// for them separately.
static bool is_int(ov_obj_t o) { return ov_obj_is_small_int(o) || ov_obj_is_type(o, &ov_type_int); }

// --- the simple ones ------------------------------------------------------------------------

static ov_obj_t builtin_abs(ov_obj_t x) { return ov_unary_op(OV_UNARY_OP_ABS, x); }
OV_DEFINE_CONST_FUN_OBJ_1(ov_builtin_abs_obj, builtin_abs);

// Shared loop of all() and any(): it stops at the first item whose truth equals want and answers
// want. If the items run out it answers the opposite, so an empty iterable gives True for all()
// and False for any().
static ov_obj_t builtin_all_any(ov_obj_t iterable, bool want) {
    // The iterator may live in this stack buffer because it is used up before the function
    // returns.
    ov_obj_iter_buf_t iter_buf;
    ov_obj_t iter = ov_getiter(iterable, &iter_buf);
    ov_obj_t item;
    while ((item = ov_iternext(iter)) != OV_ITER_DONE) {
        // An early return leaves the remaining items unconsumed, which a caller can see when it
        // passed in a generator or another iterator.
        if (ov_obj_is_true(item) == want) {
            return ov_obj_new_bool(want);
        }
    }
    return ov_obj_new_bool(!want);
}
// Looks for a false item: all([1, 0, 2]) stops at 0 and returns False without reading 2.
static ov_obj_t builtin_all(ov_obj_t iterable) { return builtin_all_any(iterable, false); }
OV_DEFINE_CONST_FUN_OBJ_1(ov_builtin_all_obj, builtin_all);
// Looks for a true item: any([0, 3, 5]) stops at 3 and returns True without reading 5.
static ov_obj_t builtin_any(ov_obj_t iterable) { return builtin_all_any(iterable, true); }
OV_DEFINE_CONST_FUN_OBJ_1(ov_builtin_any_obj, builtin_any);

// bin, hex and oct of an int (a bool counts as 0 or 1): the digits with the
// prefix after any sign, big integers included; any other value is a
// TypeError.
static ov_obj_t int_text(ov_obj_t x, unsigned base, const char *prefix) {
    if (x == ov_const_false || x == ov_const_true) {
        x = ov_obj_new_small_int(x == ov_const_true);
    }
    char stack_buf[48];
    char *buf = stack_buf;
    size_t size = sizeof(stack_buf), len;
    char *text = ov_obj_int_formatted(&buf, &size, &len, x, base, prefix, 'a', 0);
    return ov_obj_new_str_of_type(&ov_type_str, (const uint8_t *)text, len); // a value, not a name
}

// x itself when it is an int (or bool), else what its __index__ gives.
static ov_obj_t int_or_index(ov_obj_t x) {
    if (is_int(x) || x == ov_const_false || x == ov_const_true) {
        return x;
    }
    ov_obj_t dest[2];
    ov_load_method_maybe(x, OV_QSTR___index__, dest);
    if (dest[0] != OV_NO_OBJECT) {
        ov_obj_t r = ov_call_method_n_kw(0, 0, dest);
        if (is_int(r)) {
            return r;
        }
        ov_raise_TypeError_varg("__index__ returned non-int (type %s)", ov_obj_get_type_str(r));
    }
    ov_raise_TypeError_int_conversion(x);
}

static ov_obj_t builtin_bin(ov_obj_t x) { return int_text(int_or_index(x), 2, "0b"); }
OV_DEFINE_CONST_FUN_OBJ_1(ov_builtin_bin_obj, builtin_bin);

static ov_obj_t builtin_hex(ov_obj_t x) { return int_text(int_or_index(x), 16, "0x"); }
OV_DEFINE_CONST_FUN_OBJ_1(ov_builtin_hex_obj, builtin_hex);

static ov_obj_t builtin_oct(ov_obj_t x) { return int_text(int_or_index(x), 8, "0o"); }
OV_DEFINE_CONST_FUN_OBJ_1(ov_builtin_oct_obj, builtin_oct);

static ov_obj_t builtin_callable(ov_obj_t x) { return ov_obj_new_bool(ov_obj_is_callable(x)); }
OV_DEFINE_CONST_FUN_OBJ_1(ov_builtin_callable_obj, builtin_callable);

static ov_obj_t builtin_chr(ov_obj_t o) {
    ov_uint_t c = (ov_uint_t)ov_obj_get_int(o);
    if (c > 0x10FFFF) {
        ov_raise_ValueError("chr() arg not in range(0x110000)");
    }
    char buf[4];
    size_t len;
    if (c < 0x80) {
        buf[0] = (char)c;
        len = 1;
    } else if (c < 0x800) {
        buf[0] = (char)(0xC0 | (c >> 6));
        buf[1] = (char)(0x80 | (c & 0x3F));
        len = 2;
    } else if (c < 0x10000) {
        buf[0] = (char)(0xE0 | (c >> 12));
        buf[1] = (char)(0x80 | ((c >> 6) & 0x3F));
        buf[2] = (char)(0x80 | (c & 0x3F));
        len = 3;
    } else {
        buf[0] = (char)(0xF0 | (c >> 18));
        buf[1] = (char)(0x80 | ((c >> 12) & 0x3F));
        buf[2] = (char)(0x80 | ((c >> 6) & 0x3F));
        buf[3] = (char)(0x80 | (c & 0x3F));
        len = 4;
    }
    return ov_obj_new_str_of_char((const uint8_t *)buf, len);
}
OV_DEFINE_CONST_FUN_OBJ_1(ov_builtin_chr_obj, builtin_chr);

// Accepts a str of one character or a bytes value of one byte. Both kinds share the length error
// at the end, for which len must hold the count in the units of that kind.
static ov_obj_t builtin_ord(ov_obj_t o) {
    size_t len;
    if (ov_obj_is_qstr(o) || ov_obj_is_type(o, &ov_type_str)) {
        const uint8_t *data = ov_obj_str_get_data(o, &len);
        // A str is measured in characters, not bytes, so a single character that takes three bytes
        // in UTF-8 is still accepted.
        size_t chars = utf8_charlen(data, len);
        if (chars == 1) {
            return ov_obj_new_small_int(utf8_get_char(data));
        }
        // Replaces the byte length by the character count, because the message below reports len.
        len = chars;
    } else if (ov_obj_is_bytes(o)) {
        const uint8_t *data = ov_obj_str_get_data(o, &len);
        if (len == 1) {
            return ov_obj_new_small_int(data[0]);
        }
    } else {
        ov_raise_TypeError_varg("can't convert '%q' object to %q implicitly", (qstr)ov_obj_get_type(o)->name,
                                (qstr)OV_QSTR_str);
    }
    ov_raise_TypeError_varg("ord() expected a character, but string of length %d found", (int)len);
}
OV_DEFINE_CONST_FUN_OBJ_1(ov_builtin_ord_obj, builtin_ord);

static ov_obj_t builtin_divmod(ov_obj_t a, ov_obj_t b) { return ov_binary_op(OV_BINARY_OP_DIVMOD, a, b); }
OV_DEFINE_CONST_FUN_OBJ_2(ov_builtin_divmod_obj, builtin_divmod);

static ov_obj_t builtin_hash(ov_obj_t x) { return ov_obj_hash(x); }
OV_DEFINE_CONST_FUN_OBJ_1(ov_builtin_hash_obj, builtin_hash);

static ov_obj_t builtin_id(ov_obj_t x) { return ov_obj_id(x); }
OV_DEFINE_CONST_FUN_OBJ_1(ov_builtin_id_obj, builtin_id);

// iter(x), or iter(callable, sentinel): calls until a result equals the sentinel.
static ov_obj_t builtin_iter(size_t n_args, const ov_obj_t *args) {
    if (n_args == 1) {
        return ov_getiter(args[0], nullptr);
    }
    if (!ov_obj_is_callable(args[0])) {
        ov_raise_TypeError("iter(v, w): v must be callable");
    }
    return ov_obj_new_callable_iter(args[0], args[1]);
}
OV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(ov_builtin_iter_obj, 1, 2, builtin_iter);

static ov_obj_t builtin_len(ov_obj_t x) { return ov_obj_len(x); }
OV_DEFINE_CONST_FUN_OBJ_1(ov_builtin_len_obj, builtin_len);

// The printer appends to the vstr, which is then made into a str. The object is printed in its
// PRINT_REPR form, whereas print() uses PRINT_STR.
static ov_obj_t builtin_repr(ov_obj_t x) {
    vstr_t vstr;
    ov_print_t print;
    vstr_init_print(&vstr, 16, &print);
    ov_obj_print_helper(&print, x, PRINT_REPR);
    return ov_obj_new_str_from_utf8_vstr(&vstr);
}
OV_DEFINE_CONST_FUN_OBJ_1(ov_builtin_repr_obj, builtin_repr);

// ascii(x): repr(x) with every character from 128 up escaped.
static ov_obj_t builtin_ascii(ov_obj_t x) {
    ov_obj_t text = builtin_repr(x);
    size_t len;
    const uint8_t *p = (const uint8_t *)ov_obj_str_get_data(text, &len);
    const uint8_t *top = p + len;
    vstr_t vstr;
    vstr_init(&vstr, len);
    while (p < top) {
        if (*p < 0x80) {
            vstr_add_byte(&vstr, *p++);
            continue;
        }
        unichar c = utf8_get_char(p);
        p = utf8_next_char(p);
        vstr_printf(&vstr, c < 0x100 ? "\\x%02x" : c < 0x10000 ? "\\u%04x" : "\\U%08x", (unsigned)c);
    }
    gc_keep_alive(ov_obj_to_ptr(text));
    return ov_obj_new_str_from_vstr(&vstr);
}
OV_DEFINE_CONST_FUN_OBJ_1(ov_builtin_ascii_obj, builtin_ascii);

// format(value[, spec]): as "{:spec}".format(value).
static ov_obj_t builtin_format(size_t n_args, const ov_obj_t *args) {
    return ov_obj_format_value(args[0], n_args > 1 ? args[1] : OV_NO_OBJECT);
}
OV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(ov_builtin_format_obj, 1, 2, builtin_format);

// vars(): the local namespace; vars(x): x.__dict__.
static ov_obj_t builtin_vars(size_t n_args, const ov_obj_t *args) {
    if (n_args == 0) {
        return ov_obj_from_ptr(ov_state_ctx.roots.dict_locals);
    }
    ov_obj_t dest[2];
    ov_load_method_maybe(args[0], OV_QSTR___dict__, dest);
    if (dest[0] == OV_NO_OBJECT) {
        ov_raise_TypeError("vars() argument must have __dict__ attribute");
    }
    return dest[0];
}
OV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(ov_builtin_vars_obj, 0, 1, builtin_vars);

static ov_obj_t builtin_globals() { return ov_obj_from_ptr(ov_state_ctx.roots.dict_globals); }
OV_DEFINE_CONST_FUN_OBJ_0(ov_builtin_globals_obj, builtin_globals);

static ov_obj_t builtin_locals() { return ov_obj_from_ptr(ov_state_ctx.roots.dict_locals); }
OV_DEFINE_CONST_FUN_OBJ_0(ov_builtin_locals_obj, builtin_locals);

static bool is_int_value(ov_obj_t o) { return ov_obj_is_small_int(o) || ov_obj_is_type(o, &ov_type_int); }

// The inverse of a modulo m (m > 0, a already reduced) by the extended
// Euclidean algorithm; ValueError when there is none.
static ov_obj_t mod_inverse(ov_obj_t a, ov_obj_t m) {
    ov_obj_t r0 = m, r1 = a, t0 = ov_obj_new_small_int(0), t1 = ov_obj_new_small_int(1);
    ov_obj_t zero = ov_obj_new_small_int(0);
    while (!ov_obj_equal(r1, zero)) {
        ov_obj_t q = ov_binary_op(OV_BINARY_OP_FLOOR_DIVIDE, r0, r1);
        ov_obj_t r2 = ov_binary_op(OV_BINARY_OP_SUBTRACT, r0, ov_binary_op(OV_BINARY_OP_MULTIPLY, q, r1));
        ov_obj_t t2 = ov_binary_op(OV_BINARY_OP_SUBTRACT, t0, ov_binary_op(OV_BINARY_OP_MULTIPLY, q, t1));
        r0 = r1;
        r1 = r2;
        t0 = t1;
        t1 = t2;
    }
    if (!ov_obj_equal(r0, ov_obj_new_small_int(1))) {
        ov_raise_ValueError("base is not invertible for the given modulus");
    }
    return ov_binary_op(OV_BINARY_OP_MODULO, t0, m);
}

// pow(base, exp, mod) on ints: square and multiply, reducing at every step,
// so huge exponents cost only their bit count; a negative exponent takes
// the modular inverse; the result has the modulus's sign, as % gives.
static ov_obj_t int_pow_mod(ov_obj_t base, ov_obj_t exp, ov_obj_t mod) {
    if (!is_int_value(base) || !is_int_value(exp) || !is_int_value(mod)) {
        ov_raise_TypeError("pow() 3rd argument not allowed unless all arguments are integers");
    }
    ov_obj_t zero = ov_obj_new_small_int(0), one = ov_obj_new_small_int(1);
    if (ov_obj_equal(mod, zero)) {
        ov_raise_ValueError("pow() 3rd argument cannot be 0");
    }
    bool negative_mod = ov_obj_is_true(ov_binary_op(OV_BINARY_OP_LESS, mod, zero));
    ov_obj_t m = negative_mod ? ov_unary_op(OV_UNARY_OP_NEGATIVE, mod) : mod;
    ov_obj_t b = ov_binary_op(OV_BINARY_OP_MODULO, base, m);
    if (ov_obj_is_true(ov_binary_op(OV_BINARY_OP_LESS, exp, zero))) {
        b = mod_inverse(b, m);
        exp = ov_unary_op(OV_UNARY_OP_NEGATIVE, exp);
    }
    ov_obj_t result = ov_binary_op(OV_BINARY_OP_MODULO, one, m);
    while (ov_obj_is_true(ov_binary_op(OV_BINARY_OP_MORE, exp, zero))) {
        if (ov_obj_is_true(ov_binary_op(OV_BINARY_OP_AND, exp, one))) {
            result = ov_binary_op(OV_BINARY_OP_MODULO, ov_binary_op(OV_BINARY_OP_MULTIPLY, result, b), m);
        }
        exp = ov_binary_op(OV_BINARY_OP_RSHIFT, exp, one);
        b = ov_binary_op(OV_BINARY_OP_MODULO, ov_binary_op(OV_BINARY_OP_MULTIPLY, b, b), m);
    }
    if (negative_mod && !ov_obj_equal(result, zero)) {
        result = ov_binary_op(OV_BINARY_OP_ADD, result, mod);
    }
    return result;
}

static ov_obj_t builtin_pow(size_t n_args, const ov_obj_t *args) {
    if (n_args == 3) {
        return int_pow_mod(args[0], args[1], args[2]);
    }
    return ov_binary_op(OV_BINARY_OP_POWER, args[0], args[1]);
}
OV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(ov_builtin_pow_obj, 2, 3, builtin_pow);

// --- attributes -----------------------------------------------------------------------------

// A name given at run time that was never interned is a key of no
// namespace (they hold interned names; class dictionaries are interned when
// the class is made), so only a __getattr__ can answer for it.  Asking
// never interns the name: a loop over made-up names must not fill the pools.
static void load_attr_by_uninterned_name(ov_obj_t obj, ov_obj_t name, ov_obj_t *dest) {
    ov_obj_t hook[2];
    ov_load_method_protected(obj, OV_QSTR___getattr__, hook, false);
    dest[0] = OV_NO_OBJECT;
    dest[1] = OV_NO_OBJECT;
    if (hook[0] == OV_NO_OBJECT) {
        return;
    }
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        dest[0] =
            hook[1] == OV_NO_OBJECT ? ov_call_function_1(hook[0], name) : ov_call_function_2(hook[0], hook[1], name);
        nlr_pop();
        return;
    }
    if (!ov_obj_exception_match(nlr.ret_val, ov_obj_from_ptr(&ov_type_AttributeError))) {
        nlr_jump(nlr.ret_val);
    }
}

[[noreturn]] static void raise_no_attribute_named(ov_obj_t obj, ov_obj_t name) {
    size_t len;
    const uint8_t *data = ov_obj_str_get_data(name, &len);
    ov_raise_msg_varg(&ov_type_AttributeError, "'%s' object has no attribute '%.*s'", ov_obj_get_type_str(obj),
                      (int)len, (const char *)data);
}

static ov_obj_t builtin_getattr(size_t n_args, const ov_obj_t *args) {
    qstr attr = ov_obj_str_find_qstr(args[1]);
    ov_obj_t dest[2];
    if (attr == OV_QSTRnull) {
        load_attr_by_uninterned_name(args[0], args[1], dest);
        if (dest[0] == OV_NO_OBJECT) {
            if (n_args == 2) {
                raise_no_attribute_named(args[0], args[1]);
            }
            return args[2];
        }
    } else if (n_args == 2) {
        ov_load_method(args[0], attr, dest);
    } else {
        ov_load_method_protected(args[0], attr, dest, false);
        if (dest[0] == OV_NO_OBJECT) {
            return args[2];
        }
    }
    if (dest[1] != OV_NO_OBJECT) {
        return ov_obj_new_bound_meth(dest[0], dest[1]);
    }
    return dest[0];
}
OV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(ov_builtin_getattr_obj, 2, 3, builtin_getattr);

static ov_obj_t builtin_setattr(ov_obj_t obj, ov_obj_t name, ov_obj_t value) {
    ov_store_attr(obj, ov_obj_str_get_qstr(name), value);
    return ov_const_none;
}
OV_DEFINE_CONST_FUN_OBJ_3(ov_builtin_setattr_obj, builtin_setattr);

static ov_obj_t builtin_delattr(ov_obj_t obj, ov_obj_t name) {
    qstr attr = ov_obj_str_find_qstr(name);
    if (attr == OV_QSTRnull) {
        raise_no_attribute_named(obj, name); // nothing holds a name never interned
    }
    ov_store_attr(obj, attr, OV_NO_OBJECT);
    return ov_const_none;
}
OV_DEFINE_CONST_FUN_OBJ_2(ov_builtin_delattr_obj, builtin_delattr);

static ov_obj_t builtin_hasattr(ov_obj_t obj, ov_obj_t name) {
    qstr attr = ov_obj_str_find_qstr(name);
    ov_obj_t dest[2];
    if (attr == OV_QSTRnull) {
        load_attr_by_uninterned_name(obj, name, dest);
    } else {
        ov_load_method_protected(obj, attr, dest, false);
    }
    return ov_obj_new_bool(dest[0] != OV_NO_OBJECT);
}
OV_DEFINE_CONST_FUN_OBJ_2(ov_builtin_hasattr_obj, builtin_hasattr);

// The interned keys of map into out (when not NULL) from *n on; false when
// a key is not interned.
static bool dir_map_keys(const ov_map_t *map, qstr *out, size_t *n) {
    for (size_t i = 0; i < map->alloc; ++i) {
        if (!ov_map_slot_is_filled(map, i)) {
            continue;
        }
        ov_obj_t k = map->table[i].key;
        if (!ov_obj_is_qstr(k)) {
            return false;
        }
        if (out != nullptr) {
            out[*n] = ov_obj_qstr_value(k);
        }
        *n += 1;
    }
    return true;
}

// The keys of every namespace a load can search from type, as the lookup
// walks them (every base, to `object`); false when it meets a built-in type
// other than `object` (whose slots may answer any name) or a key not interned.
static bool dir_class_keys(const ov_obj_type_t *type, qstr *out, size_t *n) {
    for (;;) {
        ov_cstack_check();
        if (!ov_obj_is_instance_type(type) && type != &ov_type_object) {
            return false;
        }
        if (OV_OBJ_TYPE_HAS_SLOT(type, locals_dict) &&
            !dir_map_keys(&OV_OBJ_TYPE_GET_SLOT(type, locals_dict)->map, out, n)) {
            return false;
        }
        if (!OV_OBJ_TYPE_HAS_SLOT(type, parent)) {
            return true;
        }
        ov_obj_t parent = ov_obj_from_ptr(OV_OBJ_TYPE_GET_SLOT(type, parent));
        if (ov_obj_is_type(parent, &ov_type_tuple)) {
            size_t len;
            ov_obj_t *bases;
            ov_obj_tuple_get(parent, &len, &bases);
            if (len == 0) {
                return true;
            }
            for (size_t i = 0; i + 1 < len; ++i) {
                if (!dir_class_keys((const ov_obj_type_t *)bases[i], out, n)) {
                    return false;
                }
            }
            parent = bases[len - 1];
        }
        type = (const ov_obj_type_t *)parent;
    }
}

// Every name the probe of dir(o) can find on an instance of run-time
// classes, when that set is small: the instance's members, the keys of its
// classes' namespaces and object's, and the names the lookup answers
// itself.  A load finds no other name unless a class defines __getattr__
// (then any name may be found) or a built-in base answers from its slots;
// in those cases, and when some key is not interned, this answers false.
// *out: a heap array of *n names, sorted and without repeats.
static bool dir_instance_candidates(ov_obj_t obj, qstr **out, size_t *n) {
    if (!ov_obj_is_obj(obj) || obj == OV_NO_OBJECT) {
        return false;
    }
    const ov_obj_type_t *type = ov_obj_get_type(obj);
    if (!ov_obj_is_instance_type(type) || (type->flags & OV_TYPEBIT_HAS_DESCRIPTORS)) {
        return false; // descriptors run code during the probes, which may add names
    }
    const ov_map_t *members = &ov_obj_to_ptr<ov_obj_instance_t>(obj)->members;
    static const qstr_short_t answered[] = {OV_QSTR___class__, OV_QSTR___dict__, OV_QSTR___next__};
    constexpr size_t n_answered = sizeof(answered) / sizeof(answered[0]);
    size_t count = n_answered;
    if (!dir_map_keys(members, nullptr, &count) || !dir_class_keys(type, nullptr, &count)) {
        return false;
    }
    qstr *names = (qstr *)m_malloc_without_collect(count * sizeof(qstr));
    size_t k = 0;
    for (size_t i = 0; i < n_answered; ++i) {
        names[k++] = answered[i];
    }
    if (!dir_map_keys(members, names, &k) || !dir_class_keys(type, names, &k) || k != count) {
        return false; // changed under us: take the long way
    }
    std::sort(names, names + k);
    k = (size_t)(std::unique(names, names + k) - names);
    if (std::binary_search(names, names + k, (qstr)OV_QSTR___getattr__)) {
        return false;
    }
    *out = names;
    *n = k;
    return true;
}

// dir(): the current locals' keys.  dir(o): every interned name that a
// load on o finds, in id order (so the cost follows the number of names);
// for a plain instance only the names that can be found are probed.
static ov_obj_t builtin_dir(size_t n_args, const ov_obj_t *args) {
    ov_obj_t list = ov_obj_new_list(0, nullptr);
    if (n_args == 0) {
        ov_map_t *map = &ov_state_ctx.roots.dict_locals->map;
        for (size_t i = 0; i < map->alloc; ++i) {
            if (ov_map_slot_is_filled(map, i)) {
                ov_obj_list_append(list, map->table[i].key);
            }
        }
        return list;
    }
    qstr_pool_t *pool = ov_state_ctx.roots.last_pool;
    size_t last = pool->total_prev_len + pool->len;
    qstr *names = nullptr;
    size_t n_names = 0;
    bool few = dir_instance_candidates(args[0], &names, &n_names);
    for (size_t i = 0; few ? i < n_names : OV_QSTR___dir__ + i < last; ++i) {
        qstr q = few ? names[i] : (qstr)(OV_QSTR___dir__ + i);
        if (q < OV_QSTR___dir__ || q >= last) {
            continue;
        }
        ov_obj_t dest[2];
        ov_load_method_protected(args[0], q, dest, true);
        if (dest[0] == OV_NO_OBJECT) {
            continue;
        }
        if (q == OV_QSTR___dir__ && dest[1] != OV_NO_OBJECT) {
            return ov_call_method_n_kw(0, 0, dest);
        }
        ov_obj_list_append(list, ov_obj_new_qstr(q));
    }
    return list;
}
OV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(ov_builtin_dir_obj, 0, 1, builtin_dir);

// --- min, max, sorted, sum ---------------------------------------------------------------

static ov_obj_t min_max(size_t n_args, const ov_obj_t *args, ov_map_t *kw, ov_binary_op_t op) {
    static const qstr_short_t allowed[] = {OV_QSTR_key, OV_QSTR_default, 0};
    kw_check(kw, allowed);
    ov_obj_t key_fn = kw_get(kw, OV_QSTR_key);
    // key=None means the same as no key, so both are folded into OV_NO_OBJECT and tested once per
    // item.
    if (key_fn == ov_const_none) {
        key_fn = OV_NO_OBJECT;
    }
    ov_obj_t default_value = kw_get(kw, OV_QSTR_default);
    ov_obj_t best = OV_NO_OBJECT, best_key = OV_NO_OBJECT;
    // Keeps the winning item together with its key value, so the key function runs once per item.
    // For min(-2, 1, key=abs) the first key is 2, then 1 < 2 holds and the result is 1.
    auto consider = [&](ov_obj_t item) {
        ov_obj_t k = key_fn == OV_NO_OBJECT ? item : ov_call_function_1(key_fn, item);
        // The first item is taken without a comparison, since best_key is not set yet. The
        // comparison is strict, so among equal keys the earliest item stays: max(1, 1.0) returns
        // 1.
        if (best == OV_NO_OBJECT || ov_obj_is_true(ov_binary_op(op, k, best_key))) {
            best = item;
            best_key = k;
        }
    };
    if (n_args == 1) {
        ov_obj_iter_buf_t iter_buf;
        ov_obj_t iter = ov_getiter(args[0], &iter_buf);
        ov_obj_t item;
        while ((item = ov_iternext(iter)) != OV_ITER_DONE) {
            consider(item);
        }
        // Nothing was considered, so the default applies if one was given, even if it is None. It
        // is returned as it is, without passing through the key function.
        if (best == OV_NO_OBJECT) {
            if (default_value != OV_NO_OBJECT) {
                return default_value;
            }
            ov_raise_ValueError("arg is an empty sequence");
        }
        return best;
    }
    // At least two arguments are present here, so best is set by the end and the default keyword
    // has no effect.
    for (size_t i = 0; i < n_args; ++i) {
        consider(args[i]);
    }
    return best;
}

static ov_obj_t builtin_max(size_t n_args, const ov_obj_t *args, ov_map_t *kw) {
    return min_max(n_args, args, kw, OV_BINARY_OP_MORE);
}
OV_DEFINE_CONST_FUN_OBJ_KW(ov_builtin_max_obj, 1, builtin_max);

static ov_obj_t builtin_min(size_t n_args, const ov_obj_t *args, ov_map_t *kw) {
    return min_max(n_args, args, kw, OV_BINARY_OP_LESS);
}
OV_DEFINE_CONST_FUN_OBJ_KW(ov_builtin_min_obj, 1, builtin_min);

// Copies the items into a new list and sorts that in place, so the argument itself is not
// reordered.
static ov_obj_t builtin_sorted(size_t n_args, const ov_obj_t *args, ov_map_t *kw) {
    if (n_args > 1) {
        ov_raise_TypeError("must use keyword argument for key function");
    }
    ov_obj_t list = ov_obj_new_list(0, nullptr);
    ov_obj_list_extend(list, args[0]);
    // The list is passed as the single positional argument, the way a method receives self, and
    // the keywords go through untouched; checking them is left to the sort.
    ov_obj_list_sort(1, &list, kw);
    return list;
}
OV_DEFINE_CONST_FUN_OBJ_KW(ov_builtin_sorted_obj, 1, builtin_sorted);

// Adds from left to right starting with the second argument or 0: sum([1, 2], 10) computes 10 + 1,
// then 11 + 2. An empty iterable returns the start value itself.
static ov_obj_t builtin_sum(size_t n_args, const ov_obj_t *args) {
    ov_obj_t acc = n_args == 2 ? args[1] : ov_obj_new_small_int(0);
    ov_obj_iter_buf_t iter_buf;
    ov_obj_t iter = ov_getiter(args[0], &iter_buf);
    ov_obj_t item;
    while ((item = ov_iternext(iter)) != OV_ITER_DONE) {
        // Each step is the general addition operator, so the type of the result follows from the
        // operands and a pair that cannot be added raises from there.
        acc = ov_binary_op(OV_BINARY_OP_ADD, acc, item);
    }
    return acc;
}
OV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(ov_builtin_sum_obj, 1, 2, builtin_sum);

// --- round -----------------------------------------------------------------------------------

// The digit count n clamped to what can matter: a float has at most 39
// decimal digits before and 45 after the point, so every count beyond
// +-100 acts like +-100.  A big-int count is just its sign.
static ov_int_t round_digits(ov_obj_t n) {
    if (ov_obj_is_small_int(n)) {
        ov_int_t v = ov_obj_small_int_value(n);
        return v > 100 ? 100 : v < -100 ? -100 : v;
    }
    if (ov_obj_is_type(n, &ov_type_int)) {
        return ov_obj_int_sign(n) < 0 ? -100 : 100;
    }
    return ov_obj_get_int(n); // raises the int-conversion TypeError
}

static ov_obj_t round_int(ov_obj_t x, ov_obj_t n_obj) {
    if (n_obj == OV_NO_OBJECT || n_obj == ov_const_none) {
        return x;
    }
    if (!is_int(n_obj)) {
        ov_obj_get_int(n_obj); // the int-conversion TypeError
    }
    if (ov_obj_int_sign(n_obj) >= 0) {
        return x;
    }
    // 10**k above twice |x| rounds everything to 0; skip building it then
    // (so a count like -10**9 costs nothing).
    size_t bits = ov_obj_int_bit_length(x);
    ov_int_t k;
    if (!ov_obj_is_small_int(n_obj) || -(int64_t)ov_obj_small_int_value(n_obj) > (int64_t)(bits + 1) / 3 + 2) {
        return ov_obj_new_small_int(0);
    }
    k = -ov_obj_small_int_value(n_obj);
    ov_obj_t m = ov_binary_op(OV_BINARY_OP_POWER, ov_obj_new_small_int(10), ov_obj_new_small_int(k));
    ov_obj_t half = ov_binary_op(OV_BINARY_OP_FLOOR_DIVIDE, m, ov_obj_new_small_int(2));
    ov_obj_t r = ov_binary_op(OV_BINARY_OP_MODULO, x, m);
    ov_obj_t base = ov_binary_op(OV_BINARY_OP_SUBTRACT, x, r);
    bool up;
    if (ov_obj_is_true(ov_binary_op(OV_BINARY_OP_LESS, r, half))) {
        up = false;
    } else if (ov_obj_is_true(ov_binary_op(OV_BINARY_OP_MORE, r, half))) {
        up = true;
    } else {
        ov_obj_t q = ov_binary_op(OV_BINARY_OP_FLOOR_DIVIDE, x, m);
        up = ov_obj_is_true(ov_binary_op(OV_BINARY_OP_AND, q, ov_obj_new_small_int(1)));
    }
    return up ? ov_binary_op(OV_BINARY_OP_ADD, base, m) : base;
}

// A bool as the int it stands for; anything else as it is.
static ov_obj_t unbool(ov_obj_t o) {
    if (o == ov_const_false || o == ov_const_true) {
        return ov_obj_new_small_int(o == ov_const_true);
    }
    return o;
}

static ov_obj_t builtin_round(size_t n_args, const ov_obj_t *args) {
    // round() of an int, a bool among them, is an int whatever the count
    ov_obj_t x = unbool(args[0]);
    ov_obj_t n_obj = n_args == 2 ? unbool(args[1]) : OV_NO_OBJECT;
    if (is_int(x)) {
        return round_int(x, n_obj);
    }
    ov_float_t f = ov_obj_get_float(x);
    if (n_obj == OV_NO_OBJECT || n_obj == ov_const_none) {
        return ov_obj_new_int_from_float(nearbyintf(f));
    }
    ov_int_t n = round_digits(n_obj);
    if (!std::isfinite(f)) {
        return ov_obj_new_float(f);
    }
    ov_float_t p = powf(10.0f, (ov_float_t)n);
    if (p == 0.0f) {
        // The power underflowed: every digit kept is below the smallest float.
        return ov_obj_new_float(copysignf(0.0f, f));
    }
    ov_float_t scaled = f * p;
    // Not finite, or already a whole number at this scale (2**23 and above
    // has no fraction bits): rounding keeps x as it is.
    if (!std::isfinite(p) || !std::isfinite(scaled) || fabsf(scaled) >= 8388608.0f) {
        return ov_obj_new_float(f);
    }
    ov_float_t result = nearbyintf(scaled) / p;
    if (!std::isfinite(result)) {
        return ov_obj_new_float(f);
    }
    return ov_obj_new_float(result);
}
OV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(ov_builtin_round_obj, 1, 2, builtin_round);

// --- print and input ---------------------------------------------------------------------------

// sep and end: raw text of a str or bytes; absent or None gives the default.
static void text_arg(ov_obj_t o, const char *dflt, const char **data, size_t *len) {
    if (o == OV_NO_OBJECT || o == ov_const_none) {
        *data = dflt;
        *len = strlen(dflt);
        return;
    }
    if (!ov_obj_is_str_or_bytes(o)) {
        ov_raise_TypeError_varg("can't convert '%q' object to %q implicitly", (qstr)ov_obj_get_type(o)->name,
                                (qstr)OV_QSTR_str);
    }
    *data = (const char *)ov_obj_str_get_data(o, len);
}

// Checks the keywords, both texts and the stream before writing anything, so a call with bad
// arguments leaves no partial output.
static ov_obj_t builtin_print(size_t n_args, const ov_obj_t *args, ov_map_t *kw) {
    static const qstr_short_t allowed[] = {OV_QSTR_sep, OV_QSTR_end, OV_QSTR_flush, OV_QSTR_file, 0};
    kw_check(kw, allowed);
    const char *sep, *end;
    size_t sep_len, end_len;
    text_arg(kw_get(kw, OV_QSTR_sep), " ", &sep, &sep_len);
    text_arg(kw_get(kw, OV_QSTR_end), "\n", &end, &end_len);
    ov_obj_t file = kw_get(kw, OV_QSTR_file);
    // file=None and no file at all both select the console stream.
    if (file == OV_NO_OBJECT || file == ov_const_none) {
        file = ov_obj_from_ptr(&ov_sys_stdout_obj);
    }
    // Raises if the object cannot be written to, which has to happen before the printer is built
    // on top of it.
    ov_get_stream_raise(file, OV_STREAM_OP_WRITE);
    ov_print_t print = stream_printer(file);
    for (size_t i = 0; i < n_args; ++i) {
        // The separator goes before every item but the first, so it never trails. With no items
        // only the end text is written.
        if (i > 0) {
            print.print_strn(print.data, sep, sep_len);
        }
        ov_obj_print_helper(&print, args[i], PRINT_STR);
    }
    print.print_strn(print.data, end, end_len);
    ov_obj_t flush = kw_get(kw, OV_QSTR_flush);
    if (flush != OV_NO_OBJECT && ov_obj_is_true(flush)) {
        // A stream without a buffer (the console refuses the request with
        // EINVAL) has nothing to flush: that is not an error of print.
        const ov_stream_p_t *s = ov_get_stream(file);
        // Starts at 0 and is filled in by the ioctl on failure, so it is meaningful only when the
        // result is OV_STREAM_FAILED.
        int err = 0;
        if (s != nullptr && s->ioctl != nullptr && s->ioctl(file, OV_IOCTL_FLUSH, 0, &err) == OV_STREAM_FAILED &&
            err != EINVAL) {
            ov_raise_OSError(err);
        }
    }
    return ov_const_none;
}
OV_DEFINE_CONST_FUN_OBJ_KW(ov_builtin_print_obj, 0, builtin_print);

static ov_obj_t builtin_input(size_t n_args, const ov_obj_t *args) {
    if (n_args == 1) {
        ov_print_t print = stdout_printer();
        ov_obj_print_helper(&print, args[0], PRINT_STR);
    }
    vstr_t line;
    vstr_init(&line, 16);
    if (!ov_hal_stdin_is_terminal()) {
        // A byte stream: the line is the bytes up to LF, nothing echoed; the
        // end of the input ends the last line, or is EOFError with none left.
        for (;;) {
            int c = ov_hal_stdin_rx_chr_or_eof();
            if (c < 0 && line.len == 0) {
                ov_raise_msg(&ov_type_EOFError, nullptr);
            }
            if (c < 0 || c == '\n') {
                return ov_obj_new_str_from_utf8_vstr(&line);
            }
            vstr_add_byte(&line, (char)c);
        }
    }
    // The line editor: 0 line done, 3 CTRL-C, 4 CTRL-D on an empty line.
    int ret = readline(&line, "");
    if (ret == 3) {
        ov_raise_msg(&ov_type_KeyboardInterrupt, nullptr);
    }
    if (ret == 4 && line.len == 0) {
        ov_raise_msg(&ov_type_EOFError, nullptr);
    }
    return ov_obj_new_str_from_utf8_vstr(&line);
}
OV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(ov_builtin_input_obj, 0, 1, builtin_input);

// --- open ----------------------------------------------------------------------------------------

// open() is the filesystem's (extmod/vfs.cpp).

static ov_obj_t builtin_open(size_t n_args, const ov_obj_t *args, ov_map_t *kw) {
    return ov_vfs_open(n_args, args, kw);
}
OV_DEFINE_CONST_FUN_OBJ_KW(ov_builtin_open_obj, 0, builtin_open);

// --- __build_class__ and __repl_print__ ------------------------------------------------------------

// The saved locals go back when the class body raises.
struct build_class_restore_t {
    // Must stay the first member: the callback node is what gets registered, and
    // build_class_restore casts the pointer it receives back to the whole structure.
    nlr_jump_callback_node_t node;
    ov_obj_dict_t *saved_locals;
};
static void build_class_restore(void *ctx) {
    ov_state_ctx.roots.dict_locals = ((build_class_restore_t *)ctx)->saved_locals;
}

static ov_obj_t builtin___build_class__(size_t n_args, const ov_obj_t *args) {
    ov_state_roots_t &t = ov_state_ctx.roots;
    build_class_restore_t restore;
    restore.saved_locals = t.dict_locals;
    ov_obj_t class_locals = ov_obj_new_dict(0);
    nlr_push_jump_callback(&restore.node, build_class_restore);
    t.dict_locals = ov_obj_to_ptr<ov_obj_dict_t>(class_locals);
    ov_obj_t cell = ov_call_function_0(args[0]);
    nlr_pop_jump_callback(true);

    ov_obj_t meta = n_args == 2 ? ov_obj_from_ptr(&ov_type_type) : ov_obj_from_ptr(ov_obj_get_type(args[2]));
    ov_obj_t meta_args[3] = {args[1], ov_obj_new_tuple(n_args - 2, args + 2), class_locals};
    ov_obj_t new_class = ov_call_function_n_kw(meta, 3, 0, meta_args);
    if (ov_obj_is_type(cell, &ov_type_cell)) {
        ov_obj_cell_set(cell, new_class);
    }
    return new_class;
}
OV_DEFINE_CONST_FUN_OBJ_VAR(ov_builtin___build_class___obj, 2, builtin___build_class__);

void ov_builtins_override_store(qstr q, ov_obj_t value) {
    ov_obj_t &dict = ov_state_ctx.roots.ov_module_builtins_override_dict;
    if (value == OV_NO_OBJECT) {
        if (dict == OV_NO_OBJECT) {
            ov_raise_type_arg(&ov_type_KeyError, ov_obj_new_qstr(q));
        }
        ov_obj_dict_delete(dict, ov_obj_new_qstr(q));
        return;
    }
    if (dict == OV_NO_OBJECT) {
        dict = ov_obj_new_dict(1);
    }
    ov_obj_dict_store(dict, ov_obj_new_qstr(q), value);
}

// Shows the value of an expression typed at the prompt. None prints nothing and leaves the
// previous value of _ in place.
static ov_obj_t builtin___repl_print__(ov_obj_t o) {
    if (o != ov_const_none) {
        ov_print_t print = stdout_printer();
        ov_obj_print_helper(&print, o, PRINT_REPR);
        print.print_strn(print.data, "\n", 1);
        // Done after printing, so if the object's repr raises, _ keeps its earlier value. Storing
        // it as a builtins override makes it reachable from any module without touching that
        // module's globals.
        ov_builtins_override_store(OV_QSTR__, o);
    }
    return ov_const_none;
}
OV_DEFINE_CONST_FUN_OBJ_1(ov_builtin___repl_print___obj, builtin___repl_print__);

// --- the table ------------------------------------------------------------------------------------

static ov_obj_t builtin_help_fun(size_t n_args, const ov_obj_t *args) { return ov_builtin_help(n_args, args); }
OV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(ov_builtin_help_obj, 0, 1, builtin_help_fun);

static const ov_rom_map_elem_t ov_module_builtins_globals_table[] = {
    {OV_ROM_QSTR(OV_QSTR___name__), OV_ROM_QSTR(OV_QSTR_builtins)},
    {OV_ROM_QSTR(OV_QSTR___build_class__), OV_ROM_PTR(&ov_builtin___build_class___obj)},
    {OV_ROM_QSTR(OV_QSTR___import__), OV_ROM_PTR(&ov_builtin___import___obj)},
    {OV_ROM_QSTR(OV_QSTR___repl_print__), OV_ROM_PTR(&ov_builtin___repl_print___obj)},

    {OV_ROM_QSTR(OV_QSTR_bool), OV_ROM_PTR(&ov_type_bool)},
    {OV_ROM_QSTR(OV_QSTR_bytes), OV_ROM_PTR(&ov_type_bytes)},
    {OV_ROM_QSTR(OV_QSTR_bytearray), OV_ROM_PTR(&ov_type_bytearray)},
    {OV_ROM_QSTR(OV_QSTR_complex), OV_ROM_PTR(&ov_type_complex)},
    {OV_ROM_QSTR(OV_QSTR_dict), OV_ROM_PTR(&ov_type_dict)},
    {OV_ROM_QSTR(OV_QSTR_enumerate), OV_ROM_PTR(&ov_type_enumerate)},
    {OV_ROM_QSTR(OV_QSTR_filter), OV_ROM_PTR(&ov_type_filter)},
    {OV_ROM_QSTR(OV_QSTR_float), OV_ROM_PTR(&ov_type_float)},
    {OV_ROM_QSTR(OV_QSTR_frozenset), OV_ROM_PTR(&ov_type_frozenset)},
    {OV_ROM_QSTR(OV_QSTR_int), OV_ROM_PTR(&ov_type_int)},
    {OV_ROM_QSTR(OV_QSTR_list), OV_ROM_PTR(&ov_type_list)},
    {OV_ROM_QSTR(OV_QSTR_map), OV_ROM_PTR(&ov_type_map)},
    {OV_ROM_QSTR(OV_QSTR_memoryview), OV_ROM_PTR(&ov_type_memoryview)},
    {OV_ROM_QSTR(OV_QSTR_object), OV_ROM_PTR(&ov_type_object)},
    {OV_ROM_QSTR(OV_QSTR_property), OV_ROM_PTR(&ov_type_property)},
    {OV_ROM_QSTR(OV_QSTR_range), OV_ROM_PTR(&ov_type_range)},
    {OV_ROM_QSTR(OV_QSTR_reversed), OV_ROM_PTR(&ov_type_reversed)},
    {OV_ROM_QSTR(OV_QSTR_set), OV_ROM_PTR(&ov_type_set)},
    {OV_ROM_QSTR(OV_QSTR_slice), OV_ROM_PTR(&ov_type_slice)},
    {OV_ROM_QSTR(OV_QSTR_str), OV_ROM_PTR(&ov_type_str)},
    {OV_ROM_QSTR(OV_QSTR_super), OV_ROM_PTR(&ov_type_super)},
    {OV_ROM_QSTR(OV_QSTR_tuple), OV_ROM_PTR(&ov_type_tuple)},
    {OV_ROM_QSTR(OV_QSTR_type), OV_ROM_PTR(&ov_type_type)},
    {OV_ROM_QSTR(OV_QSTR_zip), OV_ROM_PTR(&ov_type_zip)},
    {OV_ROM_QSTR(OV_QSTR_classmethod), OV_ROM_PTR(&ov_type_classmethod)},
    {OV_ROM_QSTR(OV_QSTR_staticmethod), OV_ROM_PTR(&ov_type_staticmethod)},

    {OV_ROM_QSTR(OV_QSTR_Ellipsis), OV_ROM_PTR(&ov_const_ellipsis_obj)},
    {OV_ROM_QSTR(OV_QSTR_NotImplemented), OV_ROM_PTR(&ov_const_notimplemented_obj)},

    {OV_ROM_QSTR(OV_QSTR_abs), OV_ROM_PTR(&ov_builtin_abs_obj)},
    {OV_ROM_QSTR(OV_QSTR_all), OV_ROM_PTR(&ov_builtin_all_obj)},
    {OV_ROM_QSTR(OV_QSTR_any), OV_ROM_PTR(&ov_builtin_any_obj)},
    {OV_ROM_QSTR(OV_QSTR_bin), OV_ROM_PTR(&ov_builtin_bin_obj)},
    {OV_ROM_QSTR(OV_QSTR_callable), OV_ROM_PTR(&ov_builtin_callable_obj)},
    {OV_ROM_QSTR(OV_QSTR_compile), OV_ROM_PTR(&ov_builtin_compile_obj)},
    {OV_ROM_QSTR(OV_QSTR_chr), OV_ROM_PTR(&ov_builtin_chr_obj)},
    {OV_ROM_QSTR(OV_QSTR_delattr), OV_ROM_PTR(&ov_builtin_delattr_obj)},
    {OV_ROM_QSTR(OV_QSTR_dir), OV_ROM_PTR(&ov_builtin_dir_obj)},
    {OV_ROM_QSTR(OV_QSTR_divmod), OV_ROM_PTR(&ov_builtin_divmod_obj)},
    {OV_ROM_QSTR(OV_QSTR_eval), OV_ROM_PTR(&ov_builtin_eval_obj)},
    {OV_ROM_QSTR(OV_QSTR_exec), OV_ROM_PTR(&ov_builtin_exec_obj)},
    {OV_ROM_QSTR(OV_QSTR_getattr), OV_ROM_PTR(&ov_builtin_getattr_obj)},
    {OV_ROM_QSTR(OV_QSTR_setattr), OV_ROM_PTR(&ov_builtin_setattr_obj)},
    {OV_ROM_QSTR(OV_QSTR_globals), OV_ROM_PTR(&ov_builtin_globals_obj)},
    {OV_ROM_QSTR(OV_QSTR_hasattr), OV_ROM_PTR(&ov_builtin_hasattr_obj)},
    {OV_ROM_QSTR(OV_QSTR_hash), OV_ROM_PTR(&ov_builtin_hash_obj)},
    {OV_ROM_QSTR(OV_QSTR_help), OV_ROM_PTR(&ov_builtin_help_obj)},
    {OV_ROM_QSTR(OV_QSTR_hex), OV_ROM_PTR(&ov_builtin_hex_obj)},
    {OV_ROM_QSTR(OV_QSTR_id), OV_ROM_PTR(&ov_builtin_id_obj)},
    {OV_ROM_QSTR(OV_QSTR_input), OV_ROM_PTR(&ov_builtin_input_obj)},
    {OV_ROM_QSTR(OV_QSTR_isinstance), OV_ROM_PTR(&ov_builtin_isinstance_obj)},
    {OV_ROM_QSTR(OV_QSTR_issubclass), OV_ROM_PTR(&ov_builtin_issubclass_obj)},
    {OV_ROM_QSTR(OV_QSTR_iter), OV_ROM_PTR(&ov_builtin_iter_obj)},
    {OV_ROM_QSTR(OV_QSTR_len), OV_ROM_PTR(&ov_builtin_len_obj)},
    {OV_ROM_QSTR(OV_QSTR_locals), OV_ROM_PTR(&ov_builtin_locals_obj)},
    {OV_ROM_QSTR(OV_QSTR_max), OV_ROM_PTR(&ov_builtin_max_obj)},
    {OV_ROM_QSTR(OV_QSTR_min), OV_ROM_PTR(&ov_builtin_min_obj)},
    {OV_ROM_QSTR(OV_QSTR_next), OV_ROM_PTR(&ov_builtin_next_obj)},
    {OV_ROM_QSTR(OV_QSTR_oct), OV_ROM_PTR(&ov_builtin_oct_obj)},
    {OV_ROM_QSTR(OV_QSTR_open), OV_ROM_PTR(&ov_builtin_open_obj)},
    {OV_ROM_QSTR(OV_QSTR_ord), OV_ROM_PTR(&ov_builtin_ord_obj)},
    {OV_ROM_QSTR(OV_QSTR_pow), OV_ROM_PTR(&ov_builtin_pow_obj)},
    {OV_ROM_QSTR(OV_QSTR_print), OV_ROM_PTR(&ov_builtin_print_obj)},
    {OV_ROM_QSTR(OV_QSTR_repr), OV_ROM_PTR(&ov_builtin_repr_obj)},
    {OV_ROM_QSTR(OV_QSTR_round), OV_ROM_PTR(&ov_builtin_round_obj)},
    {OV_ROM_QSTR(OV_QSTR_sorted), OV_ROM_PTR(&ov_builtin_sorted_obj)},
    {OV_ROM_QSTR(OV_QSTR_sum), OV_ROM_PTR(&ov_builtin_sum_obj)},
    {OV_ROM_QSTR(OV_QSTR_ascii), OV_ROM_PTR(&ov_builtin_ascii_obj)},
    {OV_ROM_QSTR(OV_QSTR_format), OV_ROM_PTR(&ov_builtin_format_obj)},
    {OV_ROM_QSTR(OV_QSTR_vars), OV_ROM_PTR(&ov_builtin_vars_obj)},

    {OV_ROM_QSTR(OV_QSTR_BaseException), OV_ROM_PTR(&ov_type_BaseException)},
    {OV_ROM_QSTR(OV_QSTR_ArithmeticError), OV_ROM_PTR(&ov_type_ArithmeticError)},
    {OV_ROM_QSTR(OV_QSTR_AssertionError), OV_ROM_PTR(&ov_type_AssertionError)},
    {OV_ROM_QSTR(OV_QSTR_AttributeError), OV_ROM_PTR(&ov_type_AttributeError)},
    {OV_ROM_QSTR(OV_QSTR_EOFError), OV_ROM_PTR(&ov_type_EOFError)},
    {OV_ROM_QSTR(OV_QSTR_Exception), OV_ROM_PTR(&ov_type_Exception)},
    {OV_ROM_QSTR(OV_QSTR_GeneratorExit), OV_ROM_PTR(&ov_type_GeneratorExit)},
    {OV_ROM_QSTR(OV_QSTR_ImportError), OV_ROM_PTR(&ov_type_ImportError)},
    {OV_ROM_QSTR(OV_QSTR_IndentationError), OV_ROM_PTR(&ov_type_IndentationError)},
    {OV_ROM_QSTR(OV_QSTR_IndexError), OV_ROM_PTR(&ov_type_IndexError)},
    {OV_ROM_QSTR(OV_QSTR_KeyboardInterrupt), OV_ROM_PTR(&ov_type_KeyboardInterrupt)},
    {OV_ROM_QSTR(OV_QSTR_ReloadException), OV_ROM_PTR(&ov_type_ReloadException)},
    {OV_ROM_QSTR(OV_QSTR_KeyError), OV_ROM_PTR(&ov_type_KeyError)},
    {OV_ROM_QSTR(OV_QSTR_LookupError), OV_ROM_PTR(&ov_type_LookupError)},
    {OV_ROM_QSTR(OV_QSTR_MemoryError), OV_ROM_PTR(&ov_type_MemoryError)},
    {OV_ROM_QSTR(OV_QSTR_NameError), OV_ROM_PTR(&ov_type_NameError)},
    {OV_ROM_QSTR(OV_QSTR_NotImplementedError), OV_ROM_PTR(&ov_type_NotImplementedError)},
    {OV_ROM_QSTR(OV_QSTR_OSError), OV_ROM_PTR(&ov_type_OSError)},
    {OV_ROM_QSTR(OV_QSTR_TimeoutError), OV_ROM_PTR(&ov_type_TimeoutError)},
    {OV_ROM_QSTR(OV_QSTR_ConnectionError), OV_ROM_PTR(&ov_type_ConnectionError)},
    {OV_ROM_QSTR(OV_QSTR_BrokenPipeError), OV_ROM_PTR(&ov_type_BrokenPipeError)},
    {OV_ROM_QSTR(OV_QSTR_OverflowError), OV_ROM_PTR(&ov_type_OverflowError)},
    {OV_ROM_QSTR(OV_QSTR_RuntimeError), OV_ROM_PTR(&ov_type_RuntimeError)},
    {OV_ROM_QSTR(OV_QSTR_StopAsyncIteration), OV_ROM_PTR(&ov_type_StopAsyncIteration)},
    {OV_ROM_QSTR(OV_QSTR_StopIteration), OV_ROM_PTR(&ov_type_StopIteration)},
    {OV_ROM_QSTR(OV_QSTR_SyntaxError), OV_ROM_PTR(&ov_type_SyntaxError)},
    {OV_ROM_QSTR(OV_QSTR_SystemExit), OV_ROM_PTR(&ov_type_SystemExit)},
    {OV_ROM_QSTR(OV_QSTR_TypeError), OV_ROM_PTR(&ov_type_TypeError)},
    {OV_ROM_QSTR(OV_QSTR_UnicodeError), OV_ROM_PTR(&ov_type_UnicodeError)},
    {OV_ROM_QSTR(OV_QSTR_ValueError), OV_ROM_PTR(&ov_type_ValueError)},
    {OV_ROM_QSTR(OV_QSTR_ZeroDivisionError), OV_ROM_PTR(&ov_type_ZeroDivisionError)},
    {OV_ROM_QSTR(OV_QSTR_Warning), OV_ROM_PTR(&ov_type_Warning)},
    {OV_ROM_QSTR(OV_QSTR_FutureWarning), OV_ROM_PTR(&ov_type_FutureWarning)},
};
// Wraps the table as a dictionary whose map has all three flags set, so an attempt to add or
// remove through a lookup raises TypeError.
OV_DEFINE_CONST_DICT(ov_module_builtins_globals, ov_module_builtins_globals_table);

// The cast drops const only to fit the field type; the fixed flag in the map is what keeps writers
// out.
const ov_obj_module_t ov_module_builtins = {{&ov_type_module}, (ov_obj_dict_t *)&ov_module_builtins_globals};
OV_REGISTER_MODULE(OV_QSTR_builtins, ov_module_builtins);

ov_obj_t ov_builtins_lookup(qstr q) {
    ov_map_elem_t *elem = ov_map_lookup((ov_map_t *)&ov_module_builtins_globals.map, ov_obj_new_qstr(q), OV_MAP_LOOKUP);
    return elem == nullptr ? OV_NO_OBJECT : elem->value;
}
