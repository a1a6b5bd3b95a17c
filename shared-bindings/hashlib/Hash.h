// hashlib.Hash, the Python-facing type: update, digest, copy, digest_size.
#pragma once

#include "shared-module/hashlib/Hash.h"

extern const ov_obj_type_t hashlib_hash_type;

// A new Hash object for alg (a PSA algorithm common_hal_hashlib_algorithm gave).
ov_obj_t hashlib_hash_new(psa_algorithm_t alg);
