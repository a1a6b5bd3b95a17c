// The (class, name) lookup cache: what a search of the class dictionaries
// along a run-time class's bases found for a name, so that attribute loads
// and method calls on instances skip the walk.
//
// Only classes whose bases are all run-time classes (and `object`) are
// cached: a search that meets a built-in type depends on the instance, not
// only on the class.  Invariant: an entry is used only while the class-dict
// epoch (py/map.h) is the one it was stored under.  The epoch moves on every
// change to any class dictionary and on every class creation, so no entry
// can outlive a change to a dictionary it was read from, nor be read for a
// new class that happens to sit where a dead one was; while it is current,
// the value it holds is still in that dictionary, so it stays alive.
#include "py/objtype_cache.h"

#include "py/map.h"

namespace {

struct cache_entry_t {
    const ov_obj_type_t *type; // the class the search started from
    qstr attr;
    size_t slot_offset;
    size_t epoch;               // ov_class_dict_epoch when stored
    const ov_obj_type_t *owner; // where the name was found; NULL: nowhere
    ov_obj_t value;
};

constexpr size_t CACHE_SIZE = 64; // a power of two
cache_entry_t cache[CACHE_SIZE];

inline cache_entry_t &slot_for(const ov_obj_type_t *type, qstr attr, size_t slot_offset) {
    uint32_t h = ((uint32_t)(uintptr_t)type >> 4) * 0x9E3779B1u ^ (uint32_t)attr * 0x85EBCA77u ^ (uint32_t)slot_offset;
    return cache[(h >> 16) & (CACHE_SIZE - 1)];
}

} // namespace

bool ov_class_cache_get(const ov_obj_type_t *type, qstr attr, size_t slot_offset, const ov_obj_type_t **owner,
                        ov_obj_t *value) {
    const cache_entry_t &e = slot_for(type, attr, slot_offset);
    if (e.type != type || e.attr != attr || e.slot_offset != slot_offset || e.epoch != ov_class_dict_epoch) {
        return false;
    }
    *owner = e.owner;
    *value = e.value;
    return true;
}

void ov_class_cache_put(const ov_obj_type_t *type, qstr attr, size_t slot_offset, size_t epoch,
                        const ov_obj_type_t *owner, ov_obj_t value) {
    cache_entry_t &e = slot_for(type, attr, slot_offset);
    e.type = type;
    e.attr = attr;
    e.slot_offset = slot_offset;
    e.epoch = epoch;
    e.owner = owner;
    e.value = value;
}
