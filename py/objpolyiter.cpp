// The polymorphic iterator: one type for every built-in iterator that keeps
// its next function in the object itself, so an iterator fitting the
// caller's four-word buffer needs no type record of its own.  The variant
// with a finaliser runs it from __del__ (directory listings close their
// handle that way).
// Invariant: iternext is set before the object is handed out.
#include "py/map.h"
#include "py/objdict.h"
#include "py/objfun.h"
#include "py/objtype.h"
#include "py/qstr.h"
#include "py/runtime.h"

static ov_obj_t polymorph_iter_next(ov_obj_t self) {
    return ov_obj_to_ptr<ov_obj_polymorph_iter_t>(self)->iternext(self);
}

OV_DEFINE_CONST_OBJ_TYPE(ov_type_polymorph_iter, OV_QSTR_iterator, OV_TYPEBIT_SELF_ITERATOR, iternext,
                         polymorph_iter_next);

static ov_obj_t polymorph_iter_del(ov_obj_t self) {
    return ov_obj_to_ptr<ov_obj_polymorph_iter_with_finaliser_t>(self)->finaliser(self);
}
static OV_DEFINE_CONST_FUN_OBJ_1(polymorph_iter_del_obj, polymorph_iter_del);

static const ov_rom_map_elem_t polymorph_iter_locals_table[] = {
    {OV_ROM_QSTR(OV_QSTR___del__), OV_ROM_PTR(&polymorph_iter_del_obj)},
};
static OV_DEFINE_CONST_DICT(polymorph_iter_locals_dict, polymorph_iter_locals_table);

OV_DEFINE_CONST_OBJ_TYPE(ov_type_polymorph_iter_with_finaliser, OV_QSTR_iterator, OV_TYPEBIT_SELF_ITERATOR, iternext,
                         polymorph_iter_next, locals_dict, (ov_obj_dict_t *)&polymorph_iter_locals_dict);

// --- protocol tables ------------------------------------------------------------------------

const void *ov_proto_get(uint16_t name, ov_obj_t obj) {
    const ov_obj_type_t *type = ov_obj_get_type(obj);
    if (!OV_OBJ_TYPE_HAS_SLOT(type, protocol)) {
        return nullptr;
    }
    const void *proto = OV_OBJ_TYPE_GET_SLOT(type, protocol);
    if (proto == nullptr || *(const uint16_t *)proto != name) {
        return nullptr;
    }
    return proto;
}

const void *ov_proto_get_or_throw(uint16_t name, ov_obj_t obj) {
    const void *proto = ov_proto_get(name, obj);
    if (proto == nullptr) {
        ov_raise_TypeError_varg("'%q' object does not support '%q'", (qstr)ov_obj_get_type(obj)->name, (qstr)name);
    }
    return proto;
}
