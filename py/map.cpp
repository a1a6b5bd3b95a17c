// Maps and sets: lookup with linear probing and the deleted-slot rule,
// ordered (array) maps, the fixed growth list and rehashing.  See py/map.h
// for the representation.
//
// Invariant: a lookup that adds never leaves a live key twice; a rehash
// builds the new table completely (raising MemoryError leaves the old one in
// place) before the old table is freed.
#include "py/map.h"

#include "py/misc.h"
#include "py/objstr.h"
#include "py/qstr.h"
#include "py/runtime.h"

// Capacities for hash tables; small steps at first since most tables hold
// a handful of names and the heap is small.
static const uint16_t growth_sizes[] = {
    0,   2,   4,   6,   8,   10,  12,   17,   23,   29,   37,   47,    59,    73,    97,    127,   167,
    223, 293, 389, 521, 691, 919, 1223, 1627, 2161, 3229, 4831, 7243, 10861, 16273, 24407, 36607, 54907,
};
static_assert(OV_ARRAY_SIZE(growth_sizes) == 34);

size_t ov_map_growth_size(size_t x) {
    for (size_t i = 0; i < OV_ARRAY_SIZE(growth_sizes); ++i) {
        if (growth_sizes[i] >= x) {
            return growth_sizes[i];
        }
    }
    return (x + x / 2) | 1;
}

static inline bool key_is_live(ov_obj_t k) { return k != OV_NO_OBJECT && k != OV_MARKER_OBJECT; }

// The generic hash as an unsigned word (the start slot is taken modulo alloc).
static inline size_t obj_hash_unsigned(ov_obj_t o) {
    return (size_t)(uint32_t)ov_obj_small_int_value(ov_obj_hash(o));
}

// Interned strings use their pool hash directly: no type dispatch on the
// commonest path.
static inline size_t map_key_hash(ov_obj_t key) {
    if (ov_obj_is_qstr(key)) {
        return qstr_hash(ov_obj_qstr_value(key));
    }
    return obj_hash_unsigned(key);
}

// --- maps ---------------------------------------------------------------------

void ov_map_init(ov_map_t *map, size_t n) {
    map->table = n > 0 ? m_new0(ov_map_elem_t, n) : nullptr;
    map->alloc = n;
    map->used = 0;
    map->all_keys_are_qstrs = 1;
    map->is_fixed = 0;
    map->is_ordered = 0;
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
    if (!map->is_fixed && map->table != nullptr) {
        m_del(ov_map_elem_t, map->table, map->alloc);
    }
    map->used = 0;
    map->alloc = 0;
    map->table = nullptr;
}

void ov_map_clear(ov_map_t *map) {
    if (!map->is_fixed && map->table != nullptr) {
        m_del(ov_map_elem_t, map->table, map->alloc);
    }
    map->all_keys_are_qstrs = 1;
    map->is_fixed = 0;
    map->used = 0;
    map->alloc = 0;
    map->table = nullptr;
}

// Put a key known to be absent into the first free slot of its probe
// sequence.  Used while rebuilding a table, where every key is distinct and
// the table has no deleted slots, so no key comparison is needed (and no
// user __eq__ can run half-way through a rehash).
static void map_insert_fresh(ov_map_t *map, ov_obj_t key, ov_obj_t value) {
    size_t pos = map_key_hash(key) % map->alloc;
    while (map->table[pos].key != OV_NO_OBJECT) {
        pos = pos + 1 == map->alloc ? 0 : pos + 1;
    }
    map->table[pos].key = key;
    map->table[pos].value = value;
    map->used += 1;
    if (!ov_obj_is_qstr(key)) {
        map->all_keys_are_qstrs = 0;
    }
}

void ov_map_rehash(ov_map_t *map) {
    size_t old_alloc = map->alloc;
    ov_map_elem_t *old_table = map->table;
    size_t new_alloc = ov_map_growth_size(old_alloc + 1);
    ov_map_elem_t *new_table = m_new0(ov_map_elem_t, new_alloc);  // may raise: nothing changed yet
    size_t old_used = map->used;
    map->alloc = new_alloc;
    map->used = 0;
    map->all_keys_are_qstrs = 1;
    map->table = new_table;
    if (map->is_ordered) {
        // An array keeps its order; only the room changes.
        for (size_t i = 0; i < old_used; ++i) {
            new_table[i] = old_table[i];
            if (!ov_obj_is_qstr(old_table[i].key)) {
                map->all_keys_are_qstrs = 0;
            }
        }
        map->used = old_used;
    } else {
        for (size_t i = 0; i < old_alloc; ++i) {
            if (key_is_live(old_table[i].key)) {
                map_insert_fresh(map, old_table[i].key, old_table[i].value);
            }
        }
    }
    if (old_table != nullptr) {
        m_del(ov_map_elem_t, old_table, old_alloc);
    }
}

// How a probe is compared with the stored keys.
enum map_compare_t {
    COMPARE_WORDS,     // interned probe in an all-interned table
    COMPARE_EQUALITY,  // identity, then equality
    COMPARE_ABSENT,    // the probe cannot be present
};

static map_compare_t map_compare_mode(const ov_map_t *map, ov_obj_t key, ov_map_lookup_kind_t kind) {
    if (!map->all_keys_are_qstrs) {
        return COMPARE_EQUALITY;
    }
    if (ov_obj_is_qstr(key)) {
        return COMPARE_WORDS;
    }
    if (ov_obj_is_type(key, &ov_type_str)) {
        return COMPARE_EQUALITY;  // a str object may equal an interned key; it is not interned on the way
    }
    return (kind & OV_MAP_LOOKUP_ADD_IF_NOT_FOUND) ? COMPARE_EQUALITY : COMPARE_ABSENT;
}

static inline bool map_key_matches(ov_obj_t stored, ov_obj_t key, map_compare_t mode) {
    if (stored == key) {
        return true;
    }
    if (mode != COMPARE_EQUALITY) {
        return false;
    }
    // String keys dominate name tables: compare them directly (cached
    // hashes first) instead of through the generic equality dispatch.
    if (ov_obj_is_str(key) && ov_obj_is_str(stored)) {
        return !(ov_obj_is_qstr(key) && ov_obj_is_qstr(stored)) && ov_obj_str_equal(stored, key);
    }
    return ov_obj_equal(stored, key);
}

// Whether a comparison that may have run user code left another table behind.
static bool map_changed_under(const ov_map_t *map, const ov_map_elem_t *table, size_t used) {
    return map->table != table || map->used != used;
}

static ov_map_elem_t *map_lookup_ordered(ov_map_t *map, ov_obj_t key, ov_map_lookup_kind_t kind, map_compare_t mode) {
restart:
    ov_map_elem_t *table = map->table;
    size_t used = map->used;
    for (size_t i = 0; i < used; ++i) {
        bool matched = map_key_matches(table[i].key, key, mode);
        if (map_changed_under(map, table, used)) {
            goto restart;  // a user __eq__ changed the table: never read the old one
        }
        if (matched) {
            if (kind & OV_MAP_LOOKUP_REMOVE_IF_FOUND) {
                ov_obj_t value = table[i].value;
                memmove(&table[i], &table[i + 1], (used - i - 1) * sizeof(ov_map_elem_t));
                map->used = used - 1;
                // The slot past the new end carries the removed value out.
                table[used - 1].key = OV_NO_OBJECT;
                table[used - 1].value = value;
                return &table[used - 1];
            }
            return &table[i];
        }
    }
    if (!(kind & OV_MAP_LOOKUP_ADD_IF_NOT_FOUND)) {
        return nullptr;
    }
    if (used == map->alloc) {
        size_t new_alloc = map->alloc + 4;
        ov_map_elem_t *grown = (ov_map_elem_t *)m_realloc(map->table, new_alloc * sizeof(ov_map_elem_t));
        memset(&grown[map->alloc], 0, 4 * sizeof(ov_map_elem_t));
        map->table = grown;
        map->alloc = new_alloc;
    }
    ov_map_elem_t *elem = &map->table[used];
    elem->key = key;
    elem->value = OV_NO_OBJECT;
    map->used = used + 1;
    if (!ov_obj_is_qstr(key)) {
        map->all_keys_are_qstrs = 0;
    }
    return elem;
}

ov_map_elem_t *ov_map_lookup(ov_map_t *map, ov_obj_t key, ov_map_lookup_kind_t kind) {
    if (map->is_fixed && kind != OV_MAP_LOOKUP) {
        ov_raise_msg(&ov_type_TypeError, nullptr);  // a read-only table: callers check first, this is the backstop
    }
    map_compare_t mode = map_compare_mode(map, key, kind);
    if (mode == COMPARE_ABSENT) {
        return nullptr;
    }
    if (map->is_ordered) {
        return map_lookup_ordered(map, key, kind, mode);
    }
    const bool adding = (kind & OV_MAP_LOOKUP_ADD_IF_NOT_FOUND) != 0;
    if (map->alloc == 0 && !adding) {
        return nullptr;
    }
    size_t hash = map_key_hash(key);  // an unhashable key raises here, before the table is touched
    if (map->alloc == 0) {
        ov_map_rehash(map);
    }

    for (;;) {
        const size_t alloc = map->alloc;
        ov_map_elem_t *const table = map->table;
        const size_t start = hash % alloc;
        size_t pos = start;
        ov_map_elem_t *avail = nullptr;  // first deleted slot on the way: reused by an insertion
        do {
            ov_map_elem_t *slot = &table[pos];
            if (slot->key == OV_NO_OBJECT) {
                if (!adding) {
                    return nullptr;
                }
                if (avail == nullptr) {
                    avail = slot;
                }
                goto insert;
            }
            if (slot->key == OV_MARKER_OBJECT) {
                if (avail == nullptr) {
                    avail = slot;
                }
            } else if (map_key_matches(slot->key, key, mode) || map->table != table || map->alloc != alloc) {
                if (map->table != table || map->alloc != alloc) {
                    break;  // a user __eq__ grew or rebuilt the table: probe the new one from the start
                }
                if (kind & OV_MAP_LOOKUP_REMOVE_IF_FOUND) {
                    map->used -= 1;
                    // Nothing can probe past an empty successor, so the slot may read as empty again.
                    size_t next = pos + 1 == alloc ? 0 : pos + 1;
                    slot->key = map->table[next].key == OV_NO_OBJECT ? OV_NO_OBJECT : OV_MARKER_OBJECT;
                }
                return slot;
            }
            pos = pos + 1 == alloc ? 0 : pos + 1;
        } while (pos != start);
        if (map->table != table || map->alloc != alloc) {
            continue;
        }

        // Every slot is live or deleted.
        if (!adding) {
            return nullptr;
        }
        if (avail != nullptr) {
            goto insert;
        }
        ov_map_rehash(map);
        continue;

    insert:
        avail->key = key;
        avail->value = OV_NO_OBJECT;
        map->used += 1;
        if (!ov_obj_is_qstr(key)) {
            map->all_keys_are_qstrs = 0;
        }
        return avail;
    }
}

// --- sets ------------------------------------------------------------------------

void ov_set_init(ov_set_t *set, size_t n) {
    set->alloc = n;
    set->used = 0;
    set->table = n > 0 ? m_new0(ov_obj_t, n) : nullptr;
}

void ov_set_clear(ov_set_t *set) {
    if (set->table != nullptr) {
        m_del(ov_obj_t, set->table, set->alloc);
    }
    set->alloc = 0;
    set->used = 0;
    set->table = nullptr;
}

void ov_set_rehash(ov_set_t *set) {
    size_t old_alloc = set->alloc;
    ov_obj_t *old_table = set->table;
    size_t new_alloc = ov_map_growth_size(old_alloc + 1);
    ov_obj_t *new_table = m_new0(ov_obj_t, new_alloc);  // may raise: nothing changed yet
    set->alloc = new_alloc;
    set->used = 0;
    set->table = new_table;
    for (size_t i = 0; i < old_alloc; ++i) {
        ov_obj_t item = old_table[i];
        if (key_is_live(item)) {
            // Distinct items into a table without deleted slots: no comparisons.
            size_t pos = obj_hash_unsigned(item) % new_alloc;
            while (new_table[pos] != OV_NO_OBJECT) {
                pos = pos + 1 == new_alloc ? 0 : pos + 1;
            }
            new_table[pos] = item;
            set->used += 1;
        }
    }
    if (old_table != nullptr) {
        m_del(ov_obj_t, old_table, old_alloc);
    }
}

// Empty a slot by the same rule as a map: marker unless the successor is free.
static inline void set_remove_slot(ov_set_t *set, size_t pos) {
    size_t next = pos + 1 == set->alloc ? 0 : pos + 1;
    set->used -= 1;
    set->table[pos] = set->table[next] == OV_NO_OBJECT ? OV_NO_OBJECT : OV_MARKER_OBJECT;
}

ov_obj_t ov_set_lookup(ov_set_t *set, ov_obj_t item, ov_map_lookup_kind_t kind) {
    const bool adding = (kind & OV_MAP_LOOKUP_ADD_IF_NOT_FOUND) != 0;
    if (set->alloc == 0 && !adding) {
        return OV_NO_OBJECT;
    }
    size_t hash = obj_hash_unsigned(item);
    if (set->alloc == 0) {
        ov_set_rehash(set);
    }
    for (;;) {
        const size_t alloc = set->alloc;
        ov_obj_t *const table = set->table;
        const size_t start = hash % alloc;
        size_t pos = start;
        ov_obj_t *avail = nullptr;
        do {
            ov_obj_t stored = set->table[pos];
            if (stored == OV_NO_OBJECT) {
                if (!adding) {
                    return OV_NO_OBJECT;
                }
                if (avail == nullptr) {
                    avail = &set->table[pos];
                }
                goto insert;
            }
            if (stored == OV_MARKER_OBJECT) {
                if (avail == nullptr) {
                    avail = &set->table[pos];
                }
            } else {
                bool matched = stored == item || ov_obj_equal(stored, item);
                if (set->table != table || set->alloc != alloc) {
                    break;  // a user __eq__ rebuilt the set: probe the new table from the start
                }
                if (matched) {
                    if (kind & OV_MAP_LOOKUP_REMOVE_IF_FOUND) {
                        set_remove_slot(set, pos);
                    }
                    return stored;
                }
            }
            pos = pos + 1 == alloc ? 0 : pos + 1;
        } while (pos != start);
        if (set->table != table || set->alloc != alloc) {
            continue;
        }

        if (!adding) {
            return OV_NO_OBJECT;
        }
        if (avail != nullptr) {
            goto insert;
        }
        ov_set_rehash(set);
        continue;

    insert:
        *avail = item;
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
