// Interned strings: lookup across the pool chain and interning into the
// run's own pools and character chunks.
//
// Invariant: every pool after the built-in ones is a heap block reached from
// ov_state_ctx.roots.last_pool, and every string it points at lies in a chunk
// that was open when it was interned; the open chunk is closed (shrunk to
// its use) before a new one is taken, so no chunk holds unused tail bytes
// that nothing can reach.
#include "py/qstr.h"

#include <cstdio>
#include <cstdlib>

#include "py/gc.h"
#include "py/misc.h"
#include "py/runtime.h"
#include "py/state.h"

#include "genhdr/qstrdata.generated.inc"

static_assert(OV_QSTR_STATIC_COUNT == 217, "the static pool's numbering is part of the compiled-module format");

constexpr size_t QSTR_CHUNK_MIN = 128;
constexpr size_t QSTR_BUILTIN_POOL_ALLOC = 10;

size_t qstr_compute_hash(const uint8_t *data, size_t len) {
    uint32_t h = 5381;
    for (size_t i = 0; i < len; ++i) {
        h = (h * 33) ^ data[i];
    }
    h &= 0xFFFF;
    return h == 0 ? 1 : h;
}

void qstr_init() {
    ov_state_ctx.roots.last_pool = (qstr_pool_t *)&ov_qstr_main_pool;
    ov_state_ctx.roots.qstr_last_chunk = nullptr;
    ov_state_ctx.run.qstr_last_alloc = 0;
    ov_state_ctx.run.qstr_last_used = 0;
}

void qstr_reset() { qstr_init(); }

// Outside a run (no pools of its own) the built-in pools still answer.
static const qstr_pool_t *qstr_newest_pool() {
    const qstr_pool_t *p = ov_state_ctx.roots.last_pool;
    return p != nullptr ? p : &ov_qstr_main_pool;
}

// The built-in pool and index within it of a built-in id.
static inline const qstr_pool_t *qstr_builtin_pool_of(qstr q, size_t *index) {
    const qstr_pool_t *p = q < OV_QSTR_STATIC_COUNT ? &ov_qstr_const_pool : &ov_qstr_main_pool;
    *index = q - p->total_prev_len;
    return p;
}

// A pool made during a run carries, after its lengths, an index of
// 2 * alloc cells (1 + the entry's number, 0 = free) probed linearly from
// hash % cells: never more than half full, so a probe ends soon.
static inline uint16_t *pool_index(const qstr_pool_t *pool) { return (uint16_t *)(pool->lengths + pool->alloc); }

qstr qstr_find_strn(const char *str, size_t len) {
    if (len == 0) {
        return OV_QSTR_;
    }
    if (len > QSTR_MAX_LEN) {
        return OV_QSTRnull; // nothing that long is ever interned
    }
    return qstr_find_strn_hashed(str, len, qstr_compute_hash((const uint8_t *)str, len));
}

qstr qstr_find_strn_hashed(const char *str, size_t len, size_t hash) {
    if (len == 0) {
        return OV_QSTR_;
    }
    if (len > QSTR_MAX_LEN) {
        return OV_QSTRnull;
    }
    // The pools of this run, newest first, then the built-in strings
    // through their index.
    const qstr_pool_t *pool = qstr_newest_pool();
    for (; pool != nullptr && pool->total_prev_len >= OV_QSTRnumber_of; pool = pool->prev) {
        const uint16_t *ix = pool_index(pool);
        const size_t n = 2 * pool->alloc;
        for (size_t pos = hash % n; ix[pos] != 0; pos = pos + 1 == n ? 0 : pos + 1) {
            size_t i = ix[pos] - 1u;
            if (pool->hashes[i] == hash && pool->lengths[i] == len && memcmp(pool->qstrs[i], str, len) == 0) {
                return pool->total_prev_len + i;
            }
        }
    }
    if (pool != nullptr) {
        for (size_t pos = hash & ov_qstr_builtin_index_mask;; pos = (pos + 1) & ov_qstr_builtin_index_mask) {
            qstr q = ov_qstr_builtin_index[pos];
            if (q == OV_QSTRnull) {
                return OV_QSTRnull;
            }
            size_t i;
            const qstr_pool_t *p = qstr_builtin_pool_of(q, &i);
            if (p->hashes[i] == hash && p->lengths[i] == len && memcmp(p->qstrs[i], str, len) == 0) {
                return q;
            }
        }
    }
    return OV_QSTRnull;
}

// Copy the text into the open chunk (or a new one) and return the copy.
static const char *qstr_store_chars(const char *str, size_t len) {
    auto &roots = ov_state_ctx.roots;
    auto &run = ov_state_ctx.run;
    size_t need = len + 1;
    if (roots.qstr_last_chunk != nullptr && run.qstr_last_used + need > run.qstr_last_alloc) {
        uint8_t *grown = (uint8_t *)m_realloc_maybe(roots.qstr_last_chunk, run.qstr_last_alloc + need, false);
        if (grown != nullptr) {
            run.qstr_last_alloc += need;
        } else {
            m_realloc_maybe(roots.qstr_last_chunk, run.qstr_last_used, false);
            roots.qstr_last_chunk = nullptr;
        }
    }
    if (roots.qstr_last_chunk == nullptr) {
        size_t size = need > QSTR_CHUNK_MIN ? need : QSTR_CHUNK_MIN;
        uint8_t *chunk = (uint8_t *)m_malloc_maybe_without_collect(size);
        if (chunk == nullptr) {
            size = need;
            chunk = (uint8_t *)m_malloc_maybe_without_collect(size);
            if (chunk == nullptr) {
                m_malloc_fail(need);
            }
        }
        roots.qstr_last_chunk = chunk;
        run.qstr_last_alloc = size;
        run.qstr_last_used = 0;
    }
    char *dest = (char *)roots.qstr_last_chunk + run.qstr_last_used;
    memcpy(dest, str, len);
    dest[len] = '\0';
    run.qstr_last_used += need;
    return dest;
}

qstr qstr_from_strn(const char *str, size_t len) {
    if (len > QSTR_MAX_LEN) {
        ov_raise_RuntimeError("name too long");
    }
    size_t hash = qstr_compute_hash((const uint8_t *)str, len);
    qstr q = qstr_find_strn_hashed(str, len, hash);
    if (q != OV_QSTRnull) {
        return q;
    }
    const char *text = qstr_store_chars(str, len);

    auto &roots = ov_state_ctx.roots;
    qstr_pool_t *pool = roots.last_pool;
    if (pool->len >= pool->alloc) {
        size_t alloc = pool->alloc * 2;
        // One block: header, string pointers, then hashes, lengths and the index.
        static_assert(QSTR_BUILTIN_POOL_ALLOC % 2 == 0, "the index cells after the lengths stay aligned");
        size_t bytes = sizeof(qstr_pool_t) + alloc * sizeof(const char *) + alloc * sizeof(qstr_hash_t) +
                       alloc * sizeof(qstr_len_t) + 2 * alloc * sizeof(uint16_t);
        qstr_pool_t *np = (qstr_pool_t *)m_malloc_maybe(bytes);
        if (np == nullptr) {
            // The string just stored is unreachable through any pool: drop
            // the chunk rather than keep a reference nothing accounts for.
            roots.qstr_last_chunk = nullptr;
            m_malloc_fail(alloc);
        }
        np->prev = pool;
        np->total_prev_len = pool->total_prev_len + pool->len;
        np->is_sorted = 0;
        np->alloc = alloc;
        np->len = 0;
        np->hashes = (qstr_hash_t *)(&np->qstrs[alloc]);
        np->lengths = (qstr_len_t *)(np->hashes + alloc);
        memset(pool_index(np), 0, 2 * alloc * sizeof(uint16_t));
        roots.last_pool = np;
        pool = np;
    }
    size_t at = pool->len++;
    pool->hashes[at] = (qstr_hash_t)hash;
    pool->lengths[at] = (qstr_len_t)len;
    pool->qstrs[at] = text;
    uint16_t *ix = pool_index(pool);
    size_t pos = hash % (2 * pool->alloc);
    while (ix[pos] != 0) {
        pos = pos + 1 == 2 * pool->alloc ? 0 : pos + 1;
    }
    ix[pos] = (uint16_t)(at + 1);
    return pool->total_prev_len + at;
}

qstr qstr_from_str(const char *str) { return qstr_from_strn(str, strlen(str)); }

static const qstr_pool_t *qstr_pool_of(qstr q, size_t *index) {
    if (q < OV_QSTRnumber_of) {
        return qstr_builtin_pool_of(q, index); // no walk for the built-in names
    }
    for (const qstr_pool_t *pool = qstr_newest_pool(); pool != nullptr; pool = pool->prev) {
        if (q >= pool->total_prev_len) {
            size_t i = q - pool->total_prev_len;
            if (i >= pool->len) {
                break;
            }
            *index = i;
            return pool;
        }
    }
    // An id no pool holds can only come from a bug in the caller.
    fprintf(stderr, "internal error: qstr %u does not exist\n", (unsigned)q);
    abort();
}

size_t qstr_hash(qstr q) {
    size_t i;
    const qstr_pool_t *p = qstr_pool_of(q, &i);
    return p->hashes[i];
}

size_t qstr_len(qstr q) {
    size_t i;
    const qstr_pool_t *p = qstr_pool_of(q, &i);
    return p->lengths[i];
}

const char *qstr_str(qstr q) {
    size_t i;
    const qstr_pool_t *p = qstr_pool_of(q, &i);
    return p->qstrs[i];
}

const uint8_t *qstr_data(qstr q, size_t *len) {
    size_t i;
    const qstr_pool_t *p = qstr_pool_of(q, &i);
    *len = p->lengths[i];
    return (const uint8_t *)p->qstrs[i];
}
