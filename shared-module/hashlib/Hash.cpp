// hashlib.Hash over the PSA Crypto hash operations: setup, update, clone
// and finish.  A status other than PSA_SUCCESS raises RuntimeError with the
// status; a failed clone or finish leaves the running hash as it was.
#include "shared-module/hashlib/Hash.h"

#include <cstring>

#include "py/runtime.h"

[[noreturn]] static void raise_psa(psa_status_t status) {
    ov_raise_RuntimeError_varg("Crypto operation failed (%d)", (int)status);
}

static void check(psa_status_t status) {
    if (status != PSA_SUCCESS) {
        raise_psa(status);
    }
}

psa_algorithm_t common_hal_hashlib_algorithm(const char *name, size_t len) {
    if (len == 4 && memcmp(name, "sha1", 4) == 0) {
        return PSA_ALG_SHA_1;
    }
    if (len == 6 && memcmp(name, "sha256", 6) == 0) {
        return PSA_ALG_SHA_256;
    }
    return 0;
}

void common_hal_hashlib_hash_construct(hashlib_hash_obj_t *self, psa_algorithm_t alg) {
    // Without a working crypto library every operation would fail or,
    // worse, leave the digest undefined.
    check(port_crypto_status());
    self->alg = alg;
    self->op = PSA_HASH_OPERATION_INIT;
    check(psa_hash_setup(&self->op, alg));
}

void common_hal_hashlib_hash_update(hashlib_hash_obj_t *self, const uint8_t *data, size_t len) {
    check(psa_hash_update(&self->op, data, len));
}

size_t common_hal_hashlib_hash_get_digest_size(const hashlib_hash_obj_t *self) { return PSA_HASH_LENGTH(self->alg); }

void common_hal_hashlib_hash_digest(hashlib_hash_obj_t *self, uint8_t *out) {
    psa_hash_operation_t clone = PSA_HASH_OPERATION_INIT;
    psa_status_t status = psa_hash_clone(&self->op, &clone);
    if (status != PSA_SUCCESS) {
        psa_hash_abort(&clone);
        raise_psa(status);
    }
    size_t size = PSA_HASH_LENGTH(self->alg);
    size_t length = 0;
    status = psa_hash_finish(&clone, out, size, &length);
    if (status != PSA_SUCCESS) {
        psa_hash_abort(&clone);
        raise_psa(status);
    }
    if (length != size) {
        raise_psa(PSA_ERROR_CORRUPTION_DETECTED);
    }
}

void common_hal_hashlib_hash_copy(hashlib_hash_obj_t *dest, hashlib_hash_obj_t *src) {
    dest->alg = src->alg;
    dest->op = PSA_HASH_OPERATION_INIT;
    psa_status_t status = psa_hash_clone(&src->op, &dest->op);
    if (status != PSA_SUCCESS) {
        psa_hash_abort(&dest->op);
        raise_psa(status);
    }
}
