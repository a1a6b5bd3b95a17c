// hashlib.Hash, the Python-facing type.  Data arguments are any readable
// buffer; the digest is a new bytes object of digest_size bytes.
#include "shared-bindings/hashlib/Hash.h"

#include "py/map.h"
#include "py/objfun.h"
#include "py/objmalloc.h"
#include "py/objstr.h"
#include "py/objtype.h"
#include "py/qstr.h"
#include "py/runtime.h"

// Gives Python an incremental hash object over the common_hal hash functions. hashlib_hash_new
// allocates and starts one for a given algorithm, update feeds it a buffer, and digest and copy
// read it out or duplicate it. The type has no make_new, so scripts get objects from the module's
// functions or from copy, not by calling Hash.
ov_obj_t hashlib_hash_new(psa_algorithm_t alg) {
    hashlib_hash_obj_t *self = ov_obj_malloc(hashlib_hash_obj_t, &hashlib_hash_type);
    common_hal_hashlib_hash_construct(self, alg);
    return ov_obj_from_ptr(self);
}

static ov_obj_t hashlib_hash_update(ov_obj_t self_in, ov_obj_t data) {
    ov_buffer_info_t buf;
    // An argument that is not a readable buffer raises here, before the running hash has been
    // touched.
    ov_get_buffer(data, &buf, OV_BUF_WANT_READ | OV_BUF_RAISE_IF_ABSENT);
    common_hal_hashlib_hash_update((hashlib_hash_obj_t *)ov_obj_to_ptr(self_in), (const uint8_t *)buf.buf, buf.len);
    return ov_const_none;
}
static OV_DEFINE_CONST_FUN_OBJ_2(hashlib_hash_update_obj, hashlib_hash_update);

static ov_obj_t hashlib_hash_digest(ov_obj_t self_in) {
    auto *self = (hashlib_hash_obj_t *)ov_obj_to_ptr(self_in);
    // Sized for the largest hash PSA supports, so one stack buffer serves whichever algorithm is
    // in use. Only digest_size bytes go into the result: 20 for SHA-1, 32 for SHA-256.
    uint8_t out[PSA_HASH_MAX_SIZE];
    common_hal_hashlib_hash_digest(self, out);
    return ov_obj_new_bytes(out, common_hal_hashlib_hash_get_digest_size(self));
}
static OV_DEFINE_CONST_FUN_OBJ_1(hashlib_hash_digest_obj, hashlib_hash_digest);

static ov_obj_t hashlib_hash_copy(ov_obj_t self_in) {
    // The new object is allocated but not constructed; the common_hal copy has to fill it from
    // self. The destination is the first argument.
    hashlib_hash_obj_t *copy = ov_obj_malloc(hashlib_hash_obj_t, &hashlib_hash_type);
    common_hal_hashlib_hash_copy(copy, (hashlib_hash_obj_t *)ov_obj_to_ptr(self_in));
    return ov_obj_from_ptr(copy);
}
static OV_DEFINE_CONST_FUN_OBJ_1(hashlib_hash_copy_obj, hashlib_hash_copy);

static ov_obj_t hashlib_hash_get_digest_size(ov_obj_t self_in) {
    return ov_obj_new_small_int(
        (ov_int_t)common_hal_hashlib_hash_get_digest_size((hashlib_hash_obj_t *)ov_obj_to_ptr(self_in)));
}
static OV_DEFINE_CONST_FUN_OBJ_1(hashlib_hash_get_digest_size_obj, hashlib_hash_get_digest_size);
// The None entries stand for the setter and deleter, so digest_size can be read but not assigned.
static const ov_obj_property_t hashlib_hash_digest_size_obj = {
    {&ov_type_property}, {OV_ROM_PTR(&hashlib_hash_get_digest_size_obj), OV_ROM_NONE, OV_ROM_NONE}};

static const ov_rom_map_elem_t hashlib_hash_locals_table[] = {
    {OV_ROM_QSTR(OV_QSTR_update), OV_ROM_PTR(&hashlib_hash_update_obj)},
    {OV_ROM_QSTR(OV_QSTR_digest), OV_ROM_PTR(&hashlib_hash_digest_obj)},
    {OV_ROM_QSTR(OV_QSTR_copy), OV_ROM_PTR(&hashlib_hash_copy_obj)},
    {OV_ROM_QSTR(OV_QSTR_digest_size), OV_ROM_PTR(&hashlib_hash_digest_size_obj)},
};
static OV_DEFINE_CONST_DICT(hashlib_hash_locals_dict, hashlib_hash_locals_table);

OV_DEFINE_CONST_OBJ_TYPE(hashlib_hash_type, OV_QSTR_Hash, OV_TYPEBIT_HAS_DESCRIPTORS, locals_dict,
                         (ov_obj_dict_t *)&hashlib_hash_locals_dict);
