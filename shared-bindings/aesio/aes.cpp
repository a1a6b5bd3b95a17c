// aesio.AES, the Python-facing type: the key, IV and mode checks, and the
// per-call length rules of encrypt_into and decrypt_into.
//
// Invariant: a buffer reaches the portable layer only when its length suits
// the mode (ECB 16, CBC a multiple of 16, CTR any).
#include "shared-bindings/aesio/aes.h"

#include <cstring>

#include "py/argcheck.h"
#include "py/map.h"
#include "py/objfun.h"
#include "py/objmalloc.h"
#include "py/objtype.h"
#include "py/qstr.h"
#include "py/runtime.h"

// Turns Python calls on an AES object into checked calls on the portable layer. The constructor
// and rekey pass their arguments through key_arg, iv_arg and mode_arg, so a bad key, IV or mode
// raises before any object is made or changed. Encryption and decryption share prepare, which
// applies the length rule of the object's current mode, copies the source to the destination and
// hands back the destination for an in-place transform. The mode is read afresh on each call, so
// assigning the `mode` property changes which lengths the next call accepts.
static aesio_aes_obj_t *as_aes(ov_obj_t o) { return (aesio_aes_obj_t *)ov_obj_to_ptr(o); }

// Returns a pointer into the caller's own buffer, not a copy, and the key length in bytes through
// len. The pointer is meant for immediate use by the construct or rekey call that follows.
static const uint8_t *key_arg(ov_obj_t key, size_t *len) {
    ov_buffer_info_t buf;
    ov_get_buffer(key, &buf, OV_BUF_WANT_READ | OV_BUF_RAISE_IF_ABSENT);
    // Lengths are in bytes: 16, 24 and 32 stand for AES-128, AES-192 and AES-256. An empty key
    // fails here too.
    if (buf.len != 16 && buf.len != 24 && buf.len != 32) {
        ov_raise_ValueError("Key must be 16, 24, or 32 bytes long");
    }
    *len = buf.len;
    return (const uint8_t *)buf.buf;
}

// An IV that is no readable buffer (None included) means the zero block.
static const uint8_t *iv_arg(ov_obj_t iv) {
    ov_buffer_info_t buf;
    // Without OV_BUF_RAISE_IF_ABSENT a failed lookup comes back as false instead of raising, which
    // lets this case turn into a null pointer for the portable layer.
    if (iv == ov_const_none || !ov_get_buffer(iv, &buf, OV_BUF_WANT_READ)) {
        return nullptr;
    }
    // Once a buffer is given, its length must be exactly one block; a shorter or longer IV raises
    // and is neither padded nor cut.
    ov_arg_validate_length(buf.len, AES_BLOCK_SIZE, OV_QSTR_IV);
    return (const uint8_t *)buf.buf;
}

// Shared by the constructor and the `mode` setter, so both accept the same three modes. The
// comparison is made on the full-width integer, before the cast: a large number cannot wrap round
// to a valid mode.
static uint8_t mode_arg(ov_int_t mode) {
    if (mode != AES_MODE_ECB && mode != AES_MODE_CBC && mode != AES_MODE_CTR) {
        ov_raise_NotImplementedError("Requested AES mode is unsupported");
    }
    return (uint8_t)mode;
}

static ov_obj_t aesio_aes_make_new(const ov_obj_type_t *type, size_t n_args, size_t n_kw, const ov_obj_t *all_args) {
    // These indexes must follow the order of the rows in allowed, since args is filled by
    // position.
    enum { ARG_key, ARG_mode, ARG_IV, ARG_counter, ARG_segment_size };
    static const ov_arg_t allowed[] = {
        {OV_QSTR_key, OV_ARG_OBJ | OV_ARG_REQUIRED, {.u_rom_obj = OV_ROM_NONE}},
        {OV_QSTR_mode, OV_ARG_INT, {.u_int = AES_MODE_ECB}},
        {OV_QSTR_IV, OV_ARG_OBJ, {.u_rom_obj = OV_ROM_NONE}},
        {OV_QSTR_counter, OV_ARG_OBJ, {.u_rom_obj = OV_ROM_NONE}},
        {OV_QSTR_segment_size, OV_ARG_INT, {.u_int = 8}},
    };
    ov_arg_val_t args[OV_ARRAY_SIZE(allowed)];
    ov_arg_parse_all_kw_array(n_args, n_kw, all_args, OV_ARRAY_SIZE(allowed), allowed, args);
    size_t key_len;
    const uint8_t *key = key_arg(args[ARG_key].u_obj, &key_len);
    uint8_t mode = mode_arg(args[ARG_mode].u_int);
    const uint8_t *iv = iv_arg(args[ARG_IV].u_obj);
    // Allocation waits until the key, mode and IV have passed, so a rejected argument leaves no
    // half-built object behind.
    aesio_aes_obj_t *self = ov_obj_malloc(aesio_aes_obj_t, &aesio_aes_type);
    // The counter object is stored as given, with no check on its type. segment_size is parsed
    // too, but its value is not read here.
    self->counter = args[ARG_counter].u_obj;
    common_hal_aesio_aes_construct(self, key, key_len, iv, mode);
    return ov_obj_from_ptr(self);
}

// Replaces key and IV on an existing object and passes no mode on. Leaving out the IV is the same
// as passing None: iv_arg then yields a null pointer.
static ov_obj_t aesio_aes_rekey(size_t n_args, const ov_obj_t *pos_args, ov_map_t *kw_args) {
    enum { ARG_self, ARG_key, ARG_IV };
    static const ov_arg_t allowed[] = {
        {OV_QSTR_self, OV_ARG_OBJ | OV_ARG_REQUIRED, {.u_rom_obj = OV_ROM_NONE}},
        {OV_QSTR_key, OV_ARG_OBJ | OV_ARG_REQUIRED, {.u_rom_obj = OV_ROM_NONE}},
        {OV_QSTR_IV, OV_ARG_OBJ, {.u_rom_obj = OV_ROM_NONE}},
    };
    ov_arg_val_t args[OV_ARRAY_SIZE(allowed)];
    // Here self is the first row of allowed, so the whole argument list is parsed without skipping
    // an entry, and ARG_self is 0.
    ov_arg_parse_all(n_args, pos_args, kw_args, OV_ARRAY_SIZE(allowed), allowed, args);
    size_t key_len;
    const uint8_t *key = key_arg(args[ARG_key].u_obj, &key_len);
    const uint8_t *iv = iv_arg(args[ARG_IV].u_obj);
    common_hal_aesio_aes_rekey(as_aes(args[ARG_self].u_obj), key, key_len, iv);
    return ov_const_none;
}
static OV_DEFINE_CONST_FUN_OBJ_KW(aesio_aes_rekey_obj, 2, aesio_aes_rekey);

// src is copied into dest, then dest is transformed in place: the two may
// be the same buffer or overlap.
static uint8_t *prepare(aesio_aes_obj_t *self, ov_obj_t src, ov_obj_t dest, size_t *len) {
    ov_buffer_info_t in, out;
    ov_get_buffer(src, &in, OV_BUF_WANT_READ | OV_BUF_RAISE_IF_ABSENT);
    ov_get_buffer(dest, &out, OV_BUF_WANT_WRITE | OV_BUF_RAISE_IF_ABSENT);
    // All length checks come before the copy, so a call that raises here leaves the destination as
    // it was.
    if (in.len != out.len) {
        ov_raise_ValueError("Source and destination buffers must be the same length");
    }
    // ECB takes exactly one block per call: 32 bytes are refused although they are two whole
    // blocks, and so are 0 bytes.
    if (self->mode == AES_MODE_ECB && in.len != AES_BLOCK_SIZE) {
        ov_raise_ValueError("ECB only operates on 16 bytes at a time");
    }
    // 32 bytes pass; 20 bytes leave a remainder of 4 and raise. An empty buffer passes, as 0 % 16
    // is 0. CTR meets neither check, so any length goes through.
    if (self->mode == AES_MODE_CBC && in.len % AES_BLOCK_SIZE != 0) {
        ov_raise_ValueError("CBC blocks must be multiples of 16 bytes");
    }
    // memmove, not memcpy, because overlapping ranges are allowed; memcpy is undefined for them.
    memmove(out.buf, in.buf, in.len);
    *len = in.len;
    return (uint8_t *)out.buf;
}

// The result lands in dest and the call returns None. The source keeps its contents unless it
// shares memory with dest.
static ov_obj_t aesio_aes_encrypt_into(ov_obj_t self_in, ov_obj_t src, ov_obj_t dest) {
    aesio_aes_obj_t *self = as_aes(self_in);
    size_t len;
    uint8_t *buf = prepare(self, src, dest, &len);
    common_hal_aesio_aes_encrypt(self, buf, len);
    return ov_const_none;
}
static OV_DEFINE_CONST_FUN_OBJ_3(aesio_aes_encrypt_into_obj, aesio_aes_encrypt_into);

static ov_obj_t aesio_aes_decrypt_into(ov_obj_t self_in, ov_obj_t src, ov_obj_t dest) {
    aesio_aes_obj_t *self = as_aes(self_in);
    size_t len;
    uint8_t *buf = prepare(self, src, dest, &len);
    common_hal_aesio_aes_decrypt(self, buf, len);
    return ov_const_none;
}
static OV_DEFINE_CONST_FUN_OBJ_3(aesio_aes_decrypt_into_obj, aesio_aes_decrypt_into);

static ov_obj_t aesio_aes_get_mode(ov_obj_t self_in) { return ov_obj_new_small_int(as_aes(self_in)->mode); }
static OV_DEFINE_CONST_FUN_OBJ_1(aesio_aes_get_mode_obj, aesio_aes_get_mode);

// The value goes through mode_arg before it is stored, so an unsupported number raises and the old
// mode stays. Key and IV are not touched here.
static ov_obj_t aesio_aes_set_mode(ov_obj_t self_in, ov_obj_t mode) {
    as_aes(self_in)->mode = mode_arg(ov_obj_get_int(mode));
    return ov_const_none;
}
static OV_DEFINE_CONST_FUN_OBJ_2(aesio_aes_set_mode_obj, aesio_aes_set_mode);
// The slots are getter, setter and deleter; None in the last means that the attribute cannot be
// deleted.
static const ov_obj_property_t aesio_aes_mode_obj = {
    {&ov_type_property}, {OV_ROM_PTR(&aesio_aes_get_mode_obj), OV_ROM_PTR(&aesio_aes_set_mode_obj), OV_ROM_NONE}};

static const ov_rom_map_elem_t aesio_aes_locals_table[] = {
    {OV_ROM_QSTR(OV_QSTR_encrypt_into), OV_ROM_PTR(&aesio_aes_encrypt_into_obj)},
    {OV_ROM_QSTR(OV_QSTR_decrypt_into), OV_ROM_PTR(&aesio_aes_decrypt_into_obj)},
    {OV_ROM_QSTR(OV_QSTR_rekey), OV_ROM_PTR(&aesio_aes_rekey_obj)},
    {OV_ROM_QSTR(OV_QSTR_mode), OV_ROM_PTR(&aesio_aes_mode_obj)},
};
static OV_DEFINE_CONST_DICT(aesio_aes_locals_dict, aesio_aes_locals_table);

OV_DEFINE_CONST_OBJ_TYPE(aesio_aes_type, OV_QSTR_AES, OV_TYPEBIT_HAS_DESCRIPTORS, make_new, aesio_aes_make_new,
                         locals_dict, (ov_obj_dict_t *)&aesio_aes_locals_dict);
