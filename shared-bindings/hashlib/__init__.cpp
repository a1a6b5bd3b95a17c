// Module hashlib: new(name, data=None) and the constructors sha1 and
// sha256 (data=None), each giving a Hash with data already hashed.
#include "shared-bindings/hashlib/Hash.h"

#include "py/argcheck.h"
#include "py/map.h"
#include "py/objfun.h"
#include "py/objmodule.h"
#include "py/objstr.h"
#include "py/qstr.h"
#include "py/runtime.h"

// Provides the hashlib constructors, which differ only in how they choose the algorithm. new looks
// it up by name, while sha1 and sha256 fix it and share one argument parser. All three end in this
// helper, which makes the Hash and, unless data is None, feeds the data to it, so the result is
// the same as calling update afterwards.
static ov_obj_t hash_with_data(psa_algorithm_t alg, ov_obj_t data) {
    ov_obj_t h = hashlib_hash_new(alg);
    if (data != ov_const_none) {
        ov_buffer_info_t buf;
        ov_get_buffer(data, &buf, OV_BUF_WANT_READ | OV_BUF_RAISE_IF_ABSENT);
        common_hal_hashlib_hash_update((hashlib_hash_obj_t *)ov_obj_to_ptr(h), (const uint8_t *)buf.buf, buf.len);
    }
    return h;
}

static ov_obj_t hashlib_new(size_t n_args, const ov_obj_t *pos_args, ov_map_t *kw_args) {
    enum { ARG_name, ARG_data };
    static const ov_arg_t allowed[] = {
        {OV_QSTR_name, OV_ARG_OBJ | OV_ARG_REQUIRED, {.u_rom_obj = OV_ROM_NONE}},
        {OV_QSTR_data, OV_ARG_OBJ, {.u_rom_obj = OV_ROM_NONE}},
    };
    ov_arg_val_t args[OV_ARRAY_SIZE(allowed)];
    ov_arg_parse_all(n_args, pos_args, kw_args, OV_ARRAY_SIZE(allowed), allowed, args);
    // The name must be a str; a bytes object raises here, before its characters are fetched.
    ov_arg_validate_type(args[ARG_name].u_obj, &ov_type_str, OV_QSTR_name);
    size_t len;
    const char *name = (const char *)ov_obj_str_get_data(args[ARG_name].u_obj, &len);
    psa_algorithm_t alg = common_hal_hashlib_algorithm(name, len);
    // Zero is the lookup's answer for a name it does not support, so it must not reach
    // hashlib_hash_new. Testing it here also means that no object is allocated for a bad name.
    if (alg == 0) {
        ov_raise_ValueError("Unsupported hash algorithm");
    }
    return hash_with_data(alg, args[ARG_data].u_obj);
}
// The 1 is the least number of positional arguments, so name has to be given by position. sha1 and
// sha256 use 0 because their only argument is optional.
static OV_DEFINE_CONST_FUN_OBJ_KW(hashlib_new_obj, 1, hashlib_new);

// Parses the one optional argument of sha1 and sha256, by position or by keyword. Leaving it out
// and passing None give the same result, and hash_with_data then skips the update.
static ov_obj_t data_arg(size_t n_args, const ov_obj_t *pos_args, ov_map_t *kw_args) {
    static const ov_arg_t allowed[] = {
        {OV_QSTR_data, OV_ARG_OBJ, {.u_rom_obj = OV_ROM_NONE}},
    };
    ov_arg_val_t args[OV_ARRAY_SIZE(allowed)];
    ov_arg_parse_all(n_args, pos_args, kw_args, OV_ARRAY_SIZE(allowed), allowed, args);
    return args[0].u_obj;
}

static ov_obj_t hashlib_sha1(size_t n_args, const ov_obj_t *pos_args, ov_map_t *kw_args) {
    return hash_with_data(PSA_ALG_SHA_1, data_arg(n_args, pos_args, kw_args));
}
static OV_DEFINE_CONST_FUN_OBJ_KW(hashlib_sha1_obj, 0, hashlib_sha1);

static ov_obj_t hashlib_sha256(size_t n_args, const ov_obj_t *pos_args, ov_map_t *kw_args) {
    return hash_with_data(PSA_ALG_SHA_256, data_arg(n_args, pos_args, kw_args));
}
static OV_DEFINE_CONST_FUN_OBJ_KW(hashlib_sha256_obj, 0, hashlib_sha256);

static const ov_rom_map_elem_t hashlib_module_globals_table[] = {
    {OV_ROM_QSTR(OV_QSTR___name__), OV_ROM_QSTR(OV_QSTR_hashlib)},
    {OV_ROM_QSTR(OV_QSTR_new), OV_ROM_PTR(&hashlib_new_obj)},
    {OV_ROM_QSTR(OV_QSTR_sha1), OV_ROM_PTR(&hashlib_sha1_obj)},
    {OV_ROM_QSTR(OV_QSTR_sha256), OV_ROM_PTR(&hashlib_sha256_obj)},
};
static OV_DEFINE_CONST_DICT(hashlib_module_globals, hashlib_module_globals_table);

// Declared extern first because a const object would otherwise be private to this translation unit
// in C++.
extern const ov_obj_module_t ov_module_hashlib;
const ov_obj_module_t ov_module_hashlib = {{&ov_type_module}, (ov_obj_dict_t *)&hashlib_module_globals};
OV_REGISTER_MODULE(OV_QSTR_hashlib, ov_module_hashlib);
