// Maps and sets: insertion-ordered entries with a probed index of small
// integers, linear search for small and read-only tables, the growth list
// and rebuilding, and the open-addressed set table.  See py/map.h for the
// representation.
//
// Invariant: a lookup that adds never leaves a live key twice; a rebuild
// makes the new table completely (raising MemoryError leaves the old one in
// place) before the old table is freed.  Whenever a key comparison may have
// run user code, the lookup checks that the table it reads is still the
// map's, with the same contents count, and starts again otherwise.
#include "py/map.h"

#include "py/misc.h"
#include "py/objstr.h"
#include "py/qstr.h"
#include "py/runtime.h"

// Capacities for tables; small steps at first since most tables hold a
// handful of names and the heap is small.
static const uint16_t growth_sizes[] = {
    0,   2,   4,   6,   8,   10,  12,   17,   23,   29,   37,   47,   59,    73,    97,    127,   167,
    223, 293, 389, 521, 691, 919, 1223, 1627, 2161, 3229, 4831, 7243, 10861, 16273, 24407, 36607, 54907,
};
static_assert(OV_ARRAY_SIZE(growth_sizes) == 34);

size_t ov_class_dict_epoch = 1;
size_t ov_name_dict_epoch = 1;

size_t ov_map_growth_size(size_t x) {
    for (size_t i = 0; i < OV_ARRAY_SIZE(growth_sizes); ++i) {
        if (growth_sizes[i] >= x) {
            return growth_sizes[i];
        }
    }
    return (x + x / 2) | 1;
}

static inline bool key_is_live(ov_obj_t k) { return k != OV_NO_OBJECT && k != OV_MARKER_OBJECT; }

// The generic hash as an unsigned word.
static inline size_t obj_hash_unsigned(ov_obj_t o) { return (size_t)(uint32_t)ov_obj_small_int_value(ov_obj_hash(o)); }

// Interned strings use their pool hash directly: no type dispatch on the
// commonest path.
static inline size_t map_key_hash(ov_obj_t key) {
    if (ov_obj_is_qstr(key)) {
        return qstr_hash(ov_obj_qstr_value(key));
    }
    return obj_hash_unsigned(key);
}

// Identity already failed: whether two keys are equal.  Distinct small ints
// and distinct interned strings never are; strings compare their cached
// hashes before their bytes; the rest asks the types.
static inline bool keys_equal(ov_obj_t stored, ov_obj_t key) {
    if (ov_obj_is_small_int(stored) && ov_obj_is_small_int(key)) {
        return false;
    }
    if (ov_obj_is_str(key) && ov_obj_is_str(stored)) {
        return !(ov_obj_is_qstr(key) && ov_obj_is_qstr(stored)) && ov_obj_str_equal(stored, key);
    }
    return ov_obj_equal(stored, key);
}

// Whether an equality test can run code that changes the map: small ints
// and strings never do.
static inline bool compare_may_run_code(ov_obj_t stored, ov_obj_t key) {
    return !((ov_obj_is_small_int(stored) || ov_obj_is_str(stored)) &&
             (ov_obj_is_small_int(key) || ov_obj_is_str(key)));
}

// --- the index -----------------------------------------------------------------

static inline bool has_index(size_t alloc) { return alloc > OV_MAP_LINEAR_MAX; }

static inline size_t index_width(size_t alloc) { return alloc < 0xFF ? 1 : alloc < 0xFFFF ? 2 : 4; }

size_t ov_map_table_bytes(size_t alloc) {
    if (!has_index(alloc)) {
        return alloc * sizeof(ov_map_elem_t);
    }
    return alloc * sizeof(ov_map_elem_t) + sizeof(uint32_t) + ov_map_index_slots(alloc) * index_width(alloc);
}

// The count of taken entries, kept after the entries of an indexed table.
static inline uint32_t *filled_of(ov_map_elem_t *table, size_t alloc) { return (uint32_t *)(table + alloc); }

// A view of an indexed table's cells.
struct map_index_t {
    uint8_t *cells;
    size_t width; // bytes per cell
    size_t n;     // cells
};

static inline map_index_t index_of(ov_map_elem_t *table, size_t alloc) {
    return {(uint8_t *)(table + alloc) + sizeof(uint32_t), index_width(alloc), ov_map_index_slots(alloc)};
}

static inline size_t cell_get(const map_index_t &ix, size_t pos) {
    switch (ix.width) {
        case 1: return ix.cells[pos];
        case 2: return ((const uint16_t *)ix.cells)[pos];
        default: return ((const uint32_t *)ix.cells)[pos];
    }
}

static inline void cell_set(const map_index_t &ix, size_t pos, size_t v) {
    switch (ix.width) {
        case 1: ix.cells[pos] = (uint8_t)v; break;
        case 2: ((uint16_t *)ix.cells)[pos] = (uint16_t)v; break;
        default: ((uint32_t *)ix.cells)[pos] = (uint32_t)v; break;
    }
}

// The start cell: the hash scrambled (so that runs of small ints and
// similar names spread out) and scaled to the cell count.
static inline size_t index_start(size_t hash, size_t n) {
    uint32_t mixed = (uint32_t)hash * 0x9E3779B1u;
    return (size_t)(((uint64_t)mixed * n) >> 32);
}

// Point the first free cell of hash's probe sequence at entry e.
static void index_put(const map_index_t &ix, size_t hash, size_t e) {
    size_t pos = index_start(hash, ix.n);
    while (cell_get(ix, pos) != 0) {
        pos = pos + 1 == ix.n ? 0 : pos + 1;
    }
    cell_set(ix, pos, e + 1);
}

static inline size_t map_filled(ov_map_t *map) {
    if (map->table == nullptr) {
        return 0;
    }
    if (has_index(map->alloc)) {
        return *filled_of(map->table, map->alloc);
    }
    size_t i = 0;
    while (i < map->alloc && map->table[i].key != OV_NO_OBJECT) {
        ++i;
    }
    return i;
}

// --- maps ---------------------------------------------------------------------

static ov_map_elem_t *map_new_table(size_t alloc) { return (ov_map_elem_t *)m_malloc0(ov_map_table_bytes(alloc)); }

void ov_map_init(ov_map_t *map, size_t n) {
    map->table = n > 0 ? map_new_table(n) : nullptr;
    map->alloc = n;
    map->used = 0;
    map->all_keys_are_qstrs = 1;
    map->is_fixed = 0;
    map->is_ordered = 0;
    map->is_name_dict = 0;
}

void ov_map_init_copy(ov_map_t *dst, const ov_map_t *src) {
    ov_map_elem_t *table = nullptr;
    if (src->alloc > 0) {
        size_t bytes = ov_map_table_bytes(src->alloc);
        table = (ov_map_elem_t *)m_malloc(bytes);
        memcpy(table, src->table, bytes);
    }
    *dst = *src; // same flags, used and capacity
    dst->table = table;
    dst->is_class_dict = 0;
    dst->is_name_dict = 0;
    ++ov_name_dict_epoch; // dst may be a marked map refilled without appends
}

void ov_map_init_fixed_table(ov_map_t *map, size_t n, const ov_rom_map_elem_t *table) {
    map->alloc = n;
    map->used = n;
    map->all_keys_are_qstrs = 1;
    map->is_fixed = 1;
    map->is_ordered = 1;
    map->table = (ov_map_elem_t *)table;
}

void ov_map_deinit(ov_map_t *map) {
    ov_class_dict_epoch += map->is_class_dict;
    if (!map->is_fixed && map->table != nullptr) {
        m_free(map->table);
    }
    map->used = 0;
    map->alloc = 0;
    map->table = nullptr;
}

void ov_map_clear(ov_map_t *map) {
    ov_class_dict_epoch += map->is_class_dict;
    if (!map->is_fixed && map->table != nullptr) {
        m_free(map->table);
    }
    map->all_keys_are_qstrs = 1;
    map->is_fixed = 0;
    map->used = 0;
    map->alloc = 0;
    map->table = nullptr;
}

// Fill the index of a table whose entries 0..filled-1 are in place.  Hashing
// a user key may run code: false when that changed the map meanwhile.
static bool map_build_index(ov_map_t *map, ov_map_elem_t *table, size_t alloc, size_t filled) {
    ov_map_elem_t *const map_table = map->table;
    const size_t map_used = map->used;
    map_index_t ix = index_of(table, alloc);
    memset(ix.cells, 0, ix.n * ix.width);
    for (size_t i = 0; i < filled; ++i) {
        ov_obj_t k = table[i].key;
        if (key_is_live(k)) {
            index_put(ix, map_key_hash(k), i);
            if (!ov_obj_is_qstr(k) && (map->table != map_table || map->used != map_used)) {
                return false;
            }
        }
    }
    *filled_of(table, alloc) = (uint32_t)filled;
    return true;
}

// Rebuild the table with room for at least one more entry: live entries
// keep their order, deleted ones are dropped.
static void map_rebuild(ov_map_t *map) {
    for (;;) {
        ov_map_elem_t *old_table = map->table;
        size_t old_alloc = map->alloc;
        size_t used = map->used;
        size_t old_filled = map_filled(map);
        size_t new_alloc =
            old_alloc > 0 && (used + 1) * 4 <= old_alloc * 3 ? old_alloc : ov_map_growth_size(old_alloc + 1);
        ov_map_elem_t *new_table = map_new_table(new_alloc); // may raise: nothing changed yet
        size_t n = 0;
        bool all_qstrs = true;
        for (size_t i = 0; i < old_filled; ++i) {
            if (key_is_live(old_table[i].key)) {
                new_table[n++] = old_table[i];
                all_qstrs = all_qstrs && ov_obj_is_qstr(old_table[i].key);
            }
        }
        if (has_index(new_alloc) && !map_build_index(map, new_table, new_alloc, n)) {
            m_free(new_table);
            continue; // a user __hash__ changed the map: start from what it is now
        }
        map->table = new_table;
        map->alloc = new_alloc;
        map->used = n;
        map->all_keys_are_qstrs = all_qstrs;
        if (old_table != nullptr) {
            m_free(old_table);
        }
        return;
    }
}

void ov_map_rehash(ov_map_t *map) { map_rebuild(map); }

// Take the next free entry for a key known to be absent; the table has room.
static ov_map_elem_t *map_append(ov_map_t *map, ov_obj_t key, size_t filled, size_t hash) {
    ov_map_elem_t *elem = &map->table[filled];
    elem->key = key;
    elem->value = OV_NO_OBJECT;
    map->used += 1;
    ov_name_dict_epoch += map->is_name_dict;
    if (!ov_obj_is_qstr(key)) {
        map->all_keys_are_qstrs = 0;
    }
    if (has_index(map->alloc)) {
        index_put(index_of(map->table, map->alloc), hash, filled);
        *filled_of(map->table, map->alloc) = (uint32_t)(filled + 1);
    }
    return elem;
}

// How a probe is compared with the stored keys.
enum map_compare_t {
    COMPARE_WORDS,    // interned probe in an all-interned table
    COMPARE_EQUALITY, // identity, then equality
    COMPARE_ABSENT,   // the probe cannot be present
};

static map_compare_t map_compare_mode(const ov_map_t *map, ov_obj_t key, ov_map_lookup_kind_t kind) {
    if (!map->all_keys_are_qstrs) {
        return COMPARE_EQUALITY;
    }
    if (ov_obj_is_qstr(key)) {
        return COMPARE_WORDS;
    }
    if (ov_obj_is_type(key, &ov_type_str)) {
        return COMPARE_EQUALITY; // a str object may equal an interned key; it is not interned on the way
    }
    return (kind & OV_MAP_LOOKUP_ADD_IF_NOT_FOUND) ? COMPARE_EQUALITY : COMPARE_ABSENT;
}

// Entries found in read-only tables by interned name, direct-mapped by
// table and name.  An entry is checked before use (it must lie within the
// table and carry the name), so it can never answer wrongly, even for a
// borrowed table whose memory has since been reused; read-only tables hold
// each name once, so the entry found is the first with that name.
struct fixed_hit_t {
    const ov_map_elem_t *table;
    ov_obj_t key;
    ov_map_elem_t *elem;
};
constexpr size_t FIXED_HITS = 64; // a power of two
static fixed_hit_t fixed_hits[FIXED_HITS];

static inline fixed_hit_t &fixed_hit_for(const ov_map_elem_t *table, ov_obj_t key) {
    uint32_t h = ((uint32_t)(uintptr_t)table >> 3) * 0x9E3779B1u ^ (uint32_t)key * 0x85EBCA77u;
    return fixed_hits[(h >> 16) & (FIXED_HITS - 1)];
}

// Read-only tables: in the order written, nothing changes under the search.
static ov_map_elem_t *map_lookup_fixed(ov_map_t *map, ov_obj_t key, map_compare_t mode) {
    ov_map_elem_t *table = map->table;
    const size_t n = map->used;
    if (mode == COMPARE_WORDS) {
        fixed_hit_t &hit = fixed_hit_for(table, key);
        if (hit.table == table && hit.key == key && hit.elem < table + n && hit.elem->key == key) {
            return hit.elem;
        }
        for (size_t i = 0; i < n; ++i) {
            if (table[i].key == key) {
                hit = {table, key, &table[i]};
                return &table[i];
            }
        }
        return nullptr;
    }
    for (size_t i = 0; i < n; ++i) {
        if (table[i].key == key || (mode == COMPARE_EQUALITY && keys_equal(table[i].key, key))) {
            return &table[i];
        }
    }
    return nullptr;
}

// Whether a comparison that may have run user code left another table behind.
static inline bool map_changed(const ov_map_t *map, const ov_map_elem_t *table, size_t used, size_t filled) {
    return map->table != table || map->used != used || map_filled((ov_map_t *)map) != filled;
}

void ov_map_remove_entry(ov_map_t *map, ov_map_elem_t *elem) {
    ov_class_dict_epoch += map->is_class_dict;
    map->used -= 1;
    if (has_index(map->alloc)) {
        elem->key = OV_MARKER_OBJECT; // its cell stays: probes pass over a dead entry
        return;
    }
    // Without an index a dead tail can simply be given back.
    size_t i = (size_t)(elem - map->table);
    if (i + 1 == map->alloc || map->table[i + 1].key == OV_NO_OBJECT) {
        elem->key = OV_NO_OBJECT;
        while (i > 0 && map->table[i - 1].key == OV_MARKER_OBJECT) {
            map->table[--i].key = OV_NO_OBJECT;
        }
    } else {
        elem->key = OV_MARKER_OBJECT;
    }
}

// Kept out of line: a found entry that is removed, the caller reads its value.
static ov_map_elem_t *map_found(ov_map_t *map, ov_map_elem_t *elem, ov_map_lookup_kind_t kind) {
    if (kind & OV_MAP_LOOKUP_REMOVE_IF_FOUND) {
        ov_map_remove_entry(map, elem);
    }
    return elem;
}

ov_map_elem_t *ov_map_lookup(ov_map_t *map, ov_obj_t key, ov_map_lookup_kind_t kind) {
    if (map->is_fixed) {
        if (kind != OV_MAP_LOOKUP) {
            ov_raise_msg(&ov_type_TypeError, nullptr); // a read-only table: callers check first, this is the backstop
        }
        map_compare_t mode = map_compare_mode(map, key, kind);
        return mode == COMPARE_ABSENT ? nullptr : map_lookup_fixed(map, key, mode);
    }
    map_compare_t mode = map_compare_mode(map, key, kind);
    if (mode == COMPARE_ABSENT) {
        return nullptr;
    }
    if (kind != OV_MAP_LOOKUP) {
        ov_class_dict_epoch += map->is_class_dict; // the caller may store into what it finds
    }
    const bool adding = (kind & OV_MAP_LOOKUP_ADD_IF_NOT_FOUND) != 0;
    // An unhashable key raises here, before the table is touched.  An
    // interned key in a table without index needs no hash at all.
    bool hashed = !ov_obj_is_qstr(key) || has_index(map->alloc);
    size_t hash = hashed ? map_key_hash(key) : 0;

    for (;;) {
        ov_map_elem_t *const table = map->table;
        const size_t alloc = map->alloc;
        const size_t used = map->used;
        size_t filled = map_filled(map);
        bool changed = false;
        if (!has_index(alloc)) {
            size_t i = 0;
            for (; i < alloc; ++i) {
                ov_obj_t k = table[i].key;
                if (k == key) {
                    return map_found(map, &table[i], kind);
                }
                if (k == OV_NO_OBJECT) {
                    break;
                }
                if (mode == COMPARE_EQUALITY && k != OV_MARKER_OBJECT) {
                    bool matched = keys_equal(k, key);
                    if (compare_may_run_code(k, key) && map_changed(map, table, used, filled)) {
                        changed = true;
                        break;
                    }
                    if (matched) {
                        return map_found(map, &table[i], kind);
                    }
                }
            }
            if (changed) {
                continue;
            }
            if (!adding) {
                return nullptr;
            }
        } else {
            map_index_t ix = index_of(table, alloc);
            size_t pos = index_start(hash, ix.n);
            size_t e;
            while ((e = cell_get(ix, pos)) != 0) {
                ov_map_elem_t *slot = &table[e - 1];
                ov_obj_t k = slot->key;
                if (k == key) {
                    return map_found(map, slot, kind);
                }
                if (mode == COMPARE_EQUALITY && key_is_live(k)) {
                    bool matched = keys_equal(k, key);
                    if (compare_may_run_code(k, key) && map_changed(map, table, used, filled)) {
                        changed = true;
                        break;
                    }
                    if (matched) {
                        return map_found(map, slot, kind);
                    }
                }
                pos = pos + 1 == ix.n ? 0 : pos + 1;
            }
            if (changed) {
                continue;
            }
            if (!adding) {
                return nullptr;
            }
        }
        if (filled == alloc) {
            map_rebuild(map);
            if (!hashed && has_index(map->alloc)) {
                hash = map_key_hash(key);
                hashed = true;
            }
            filled = map_filled(map);
        }
        return map_append(map, key, filled, hash);
    }
}

ov_map_elem_t *ov_map_last(ov_map_t *map) {
    for (size_t i = map->is_fixed ? map->used : map_filled(map); i > 0; --i) {
        if (key_is_live(map->table[i - 1].key)) {
            return &map->table[i - 1];
        }
    }
    return nullptr;
}

void ov_map_move_entry(ov_map_t *map, ov_map_elem_t *elem, bool to_end) {
    ov_map_elem_t moved = *elem;
    ov_map_elem_t *table = map->table;
    size_t filled = map_filled(map);
    // Close the ranks without the moved entry, then put it at its end.
    size_t n = 0;
    for (size_t i = 0; i < filled; ++i) {
        if (&table[i] != elem && key_is_live(table[i].key)) {
            table[n++] = table[i];
        }
    }
    if (to_end) {
        table[n] = moved;
    } else {
        memmove(&table[1], &table[0], n * sizeof(ov_map_elem_t));
        table[0] = moved;
    }
    for (size_t i = ++n; i < filled; ++i) {
        table[i].key = OV_NO_OBJECT;
        table[i].value = OV_NO_OBJECT;
    }
    if (has_index(map->alloc) && !map_build_index(map, table, map->alloc, n)) {
        // A user __hash__ changed the map while the index was redone: the
        // entries are in place, so a full rebuild makes it whole again.
        map_rebuild(map);
    }
}

// --- sets ------------------------------------------------------------------------

static inline size_t &set_deleted(ov_set_t *set) { return *(size_t *)&set->table[set->alloc]; }

static ov_obj_t *set_new_table(size_t alloc) { return m_new0(ov_obj_t, alloc + 1); }

// The probe sequence of an item: slot hash % alloc first, then a few slots
// scattered by the hash's higher bits, so that neighbouring ints and texts
// (whose hashes are neighbours) do not pile into one long run, then slot
// by slot, which is sure to reach a free slot.
constexpr size_t SET_SCATTERED_PROBES = 6;

struct set_probe_t {
    size_t pos;
    size_t perturb;
    size_t scattered; // scattered steps still to take
};

static inline set_probe_t set_probe_start(size_t hash, size_t alloc) {
    return {hash % alloc, hash, SET_SCATTERED_PROBES};
}

static inline void set_probe_next(set_probe_t &p, size_t alloc) {
    if (p.scattered > 0) {
        --p.scattered;
        p.perturb >>= 5;
        p.pos = (p.pos * 5 + 1 + p.perturb) % alloc;
    } else {
        p.pos = p.pos + 1 == alloc ? 0 : p.pos + 1;
    }
}

void ov_set_init(ov_set_t *set, size_t n) {
    set->alloc = n;
    set->used = 0;
    set->table = n > 0 ? set_new_table(n) : nullptr;
}

void ov_set_init_copy(ov_set_t *dst, const ov_set_t *src) {
    ov_obj_t *table = nullptr;
    if (src->alloc > 0) {
        table = m_new(ov_obj_t, src->alloc + 1);
        memcpy(table, src->table, (src->alloc + 1) * sizeof(ov_obj_t));
    }
    dst->alloc = src->alloc;
    dst->used = src->used;
    dst->table = table;
}

void ov_set_clear(ov_set_t *set) {
    if (set->table != nullptr) {
        m_free(set->table);
    }
    set->alloc = 0;
    set->used = 0;
    set->table = nullptr;
}

// Within the load bound after one more item in a free slot.
static inline bool set_has_room(const ov_set_t *set) {
    return set->alloc > 0 && (set->used + set_deleted((ov_set_t *)set) + 1) * 4 <= set->alloc * 3;
}

void ov_set_rehash(ov_set_t *set) {
    for (;;) {
        size_t old_alloc = set->alloc;
        ov_obj_t *old_table = set->table;
        size_t used = set->used;
        size_t new_alloc = old_alloc;
        while (new_alloc == 0 || (used + 1) * 4 > new_alloc * 3 || (new_alloc == old_alloc && used * 2 > old_alloc)) {
            new_alloc = ov_map_growth_size(new_alloc + 1);
        }
        ov_obj_t *new_table = set_new_table(new_alloc); // may raise: nothing changed yet
        size_t n = 0;
        bool changed = false;
        for (size_t i = 0; i < old_alloc; ++i) {
            ov_obj_t item = old_table[i];
            if (key_is_live(item)) {
                // Distinct items into a table without deleted slots: no comparisons.
                set_probe_t p = set_probe_start(obj_hash_unsigned(item), new_alloc);
                if (set->table != old_table || set->used != used) {
                    changed = true; // a user __hash__ changed the set
                    break;
                }
                while (new_table[p.pos] != OV_NO_OBJECT) {
                    set_probe_next(p, new_alloc);
                }
                new_table[p.pos] = item;
                ++n;
            }
        }
        if (changed) {
            m_free(new_table);
            continue;
        }
        set->alloc = new_alloc;
        set->used = n;
        set->table = new_table;
        if (old_table != nullptr) {
            m_free(old_table);
        }
        return;
    }
}

// Empty a slot: it reads as deleted, so probes go on past it.
static inline void set_remove_slot(ov_set_t *set, size_t pos) {
    set->used -= 1;
    set->table[pos] = OV_MARKER_OBJECT;
    set_deleted(set) += 1;
}

ov_obj_t ov_set_lookup(ov_set_t *set, ov_obj_t item, ov_map_lookup_kind_t kind) {
    const bool adding = (kind & OV_MAP_LOOKUP_ADD_IF_NOT_FOUND) != 0;
    if (set->alloc == 0 && !adding) {
        return OV_NO_OBJECT;
    }
    size_t hash = obj_hash_unsigned(item);
    for (;;) {
        if (set->alloc == 0) {
            ov_set_rehash(set);
        }
        const size_t alloc = set->alloc;
        ov_obj_t *const table = set->table;
        const size_t used = set->used;
        set_probe_t probe = set_probe_start(hash, alloc);
        size_t pos = probe.pos;
        ov_obj_t *avail = nullptr; // first deleted slot on the way: reused by an insertion
        bool changed = false;
        for (;;) {
            ov_obj_t stored = table[pos];
            if (stored == OV_NO_OBJECT) {
                break;
            }
            if (stored == OV_MARKER_OBJECT) {
                if (avail == nullptr) {
                    avail = &table[pos];
                }
            } else if (stored == item) {
                goto found;
            } else {
                bool matched = keys_equal(stored, item);
                if (compare_may_run_code(stored, item) &&
                    (set->table != table || set->alloc != alloc || set->used != used)) {
                    changed = true; // a user __eq__ changed the set: probe the new table from the start
                    break;
                }
                if (matched) {
                    goto found;
                }
            }
            set_probe_next(probe, alloc);
            pos = probe.pos;
            continue;
        found:
            if (kind & OV_MAP_LOOKUP_REMOVE_IF_FOUND) {
                set_remove_slot(set, pos);
            }
            return stored;
        }
        if (changed) {
            continue;
        }
        if (!adding) {
            return OV_NO_OBJECT;
        }
        if (avail != nullptr) {
            *avail = item;
            set_deleted(set) -= 1;
        } else if (set_has_room(set)) {
            table[pos] = item;
        } else {
            ov_set_rehash(set);
            continue; // probe the new table for the free slot
        }
        set->used += 1;
        return item;
    }
}

ov_obj_t ov_set_remove_first(ov_set_t *set) {
    for (size_t pos = 0; pos < set->alloc; ++pos) {
        ov_obj_t item = set->table[pos];
        if (key_is_live(item)) {
            set_remove_slot(set, pos);
            return item;
        }
    }
    return OV_NO_OBJECT;
}
