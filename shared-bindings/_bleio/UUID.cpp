// _bleio.UUID: construction from an int, a written 128-bit string or a
// 16-byte buffer; comparison, hashing, packing and the buffer view.
//
// Equal UUIDs hash alike: a 128-bit UUID on the base UUID equals the 16-bit
// UUID of its value, so both hash as that value.
#include "shared-module/_bleio/UUID.h"

#include <cstring>

#include "py/qstr.h"
#include "py/argcheck.h"
#include "py/map.h"
#include "py/objfun.h"
#include "py/objmalloc.h"
#include "py/objstr.h"
#include "py/objtype.h"
#include "py/print.h"
#include "py/runtime.h"

// Builds UUID objects from three kinds of value and lets scripts compare, hash, print and pack
// them. The 16 bytes are stored lowest first, the reverse of the written form, with the 16-bit
// value in bytes 12 and 13. The constructor brings its input into that order, and printing turns
// it round again. Hashing and comparison both read the stored bytes and must be changed together,
// or equal UUIDs could hash differently. This helper returns -1 for a character that is not a hex
// digit, which the string parser uses to pass over dashes.
static int hex_digit(uint8_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

static ov_obj_t bleio_uuid_make_new(const ov_obj_type_t *type, size_t n_args, size_t n_kw, const ov_obj_t *args) {
    // Exactly one positional argument is accepted, and no keywords.
    ov_arg_check_num(n_args, n_kw, 1, 1, false);
    auto *self = ov_obj_malloc(bleio_uuid_obj_t, &bleio_uuid_type);
    ov_obj_t value = args[0];
    ov_int_t v;
    uint8_t bytes[16];
    if (ov_obj_is_small_int(value) || ov_obj_is_type(value, &ov_type_int)) {
        v = ov_obj_get_int(value);
        ov_arg_validate_int_range(v, 0, 0xFFFF, OV_QSTR_value);
        // A null byte pointer selects the 16-bit form; the string and buffer branches pass 16
        // bytes and a value of 0 instead.
        common_hal_bleio_uuid_construct(self, (uint32_t)v, nullptr);
    } else if (ov_obj_is_str(value)) {
        size_t len;
        const uint8_t *s = ov_obj_str_get_data(value, &len);
        size_t digits = 0;
        // The length is tested first, so the dash positions are read only in a string of 36
        // characters.
        bool ok = len == 36 && s[8] == '-' && s[13] == '-' && s[18] == '-' && s[23] == '-';
        for (size_t i = 0; ok && i < len; i++) {
            int d = hex_digit(s[i]);
            // Any non-digit is skipped, not just a dash. The four required dashes leave 32 places,
            // so a stray letter such as 'g' brings the count down to 31 and the check after the
            // loop refuses the string.
            if (d < 0) continue;
            if (digits >= 32) {
                ok = false;
                break;
            }
            // In 0000180f-0000-1000-8000-00805f9b34fb, pair 2 is 18 and goes to byte 13, and pair
            // 3 is 0f and goes to byte 12.
            size_t k = digits / 2; // pair k from the left is stored byte 15 - k
            // The first digit of a pair assigns the whole byte, which also clears its
            // uninitialised contents; the second is ORed in. For 18 that is 0x10, then 0x10 | 0x08
            // = 0x18.
            if (digits % 2 == 0) {
                bytes[15 - k] = (uint8_t)(d << 4);
            } else {
                bytes[15 - k] |= (uint8_t)d;
            }
            digits++;
        }
        if (!ok || digits != 32) {
            ov_raise_ValueError("UUID string not 'xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx'");
        }
        common_hal_bleio_uuid_construct(self, 0, bytes);
    } else {
        ov_buffer_info_t info;
        // Without the raise flag a failed request returns false, so the error can name all three
        // accepted kinds of value.
        if (!ov_get_buffer(value, &info, OV_BUF_WANT_READ)) {
            ov_raise_ValueError("UUID value is not str, int or byte buffer");
        }
        ov_arg_validate_length(info.len, 16, OV_QSTR_value);
        // A buffer is already taken to be in stored order, so it is copied without reversal: its
        // first byte corresponds to the last pair of the written string.
        memcpy(bytes, info.buf, 16);
        common_hal_bleio_uuid_construct(self, 0, bytes);
    }
    (void)type;
    return ov_obj_from_ptr(self);
}

// Makes a read-only property from the getter whose name ends in the given word, so each use has to
// come after that getter.
#define UUID_PROPERTY(name)                                                               \
    static OV_DEFINE_CONST_FUN_OBJ_1(bleio_uuid_get_##name##_obj, bleio_uuid_get_##name); \
    static const ov_obj_property_t bleio_uuid_##name##_obj = {                            \
        {&ov_type_property}, {OV_ROM_PTR(&bleio_uuid_get_##name##_obj), OV_ROM_NONE, OV_ROM_NONE}}

static ov_obj_t bleio_uuid_get_uuid16(ov_obj_t self) {
    return ov_obj_new_small_int(common_hal_bleio_uuid_get_uuid16((bleio_uuid_obj_t *)self));
}
UUID_PROPERTY(uuid16);

static ov_obj_t bleio_uuid_get_uuid128(ov_obj_t self_in) {
    auto *self = (bleio_uuid_obj_t *)self_in;
    // A 16-bit UUID raises AttributeError, so to Python's hasattr the attribute looks absent. The
    // uuid16 getter makes no such size check.
    if (common_hal_bleio_uuid_get_size(self) != 128) {
        ov_raise_AttributeError("not a 128-bit UUID");
    }
    uint8_t out[16];
    common_hal_bleio_uuid_get_uuid128(self, out);
    return ov_obj_new_bytes(out, 16);
}
UUID_PROPERTY(uuid128);

static ov_obj_t bleio_uuid_get_size(ov_obj_t self) {
    return ov_obj_new_small_int(common_hal_bleio_uuid_get_size((bleio_uuid_obj_t *)self));
}
UUID_PROPERTY(size);

static ov_obj_t bleio_uuid_pack_into(size_t n_args, const ov_obj_t *pos_args, ov_map_t *kw_args) {
    enum { ARG_buffer, ARG_offset };
    static const ov_arg_t allowed[] = {
        {OV_QSTR_buffer, OV_ARG_OBJ | OV_ARG_REQUIRED, {.u_rom_obj = OV_ROM_NONE}},
        {OV_QSTR_offset, OV_ARG_INT | OV_ARG_KW_ONLY, {.u_int = 0}},
    };
    auto *self = (bleio_uuid_obj_t *)pos_args[0];
    ov_arg_val_t args[OV_ARRAY_SIZE(allowed)];
    ov_arg_parse_all(n_args - 1, pos_args + 1, kw_args, OV_ARRAY_SIZE(allowed), allowed, args);
    // Packing writes into the buffer, so it must be one that may be written.
    ov_buffer_info_t info;
    ov_get_buffer(args[ARG_buffer].u_obj, &info, OV_BUF_WANT_WRITE | OV_BUF_RAISE_IF_ABSENT);
    // An offset equal to the buffer length passes this check, but leaves no room and fails the
    // next one. Keeping the offset within the length also stops the subtraction below from
    // wrapping.
    ov_int_t offset = ov_arg_validate_int_range(args[ARG_offset].u_int, 0, (ov_int_t)info.len, OV_QSTR_offset);
    // This is 2 bytes for a 16-bit UUID and 16 for a 128-bit one. In a 20-byte buffer a 128-bit
    // UUID fits at offset 4, but at offset 5 only 15 bytes are left.
    size_t need = common_hal_bleio_uuid_get_size(self) / 8;
    ov_arg_validate_length_min(info.len - (size_t)offset, need, OV_QSTR_buffer);
    common_hal_bleio_uuid_pack_into(self, (uint8_t *)info.buf + offset);
    return ov_const_none;
}
static OV_DEFINE_CONST_FUN_OBJ_KW(bleio_uuid_pack_into_obj, 1, bleio_uuid_pack_into);

static ov_obj_t bleio_uuid_unary_op(ov_unary_op_t op, ov_obj_t self_in) {
    auto *self = (bleio_uuid_obj_t *)self_in;
    if (op != OV_UNARY_OP_HASH) {
        return OV_NO_OBJECT;
    }
    if (self->size == 16 || bleio_uuid_on_base(self->uuid128)) {
        // Byte 12 is the low half: 0x0f and 0x18 give 0x0f | 0x1800 = 0x180f.
        return ov_obj_new_small_int(self->uuid128[12] | (self->uuid128[13] << 8));
    }
    ov_int_t h = 0;
    // Adds the eight 16-bit words of the UUID. The sum is at most 8 * 65535 = 524280, so it stays
    // a small int.
    for (int i = 0; i < 16; i += 2) {
        h += self->uuid128[i] | (self->uuid128[i + 1] << 8);
    }
    return ov_obj_new_small_int(h);
}

static ov_obj_t bleio_uuid_binary_op(ov_binary_op_t op, ov_obj_t lhs, ov_obj_t rhs) {
    if (op != OV_BINARY_OP_EQUAL) {
        return OV_NO_OBJECT;
    }
    // A value of another type compares as unequal; a plain int never equals a UUID, even with the
    // same number.
    if (!ov_obj_is_type(rhs, &bleio_uuid_type)) {
        return ov_const_false;
    }
    auto *a = (bleio_uuid_obj_t *)lhs;
    auto *b = (bleio_uuid_obj_t *)rhs;
    if (a->size == 16 && b->size == 16) {
        return ov_obj_new_bool(common_hal_bleio_uuid_get_uuid16(a) == common_hal_bleio_uuid_get_uuid16(b));
    }
    // Reached when at least one side is 128-bit. It relies on a 16-bit UUID also keeping all 16
    // stored bytes, so that it can equal its 128-bit spelling.
    return ov_obj_new_bool(memcmp(a->uuid128, b->uuid128, 16) == 0);
}

static void bleio_uuid_print(const ov_print_t *print, ov_obj_t self_in, ov_print_kind_t) {
    auto *self = (bleio_uuid_obj_t *)self_in;
    if (self->size == 16) {
        ov_printf(print, "UUID(0x%04x)", (unsigned)common_hal_bleio_uuid_get_uuid16(self));
        return;
    }
    const uint8_t *u = self->uuid128;
    // The bytes run from 15 down to 0 to restore the written order, giving text the constructor
    // accepts.
    ov_printf(print, "UUID('%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x')", u[15], u[14],
              u[13], u[12], u[11], u[10], u[9], u[8], u[7], u[6], u[5], u[4], u[3], u[2], u[1], u[0]);
}

// The packed form: the two value bytes of a 16-bit UUID, else all 16.
static int bleio_uuid_get_buffer(ov_obj_t self_in, ov_buffer_info_t *info, ov_uint_t flags) {
    auto *self = (bleio_uuid_obj_t *)self_in;
    // A nonzero return refuses the request. Writable access would let a script change a UUID in
    // place, and with it the hash under which a dict has filed it.
    if (flags & OV_BUF_WANT_WRITE) {
        return 1;
    }
    // The view points into the object itself, not at a copy. For 0x180f it shows the two bytes 0f
    // 18, low byte first.
    info->buf = self->size == 16 ? self->uuid128 + 12 : self->uuid128;
    info->len = self->size / 8;
    info->typecode = 'B';
    return 0;
}

static const ov_rom_map_elem_t bleio_uuid_locals_table[] = {
    {OV_ROM_QSTR(OV_QSTR_uuid16), OV_ROM_PTR(&bleio_uuid_uuid16_obj)},
    {OV_ROM_QSTR(OV_QSTR_uuid128), OV_ROM_PTR(&bleio_uuid_uuid128_obj)},
    {OV_ROM_QSTR(OV_QSTR_size), OV_ROM_PTR(&bleio_uuid_size_obj)},
    {OV_ROM_QSTR(OV_QSTR_pack_into), OV_ROM_PTR(&bleio_uuid_pack_into_obj)},
};
static OV_DEFINE_CONST_DICT(bleio_uuid_locals_dict, bleio_uuid_locals_table);

// The descriptor flag lets the property objects in the table run their getters on attribute
// access.
OV_DEFINE_CONST_OBJ_TYPE(bleio_uuid_type, OV_QSTR_UUID, OV_TYPEBIT_HAS_DESCRIPTORS, make_new, bleio_uuid_make_new,
                         print, bleio_uuid_print, unary_op, bleio_uuid_unary_op, binary_op, bleio_uuid_binary_op,
                         buffer, bleio_uuid_get_buffer, locals_dict, (ov_obj_dict_t *)&bleio_uuid_locals_dict);
