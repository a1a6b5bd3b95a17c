// hashlib.Hash: a running SHA-1 or SHA-256 held as a PSA Crypto hash
// operation of Mbed TLS.
//
// Invariant: `op` of a constructed object is set up for `alg` and never
// finished; a digest finishes a clone, so the running hash goes on.  Every
// PSA status is checked: a failure raises, no digest is made from it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <psa/crypto.h>

#include "py/obj.h"

struct hashlib_hash_obj_t {
    ov_obj_base_t base;      // type hashlib_hash_type
    psa_algorithm_t alg;     // PSA_ALG_SHA_1 or PSA_ALG_SHA_256
    psa_hash_operation_t op; // the running hash; holds no pointers
};

// The crypto library's start-up result: psa_crypto_init, called once by
// port_init; PSA_ERROR_BAD_STATE before that.
psa_status_t port_crypto_status();

// The PSA algorithm for "sha1" or "sha256", 0 for any other name.
psa_algorithm_t common_hal_hashlib_algorithm(const char *name, size_t len);
void common_hal_hashlib_hash_construct(hashlib_hash_obj_t *self, psa_algorithm_t alg);
void common_hal_hashlib_hash_update(hashlib_hash_obj_t *self, const uint8_t *data, size_t len);
size_t common_hal_hashlib_hash_get_digest_size(const hashlib_hash_obj_t *self);
// Writes the digest of everything so far (digest_size bytes) to out.
void common_hal_hashlib_hash_digest(hashlib_hash_obj_t *self, uint8_t *out);
// dest (zeroed) becomes an independent copy of src's running hash.
void common_hal_hashlib_hash_copy(hashlib_hash_obj_t *dest, hashlib_hash_obj_t *src);
