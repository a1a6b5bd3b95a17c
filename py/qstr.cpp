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


// Compare the probe with a pool string over the probe's length only,
// stopping at a NUL in the pool string.
static int qstr_probe_cmp(const char *probe, size_t len, const char *s) {
    for (size_t i = 0; i < len; ++i) {
        uint8_t a = (uint8_t)probe[i];
        uint8_t b = (uint8_t)s[i];
        if (a != b) {
            return a < b ? -1 : 1;
        }
        if (b == 0) {
            return 0;
        }
    }
    return 0;
}

qstr qstr_find_strn(const char *str, size_t len) {
    if (len == 0) {
        return OV_QSTR_;
    }
    size_t hash = qstr_compute_hash((const uint8_t *)str, len);
    for (const qstr_pool_t *pool = qstr_newest_pool(); pool != nullptr; pool = pool->prev) {
        size_t low = 0;
        size_t high = pool->len == 0 ? 0 : pool->len - 1;
        if (pool->len == 0) {
            continue;
        }
        if (pool->is_sorted) {
            while (high - low > 1) {
                size_t mid = (low + high) / 2;
                if (qstr_probe_cmp(str, len, pool->qstrs[mid]) > 0) {
                    low = mid;
                } else {
                    high = mid;
                }
            }
        }
        for (size_t i = low; i <= high; ++i) {
            if (pool->hashes[i] == hash && pool->lengths[i] == len && memcmp(pool->qstrs[i], str, len) == 0) {
                return pool->total_prev_len + i;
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
    qstr q = qstr_find_strn(str, len);
    if (q != OV_QSTRnull) {
        return q;
    }
    if (len > QSTR_MAX_LEN) {
        ov_raise_RuntimeError("name too long");
    }
    const char *text = qstr_store_chars(str, len);
    size_t hash = qstr_compute_hash((const uint8_t *)str, len);

    auto &roots = ov_state_ctx.roots;
    qstr_pool_t *pool = roots.last_pool;
    if (pool->len >= pool->alloc) {
        size_t alloc = pool->alloc * 2;
        // One block: header, string pointers, then hashes and lengths.
        size_t bytes = sizeof(qstr_pool_t) + alloc * sizeof(const char *) + alloc * sizeof(qstr_hash_t) +
                       alloc * sizeof(qstr_len_t);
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
        roots.last_pool = np;
        pool = np;
    }
    size_t at = pool->len++;
    pool->hashes[at] = (qstr_hash_t)hash;
    pool->lengths[at] = (qstr_len_t)len;
    pool->qstrs[at] = text;
    return pool->total_prev_len + at;
}

qstr qstr_from_str(const char *str) { return qstr_from_strn(str, strlen(str)); }

static const qstr_pool_t *qstr_pool_of(qstr q, size_t *index) {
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
