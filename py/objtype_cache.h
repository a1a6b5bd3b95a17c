// The (class, name) lookup cache of py/objtype_cache.cpp: results of
// searching the class dictionaries along a run-time class's bases.
#pragma once

#include "py/obj.h"

// The result stored for the search (type, attr, slot_offset) under the
// current epoch: true with owner (the class where it was found, NULL when
// it was found nowhere) and value; false when nothing current is stored.
bool ov_class_cache_get(const ov_obj_type_t *type, qstr attr, size_t slot_offset, const ov_obj_type_t **owner,
                        ov_obj_t *value);
// Store a result found while the epoch was `epoch`.
void ov_class_cache_put(const ov_obj_type_t *type, qstr attr, size_t slot_offset, size_t epoch,
                        const ov_obj_type_t *owner, ov_obj_t value);
