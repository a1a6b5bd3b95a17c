// _bleio.Address: construction from a 6-byte buffer and a type, equality,
// hashing and the "<Address ...>" form (most significant byte first).
#include "shared-module/_bleio/Address.h"

#include "py/qstr.h"
#include "py/argcheck.h"
#include "py/map.h"
#include "py/objfun.h"
#include "py/objstr.h"
#include "py/objtype.h"
#include "py/print.h"
#include "py/runtime.h"

// Builds an immutable-looking value object from two checked parts, six raw bytes and a type
// number, and reads those parts back for Python. Construction validates both before
// bleio_address_new makes the object; the accessors, comparison, hash and printer then work from
// it without checking again. Equality and hashing use the same two fields, bytes and type, and
// must change together, or equal addresses could land in different dictionary slots.
static ov_obj_t bleio_address_make_new(const ov_obj_type_t *, size_t n_args, size_t n_kw, const ov_obj_t *all_args) {
    enum { ARG_address, ARG_address_type };
    static const ov_arg_t allowed[] = {
        {OV_QSTR_address, OV_ARG_OBJ | OV_ARG_REQUIRED, {.u_rom_obj = OV_ROM_NONE}},
        {OV_QSTR_address_type, OV_ARG_INT, {.u_int = BLEIO_ADDRESS_TYPE_PUBLIC}},
    };
    ov_arg_val_t args[OV_ARRAY_SIZE(allowed)];
    ov_arg_parse_all_kw_array(n_args, n_kw, all_args, OV_ARRAY_SIZE(allowed), allowed, args);
    ov_buffer_info_t info;
    ov_get_buffer(args[ARG_address].u_obj, &info, OV_BUF_WANT_READ | OV_BUF_RAISE_IF_ABSENT);
    // bleio_address_new receives a pointer without a length, so this is the place where a shorter
    // or longer buffer is stopped.
    ov_arg_validate_length(info.len, 6, OV_QSTR_address);
    // The range is checked on the full integer, before the cast to uint8_t; otherwise 256 would
    // wrap to 0 and slip through as a different type. The two bounds must remain the lowest and
    // highest of the type constants.
    ov_int_t type = ov_arg_validate_int_range(args[ARG_address_type].u_int, BLEIO_ADDRESS_TYPE_PUBLIC,
                                              BLEIO_ADDRESS_TYPE_RANDOM_PRIVATE_NON_RESOLVABLE, OV_QSTR_address_type);
    return bleio_address_new((const uint8_t *)info.buf, (uint8_t)type);
}

static ov_obj_t bleio_address_get_address_bytes(ov_obj_t self) {
    return common_hal_bleio_address_get_address_bytes((bleio_address_obj_t *)self);
}
static OV_DEFINE_CONST_FUN_OBJ_1(bleio_address_get_address_bytes_obj, bleio_address_get_address_bytes);
static const ov_obj_property_t bleio_address_address_bytes_obj = {
    {&ov_type_property}, {OV_ROM_PTR(&bleio_address_get_address_bytes_obj), OV_ROM_NONE, OV_ROM_NONE}};

static ov_obj_t bleio_address_get_type(ov_obj_t self) {
    return ov_obj_new_small_int(common_hal_bleio_address_get_type((bleio_address_obj_t *)self));
}
static OV_DEFINE_CONST_FUN_OBJ_1(bleio_address_get_type_obj, bleio_address_get_type);
static const ov_obj_property_t bleio_address_type_obj = {
    {&ov_type_property}, {OV_ROM_PTR(&bleio_address_get_type_obj), OV_ROM_NONE, OV_ROM_NONE}};

static ov_obj_t bleio_address_binary_op(ov_binary_op_t op, ov_obj_t lhs, ov_obj_t rhs) {
    // Equality is the only operator handled; OV_NO_OBJECT reports any other as unsupported.
    if (op != OV_BINARY_OP_EQUAL) {
        return OV_NO_OBJECT;
    }
    // Comparing with a different kind of object gives False instead of an error, and it must be
    // settled before rhs is cast below.
    if (!ov_obj_is_type(rhs, &bleio_address_type)) {
        return ov_const_false;
    }
    auto *a = (bleio_address_obj_t *)lhs;
    auto *b = (bleio_address_obj_t *)rhs;
    // The type is part of the identity: the same six bytes as PUBLIC and as RANDOM_STATIC are two
    // different addresses.
    return ov_obj_new_bool(a->type == b->type && ov_obj_equal(a->bytes, b->bytes));
}

static ov_obj_t bleio_address_unary_op(ov_unary_op_t op, ov_obj_t self_in) {
    if (op != OV_UNARY_OP_HASH) {
        return OV_NO_OBJECT;
    }
    auto *self = (bleio_address_obj_t *)self_in;
    ov_int_t h = ov_obj_get_int(ov_obj_hash(self->bytes));
    // Mixing in the type separates addresses that share their bytes: a bytes hash of 0x1234 with
    // type 1 gives 0x1235. Equal addresses still get equal hashes.
    return ov_obj_new_int(h ^ self->type);
}

static void bleio_address_print(const ov_print_t *print, ov_obj_t self_in, ov_print_kind_t) {
    auto *self = (bleio_address_obj_t *)self_in;
    size_t len;
    const uint8_t *b = ov_obj_str_get_data(self->bytes, &len);
    // The bytes are stored least significant first, so they are printed from index 5 down: 01 02
    // 03 04 05 06 shows as 06:05:04:03:02:01. Indexing up to 5 relies on the length of 6 enforced
    // at construction.
    ov_printf(print, "<Address %02x:%02x:%02x:%02x:%02x:%02x>", b[5], b[4], b[3], b[2], b[1], b[0]);
}

// The type constants live on the class itself, so a program can compare address.type with
// Address.PUBLIC and the others.
static const ov_rom_map_elem_t bleio_address_locals_table[] = {
    {OV_ROM_QSTR(OV_QSTR_address_bytes), OV_ROM_PTR(&bleio_address_address_bytes_obj)},
    {OV_ROM_QSTR(OV_QSTR_type), OV_ROM_PTR(&bleio_address_type_obj)},
    {OV_ROM_QSTR(OV_QSTR_PUBLIC), OV_ROM_INT(BLEIO_ADDRESS_TYPE_PUBLIC)},
    {OV_ROM_QSTR(OV_QSTR_RANDOM_STATIC), OV_ROM_INT(BLEIO_ADDRESS_TYPE_RANDOM_STATIC)},
    {OV_ROM_QSTR(OV_QSTR_RANDOM_PRIVATE_RESOLVABLE), OV_ROM_INT(BLEIO_ADDRESS_TYPE_RANDOM_PRIVATE_RESOLVABLE)},
    {OV_ROM_QSTR(OV_QSTR_RANDOM_PRIVATE_NON_RESOLVABLE), OV_ROM_INT(BLEIO_ADDRESS_TYPE_RANDOM_PRIVATE_NON_RESOLVABLE)},
};
static OV_DEFINE_CONST_DICT(bleio_address_locals_dict, bleio_address_locals_table);

OV_DEFINE_CONST_OBJ_TYPE(bleio_address_type, OV_QSTR_Address, OV_TYPEBIT_HAS_DESCRIPTORS, make_new,
                         bleio_address_make_new, print, bleio_address_print, unary_op, bleio_address_unary_op,
                         binary_op, bleio_address_binary_op, locals_dict, (ov_obj_dict_t *)&bleio_address_locals_dict);
