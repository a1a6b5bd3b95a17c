// Interned strings: every name the interpreter handles is held once and
// referred to by a small id, a qstr.
//
// Strings live in a chain of pools, newest first.  Two pools are built in:
// the static pool (ids 0..OV_QSTR_STATIC_COUNT-1, in a fixed order that
// compiled-module files rely on) and the sorted main pool generated from the
// names the sources use.  A run adds pools of 20, 40, 80, ... entries on its
// heap.  Invariant: an id never changes meaning within a run, and a string
// is interned at most once, so ids compare equal exactly when texts do.
#pragma once

#include "py/obj.h"
#include "genhdr/qstrdefs.generated.h"

// 16 bits: wide enough that a thousand keys spread over a table instead of
// piling into one run of slots.
typedef uint16_t qstr_hash_t;
typedef uint8_t qstr_len_t;

constexpr size_t QSTR_MAX_LEN = 255;

struct qstr_pool_t {
    const qstr_pool_t *prev;    // older pool, NULL for the first
    size_t total_prev_len : 31; // ids of this pool start here
    size_t is_sorted : 1;       // strings in ascending byte order
    size_t alloc;               // capacity
    size_t len;                 // entries used
    qstr_hash_t *hashes;
    qstr_len_t *lengths;
    const char *qstrs[]; // NUL-terminated texts
};

extern const qstr_pool_t ov_qstr_const_pool; // the static pool
extern const qstr_pool_t ov_qstr_main_pool;  // the sorted main pool
// Index of the built-in strings, made at build time: ids (0 = free cell)
// placed by hash & mask with linear probing.
extern const uint16_t ov_qstr_builtin_index[];
extern const size_t ov_qstr_builtin_index_mask;

void qstr_init();
void qstr_reset();
// 1..65535: the low 16 bits of the djb2-style hash, 0 lifted to 1.
size_t qstr_compute_hash(const uint8_t *data, size_t len);
// The id of the text, or OV_QSTRnull when it is not interned (always for
// texts over QSTR_MAX_LEN bytes).
qstr qstr_find_strn(const char *str, size_t len);
// The same, given the text's hash (qstr_compute_hash).
qstr qstr_find_strn_hashed(const char *str, size_t len, size_t hash);
qstr qstr_from_strn(const char *str, size_t len);
qstr qstr_from_str(const char *str);
size_t qstr_hash(qstr q);
size_t qstr_len(qstr q);
const char *qstr_str(qstr q);
const uint8_t *qstr_data(qstr q, size_t *len);
