// The .ovy writer: header, qstr table (static names by number), object
// table and raw codes depth first, in the layout py/persistentcode.cpp reads.
//
// Invariant: nothing here raises; every constant is either encoded exactly
// (floats: to the same 30-bit value) or reported as an error.
#include "tools/ovy_write.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "py/objcomplex.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/parsenum.h"
#include "py/persistentcode.h"
#include "py/qstr.h"

namespace {

// Writes v in groups of seven bits, most significant group first, with the high bit set on every
// byte but the last. 300 splits into 0x2C and 0x02 and goes out as 82 2C. The do-while makes zero
// come out as one 00 byte, and ten groups are enough for a 64-bit size_t.
void put_uint(std::string *out, size_t v) {
    uint8_t buf[10];
    size_t n = 0;
    do {
        buf[n++] = (uint8_t)(v & 0x7F);
        v >>= 7;
    } while (v != 0);
    while (n > 1) {
        out->push_back((char)(buf[--n] | 0x80));
    }
    out->push_back((char)buf[0]);
}

// The length counts only the text; the terminator added when zero is set is not included in it.
void put_text(std::string *out, uint8_t kind, const std::string &text, bool zero) {
    out->push_back((char)kind);
    put_uint(out, text.size());
    out->append(text);
    if (zero) {
        out->push_back(0);
    }
}

void append_strn(void *data, const char *str, size_t len) { ((std::string *)data)->append(str, len); }

std::string repr_of(ov_obj_t o, ov_print_kind_t kind) {
    std::string s;
    ov_print_t print = {&s, append_strn};
    ov_obj_print_helper(&print, o, kind);
    return s;
}

// Appends a kind byte and then the payload, recursing into tuples. Bytes already appended stay in
// *out when it returns false, so the caller must discard the output.
bool put_obj(std::string *out, ov_obj_t o, std::string *error) {
    if (o == ov_const_none) {
        out->push_back((char)OV_PERSISTENT_OBJ_NONE);
    } else if (o == ov_const_false) {
        out->push_back((char)OV_PERSISTENT_OBJ_FALSE);
    } else if (o == ov_const_true) {
        out->push_back((char)OV_PERSISTENT_OBJ_TRUE);
    } else if (o == ov_const_ellipsis) {
        out->push_back((char)OV_PERSISTENT_OBJ_ELLIPSIS);
    } else if (ov_obj_is_str(o) || ov_obj_is_bytes(o)) {
        size_t len;
        const uint8_t *data = ov_obj_str_get_data(o, &len);
        put_text(out, ov_obj_is_str(o) ? OV_PERSISTENT_OBJ_STR : OV_PERSISTENT_OBJ_BYTES,
                 std::string((const char *)data, len), true);
    } else if (ov_obj_is_small_int(o) || ov_obj_is_type(o, &ov_type_int)) {
        // Integers travel as their printed digits, so small and big ones share one encoding.
        put_text(out, OV_PERSISTENT_OBJ_INT, repr_of(o, PRINT_REPR), false);
    } else if (ov_obj_is_float(o)) {
        put_text(out, OV_PERSISTENT_OBJ_FLOAT, ovy_float_text(ov_obj_float_value(o)), false);
    } else if (ov_obj_is_type(o, &ov_type_complex)) {
        ov_float_t re, im;
        ov_obj_complex_get(o, &re, &im);
        // Only the imaginary part is written, so the real part must be exactly +0.0. The signbit
        // test is needed because -0.0 != 0 is false and the sign would be lost silently.
        if (re != 0 || std::signbit(re)) {
            *error = "a complex constant with a real part cannot be written";
            return false;
        }
        put_text(out, OV_PERSISTENT_OBJ_COMPLEX, ovy_float_text(im) + "j", false);
    } else if (ov_obj_is_type(o, &ov_type_tuple)) {
        size_t n;
        ov_obj_t *items;
        ov_obj_tuple_get(o, &n, &items);
        out->push_back((char)OV_PERSISTENT_OBJ_TUPLE);
        put_uint(out, n);
        for (size_t i = 0; i < n; ++i) {
            if (!put_obj(out, items[i], error)) {
                return false;
            }
        }
    } else {
        *error = "a constant of type " + repr_of(ov_obj_from_ptr(ov_obj_get_type(o)), PRINT_STR) + " cannot be written";
        return false;
    }
    return true;
}

// The low three bits of the first number hold the kind and the children flag, and the block's
// length sits above them. The child count is written only when the flag is set; children follow
// depth first.
void put_raw_code(std::string *out, const ov_raw_code_t *rc) {
    size_t k = (rc->fun_data_len << 3) | OV_PERSISTENT_RC_KIND_BYTECODE |
               (rc->n_children > 0 ? OV_PERSISTENT_RC_HAS_CHILDREN : 0);
    put_uint(out, k);
    out->append((const char *)rc->fun_data, rc->fun_data_len);
    if (rc->n_children > 0) {
        put_uint(out, rc->n_children);
        for (size_t i = 0; i < rc->n_children; ++i) {
            put_raw_code(out, rc->children[i]);
        }
    }
}

} // namespace

std::string ovy_float_text(ov_float_t f) {
    if (std::isnan(f)) {
        return "nan";
    }
    if (std::isinf(f)) {
        return f < 0 ? "-inf" : "inf";
    }
    // Candidates are compared as float objects, so digits beyond what the object keeps are not
    // demanded. For 0.25, one digit gives "0.2", which fails, and two give "0.25", which ends the
    // loop.
    ov_obj_t want = ov_obj_new_float(f);
    char buf[40];
    for (int prec = 1; prec <= 17; ++prec) {
        snprintf(buf, sizeof(buf), "%.*g", prec, (double)f);
        ov_float_t back;
        if (ov_parse_num_float(buf, strlen(buf), &back) && ov_obj_new_float(back) == want) {
            break;
        }
    }
    return buf;
}

// Both table sizes precede the entries, and table order is kept because entries are identified by
// position.
bool ovy_write_module(const ov_module_context_t *context, const ov_raw_code_t *rc, std::string *out,
                      std::string *error) {
    const ov_module_constants_t *k = &context->constants;
    out->push_back((char)OV_PERSISTENT_MAGIC);
    out->push_back((char)OV_PERSISTENT_VERSION);
    out->push_back(0);  // no native architecture, sub-version 0
    out->push_back(31); // bits in a small int
    put_uint(out, k->n_qstr);
    put_uint(out, k->n_obj);
    for (size_t i = 0; i < k->n_qstr; ++i) {
        qstr q = k->qstr_table[i];
        // The low bit tells the two forms apart: static number 5 is written as 11, while a
        // three-byte text is written as 6, its bytes and a zero byte.
        if (q < OV_QSTR_STATIC_COUNT) {
            put_uint(out, (q << 1) | 1);
        } else {
            size_t len;
            const uint8_t *data = qstr_data(q, &len);
            put_uint(out, len << 1);
            out->append((const char *)data, len);
            out->push_back(0);
        }
    }
    for (size_t i = 0; i < k->n_obj; ++i) {
        // The first constant that fails stops the writing with *out incomplete; write_main then
        // returns before opening the output file.
        if (!put_obj(out, k->obj_table[i], error)) {
            return false;
        }
    }
    put_raw_code(out, rc);
    return true;
}
