// Maps and sets: the one hash-table structure behind every name table
// (globals, class and instance attributes, keyword arguments, the module
// table), dict and OrderedDict, and its sister structure for set/frozenset.
//
// A map keeps its entries in insertion order: `table` is an array of
// `alloc` entries; entries 0..filled-1 have been taken (live, or deleted
// with key OV_MARKER_OBJECT), the rest are free (key OV_NO_OBJECT).  Up to
// OV_MAP_LINEAR_MAX entries the array is all there is and is searched in
// order.  A larger table carries, in the same heap block after the entries,
// the count `filled` and an index: ov_map_index_slots(alloc) cells of 1, 2
// or 4 bytes (by alloc), each 0 (free) or 1 + the number of an entry,
// probed linearly from a start taken from the key's hash.  Since alloc stays
// below three quarters of the index, every probe meets a free cell.  When
// the entries run out the table is rebuilt: deleted entries are dropped
// (order kept) and the capacity grows along the growth list unless a
// quarter or more of the entries were dead.  Walking slots 0..alloc-1 and
// skipping the ones that are not filled therefore visits the keys in
// insertion order, for every kind of map.
//
// Keys are compared by word identity, and by equality only when a key that
// is not an interned string is involved: while all_keys_are_qstrs holds, an
// interned probe compares words only and a probe that is neither interned
// nor a str object cannot be present at all.
//
// Read-only tables (every built-in module and class namespace) are flash
// arrays of ov_rom_map_elem_t wrapped as fixed maps with all three flag
// bits set; they are searched in the order written and own no memory.
// is_ordered marks an OrderedDict's map (and the fixed tables); it no
// longer changes how a map is searched.
//
// Invariant: used counts the live entries; every live entry of an indexed
// table is reached by probing from its key's start cell before a free cell.
#pragma once

#include "py/misc.h"
#include "py/obj.h"

// One entry: key then value.  In a hash table a slot is free when its key
// is OV_NO_OBJECT and deleted when it is OV_MARKER_OBJECT.
struct ov_map_elem_t {
    ov_obj_t key;
    ov_obj_t value;
};

// The same layout, for read-only tables in flash.
struct ov_rom_map_elem_t {
    ov_rom_obj_t key;
    ov_rom_obj_t value;
};
static_assert(sizeof(ov_map_elem_t) == 8 && sizeof(ov_rom_map_elem_t) == 8);

struct ov_map_t {
    size_t all_keys_are_qstrs : 1; // bit 0: every key stored since the last clear/rehash is interned
    size_t is_fixed : 1;           // bit 1: read-only (flash or borrowed): plain lookups only
    size_t is_ordered : 1;         // bit 2: an OrderedDict's map (and every fixed table)
    size_t used : 27;              // live entries
    size_t is_name_dict : 1;       // bit 30: global lookups rely on it: new keys move ov_name_dict_epoch
    size_t is_class_dict : 1;      // bit 31: a class's namespace: changes move ov_class_dict_epoch
    size_t alloc;                  // slots in table
    ov_map_elem_t *table;          // alloc entries; a scanned heap block unless is_fixed
};
static_assert(sizeof(ov_map_t) == 12);

enum ov_map_lookup_kind_t {
    OV_MAP_LOOKUP = 0,
    OV_MAP_LOOKUP_ADD_IF_NOT_FOUND = 1,
    OV_MAP_LOOKUP_REMOVE_IF_FOUND = 2,
    OV_MAP_LOOKUP_ADD_IF_NOT_FOUND_OR_REMOVE_IF_FOUND = 3, // sets only
};

// Moves on every change to a map marked is_class_dict and on every class
// creation: what was read from class namespaces under one value may be
// kept until it moves (py/objtype_cache.h).
extern size_t ov_class_dict_epoch;

// Moves when a key is added to a map marked is_name_dict, when a map is
// copied and at every collection (a dead globals dictionary's address may
// be reused): a name found absent from marked maps under one value stays
// absent until it moves.
extern size_t ov_name_dict_epoch;

// Tables of up to this many entries have no index and are searched in order.
constexpr size_t OV_MAP_LINEAR_MAX = 8;

// A live slot: neither free nor deleted.
static inline bool ov_map_slot_is_filled(const ov_map_t *map, size_t pos) {
    ov_obj_t k = map->table[pos].key;
    return k != OV_NO_OBJECT && k != OV_MARKER_OBJECT;
}

// The capacity a hash table takes for a request of x slots: the first entry
// of the growth list that is >= x; past the list's end x + x/2, made odd.
size_t ov_map_growth_size(size_t x);

// Cells in the index of a table of alloc entries (alloc > OV_MAP_LINEAR_MAX).
static inline size_t ov_map_index_slots(size_t alloc) { return alloc + alloc / 3 + 1; }
// Bytes of the heap block behind a (not fixed) map's table.
size_t ov_map_table_bytes(size_t alloc);

void ov_map_init(ov_map_t *map, size_t n);
// dst becomes an independent copy of src: same flags, capacity and order.
void ov_map_init_copy(ov_map_t *dst, const ov_map_t *src);
void ov_map_init_fixed_table(ov_map_t *map, size_t n, const ov_rom_map_elem_t *table);
void ov_map_deinit(ov_map_t *map);
void ov_map_clear(ov_map_t *map);
void ov_map_rehash(ov_map_t *map);

// Find key.  Adding returns the new entry with value OV_NO_OBJECT for the
// caller to fill; removing returns the entry whose key is already cleared
// (or marked) with the old value still in it, for the caller to read and
// clear.  NULL when absent and not adding.  Raises TypeError for an
// unhashable key, and for anything but a plain lookup in a fixed map.
ov_map_elem_t *ov_map_lookup(ov_map_t *map, ov_obj_t key, ov_map_lookup_kind_t kind);
// The last live entry in order, or NULL when the map is empty.
ov_map_elem_t *ov_map_last(ov_map_t *map);
// Remove an entry found by a lookup or ov_map_last; its value stays in it
// for the caller to read and clear.
void ov_map_remove_entry(ov_map_t *map, ov_map_elem_t *elem);
// Move a live entry to the end (or the front) of the order.
void ov_map_move_entry(ov_map_t *map, ov_map_elem_t *elem, bool to_end);

// --- sets ----------------------------------------------------------------------

// Open addressing over single words (0 free, 4 deleted): an item's probes
// start at hash % alloc, take a few steps scattered by the hash's higher
// bits and then go slot by slot; a set iterates in slot order.  Items are
// always hashed through the generic hash and compared by identity, then
// equality.
// The table block holds one word more, after the slots: the number of
// deleted slots.  Live and deleted slots together never pass three
// quarters of alloc (an insertion that would pass it rebuilds the table
// first, dropping the deleted slots), so a miss meets a free slot soon.
struct ov_set_t {
    size_t alloc;
    size_t used;
    ov_obj_t *table;
};

static inline bool ov_set_slot_is_filled(const ov_set_t *set, size_t pos) {
    ov_obj_t k = set->table[pos];
    return k != OV_NO_OBJECT && k != OV_MARKER_OBJECT;
}

void ov_set_init(ov_set_t *set, size_t n);
// dst becomes an independent copy of src, slot for slot.
void ov_set_init_copy(ov_set_t *dst, const ov_set_t *src);
// The stored item (or the new one when added), or NULL.  Kind 3 adds the
// item when absent and removes it when present.
ov_obj_t ov_set_lookup(ov_set_t *set, ov_obj_t item, ov_map_lookup_kind_t kind);
void ov_set_rehash(ov_set_t *set);
// Remove and return the live item with the lowest slot index; NULL when empty.
ov_obj_t ov_set_remove_first(ov_set_t *set);
void ov_set_clear(ov_set_t *set);

// --- read-only tables --------------------------------------------------------------
//
// Every module and class namespace is written as a flash table:
//
//   static const ov_rom_map_elem_t foo_locals_table[] = {
//       {OV_ROM_QSTR(OV_QSTR_read), OV_ROM_PTR(&foo_read_obj)},
//       {OV_ROM_QSTR(OV_QSTR_SIZE), OV_ROM_INT(64)},
//   };
//   static OV_DEFINE_CONST_DICT(foo_locals_dict, foo_locals_table);
//
// and the type's locals_dict slot (or the module's globals) points at
// (ov_obj_dict_t *)&foo_locals_dict.  Keys must be interned strings: the
// table is searched by word identity, in the order written.  OV_DEFINE_CONST_MAP makes the bare map for
// code that wants an ov_map_t (for example a fixed keyword table).
//
// The OV_ROM_* forms are plain constant expressions so that the tables are
// initialised at compile time and stay in flash.

#define OV_ROM_QSTR(q) ((ov_rom_obj_t)((((uintptr_t)(q)) << 4) | 6))
#define OV_ROM_INT(i) ((ov_rom_obj_t)((((uintptr_t)(i)) << 1) | 1))
#define OV_ROM_PTR(p) ((ov_rom_obj_t)(p))
#define OV_ROM_NONE ((ov_rom_obj_t)0x0E)
#define OV_ROM_FALSE ((ov_rom_obj_t)0x1E)
#define OV_ROM_TRUE ((ov_rom_obj_t)0x3E)

#define OV_DEFINE_CONST_MAP(map_name, table_name)         \
    const ov_map_t map_name = {1,                         \
                               1,                         \
                               1,                         \
                               OV_ARRAY_SIZE(table_name), \
                               0,                         \
                               0,                         \
                               OV_ARRAY_SIZE(table_name), \
                               (ov_map_elem_t *)(const ov_rom_map_elem_t *)(table_name)}

#define OV_DEFINE_CONST_DICT(dict_name, table_name)                                                        \
    const ov_obj_dict_t dict_name = {{&ov_type_dict},                                                      \
                                     {1, 1, 1, OV_ARRAY_SIZE(table_name), 0, 0, OV_ARRAY_SIZE(table_name), \
                                      (ov_map_elem_t *)(const ov_rom_map_elem_t *)(table_name)}}

// A dictionary object: the header and its map (dict, OrderedDict and the
// read-only namespaces above all share it).  Its operations are in py/objdict.h.
struct ov_obj_dict_t {
    ov_obj_base_t base;
    ov_map_t map;
};

extern const ov_obj_type_t ov_type_dict;
