// The core of str and bytes: the object layout, construction that prefers
// interned copies, data access for both forms, hashing and equality.
// Methods and formatting live with the string operations.
#include "py/objstr.h"

#include "py/misc.h"
#include "py/print.h"
#include "py/qstr.h"

const ov_obj_str_t ov_const_empty_bytes_obj = {{&ov_type_bytes}, 0, 0, (const uint8_t *)""};

const uint8_t *ov_obj_str_get_data(ov_obj_t self, size_t *len) {
    if (ov_obj_is_qstr(self)) {
        return qstr_data(ov_obj_qstr_value(self), len);
    }
    auto *s = (const ov_obj_str_t *)self;
    *len = s->len;
    return s->data;
}

size_t ov_obj_str_get_hash(ov_obj_t self) {
    if (ov_obj_is_qstr(self)) {
        return qstr_hash(ov_obj_qstr_value(self));
    }
    auto *s = (ov_obj_str_t *)self;
    if (s->hash == 0) {
        s->hash = qstr_compute_hash(s->data, s->len);
    }
    return s->hash;
}

bool ov_obj_str_equal(ov_obj_t a, ov_obj_t b) {
    if (ov_obj_is_qstr(a) && ov_obj_is_qstr(b)) {
        return a == b;  // each text is interned once
    }
    size_t la, lb;
    const uint8_t *da = ov_obj_str_get_data(a, &la);
    const uint8_t *db = ov_obj_str_get_data(b, &lb);
    return la == lb && ov_obj_str_get_hash(a) == ov_obj_str_get_hash(b) && memcmp(da, db, la) == 0;
}

static ov_obj_t str_new_owned(const ov_obj_type_t *type, const uint8_t *data, size_t len) {
    auto *o = (ov_obj_str_t *)m_malloc(sizeof(ov_obj_str_t));
    uint8_t *buf = (uint8_t *)m_malloc_without_collect(len + 1);
    memcpy(buf, data, len);
    buf[len] = 0;
    o->base.type = type;
    o->len = len;
    o->data = buf;
    o->hash = qstr_compute_hash(buf, len);
    return ov_obj_from_ptr(o);
}

ov_obj_t ov_obj_new_str(const char *data, size_t len) {
    qstr q = qstr_find_strn(data, len);
    if (q != OV_QSTRnull) {
        return ov_obj_new_qstr(q);
    }
    return str_new_owned(&ov_type_str, (const uint8_t *)data, len);
}

ov_obj_t ov_obj_new_bytes(const uint8_t *data, size_t len) {
    if (len == 0) {
        return ov_obj_from_ptr(&ov_const_empty_bytes_obj);
    }
    return str_new_owned(&ov_type_bytes, data, len);
}

static void str_print(const ov_print_t *print, ov_obj_t self, ov_print_kind_t kind) {
    size_t len;
    const uint8_t *data = ov_obj_str_get_data(self, &len);
    bool is_bytes = !ov_obj_is_qstr(self) && ((ov_obj_base_t *)self)->type == &ov_type_bytes;
    if (kind == PRINT_STR && !is_bytes) {
        ov_print_strn(print, (const char *)data, len, 0, ' ', 0);
        return;
    }
    // repr: prefer single quotes unless the text has a single quote and no double quote.
    bool has_single = memchr(data, '\'', len) != nullptr;
    bool has_double = memchr(data, '"', len) != nullptr;
    char quote = (has_single && !has_double) ? '"' : '\'';
    if (is_bytes) {
        ov_print_str(print, "b");
    }
    ov_printf(print, "%c", quote);
    for (size_t i = 0; i < len; ++i) {
        uint8_t c = data[i];
        if (c == quote || c == '\\') {
            ov_printf(print, "\\%c", c);
        } else if (c == '\n') {
            ov_print_str(print, "\\n");
        } else if (c == '\r') {
            ov_print_str(print, "\\r");
        } else if (c == '\t') {
            ov_print_str(print, "\\t");
        } else if (c < 0x20 || c == 0x7F || (is_bytes && c >= 0x80)) {
            ov_printf(print, "\\x%02x", c);
        } else {
            ov_print_strn(print, (const char *)&c, 1, 0, ' ', 0);
        }
    }
    ov_printf(print, "%c", quote);
}

static ov_obj_t str_unary_op(ov_unary_op_t op, ov_obj_t self) {
    size_t len;
    ov_obj_str_get_data(self, &len);
    switch (op) {
        case OV_UNARY_OP_BOOL:
            return ov_obj_new_bool(len != 0);
        case OV_UNARY_OP_HASH:
            return ov_obj_new_small_int((ov_int_t)ov_obj_str_get_hash(self));
        case OV_UNARY_OP_LEN:
            return ov_obj_new_small_int((ov_int_t)len);  // bytes; str length in characters comes with the methods
        default:
            return OV_NO_OBJECT;
    }
}

static ov_obj_t str_binary_op(ov_binary_op_t op, ov_obj_t lhs, ov_obj_t rhs) {
    if ((op == OV_BINARY_OP_EQUAL || op == OV_BINARY_OP_NOT_EQUAL) && ov_obj_is_str_or_bytes(rhs) &&
        ov_obj_get_type(lhs) == ov_obj_get_type(rhs)) {
        return ov_obj_new_bool(ov_obj_str_equal(lhs, rhs) == (op == OV_BINARY_OP_EQUAL));
    }
    return OV_NO_OBJECT;
}

OV_DEFINE_CONST_OBJ_TYPE(ov_type_str, OV_QSTR_str, OV_TYPEBIT_JSON_PRINTABLE, print, str_print, unary_op,
                         str_unary_op, binary_op, str_binary_op);
OV_DEFINE_CONST_OBJ_TYPE(ov_type_bytes, OV_QSTR_bytes, 0, print, str_print, unary_op, str_unary_op, binary_op,
                         str_binary_op);
