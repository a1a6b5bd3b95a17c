// The descriptor objects: staticmethod, classmethod and property.
//
// They are inert wrappers; member conversion and the instance attribute
// handlers give them their meaning.  A property never changes once made:
// getter(), setter() and deleter() return a new one (the decorator idiom
// relies on the old one staying as it was).
#include "py/argcheck.h"
#include "py/misc.h"
#include "py/map.h"
#include "py/objdict.h"
#include "py/objfun.h"
#include "py/objmalloc.h"
#include "py/objtype.h"
#include "py/qstr.h"
#include "py/runtime.h"

// --- staticmethod / classmethod -------------------------------------------------------

static ov_obj_t new_static_class_method(const ov_obj_type_t *type, ov_obj_t fun) {
    // Both wrappers share this layout, so the type word alone tells a staticmethod from a
    // classmethod.
    ov_obj_static_class_method_t *o = ov_obj_malloc(ov_obj_static_class_method_t, type);
    o->fun = fun;
    return ov_obj_from_ptr(o);
}

ov_obj_t ov_obj_new_staticmethod(ov_obj_t fun) { return new_static_class_method(&ov_type_staticmethod, fun); }
ov_obj_t ov_obj_new_classmethod(ov_obj_t fun) { return new_static_class_method(&ov_type_classmethod, fun); }

static ov_obj_t static_class_method_make_new(const ov_obj_type_t *type, size_t n_args, size_t n_kw,
                                             const ov_obj_t *args) {
    // Takes exactly one positional argument and no keywords, so args[0] is there to read below.
    ov_arg_check_num(n_args, n_kw, 1, 1, false);
    // The type being called is passed on, which lets one constructor serve both type records.
    return new_static_class_method(type, args[0]);
}

OV_DEFINE_CONST_OBJ_TYPE(ov_type_staticmethod, OV_QSTR_staticmethod, 0, make_new, static_class_method_make_new);
OV_DEFINE_CONST_OBJ_TYPE(ov_type_classmethod, OV_QSTR_classmethod, 0, make_new, static_class_method_make_new);

// --- property -------------------------------------------------------------------------------

static ov_obj_t new_property(ov_obj_t getter, ov_obj_t setter, ov_obj_t deleter) {
    ov_obj_property_t *o = ov_obj_malloc(ov_obj_property_t, &ov_type_property);
    // The order getter, setter, deleter is fixed: property_replace and its three callers address
    // these entries as 0, 1 and 2.
    o->proxy[0] = getter;
    o->proxy[1] = setter;
    o->proxy[2] = deleter;
    return ov_obj_from_ptr(o);
}

// property(fget=None, fset=None, fdel=None, doc=None); doc is ignored.
static ov_obj_t property_make_new(const ov_obj_type_t *type, size_t n_args, size_t n_kw, const ov_obj_t *args) {
    // These indices must follow the order of the allowed table, since the parser fills vals by
    // table position.
    enum { ARG_fget, ARG_fset, ARG_fdel, ARG_doc };
    static const ov_arg_t allowed[] = {
        {OV_QSTR_fget, OV_ARG_OBJ, {.u_rom_obj = OV_ROM_NONE}},
        {OV_QSTR_fset, OV_ARG_OBJ, {.u_rom_obj = OV_ROM_NONE}},
        {OV_QSTR_fdel, OV_ARG_OBJ, {.u_rom_obj = OV_ROM_NONE}},
        {OV_QSTR_doc, OV_ARG_OBJ, {.u_rom_obj = OV_ROM_NONE}},
    };
    ov_arg_val_t vals[OV_ARRAY_SIZE(allowed)];
    // Arguments may come by position or by keyword, and those left out become None. So property(f)
    // ends up with the entries f, None, None.
    ov_arg_parse_all_kw_array(n_args, n_kw, args, OV_ARRAY_SIZE(allowed), allowed, vals);
    return new_property(vals[ARG_fget].u_obj, vals[ARG_fset].u_obj, vals[ARG_fdel].u_obj);
}

// Hands out the object's own three-entry array, not a copy, so the pointer is good only while the
// property is alive.
const ov_obj_t *ov_obj_property_get(ov_obj_t self) { return ov_obj_to_ptr<ov_obj_property_t>(self)->proxy; }

static ov_obj_t property_replace(ov_obj_t self_in, size_t which, ov_obj_t fun) {
    const ov_obj_t *p = ov_obj_property_get(self_in);
    // Working on a local copy leaves the original property untouched. From (g, None, None),
    // setter(s) builds (g, s, None), and the old object still reads (g, None, None).
    ov_obj_t proxy[3] = {p[0], p[1], p[2]};
    proxy[which] = fun;
    return new_property(proxy[0], proxy[1], proxy[2]);
}

// As decorators, these receive the decorated function as fun, and the new property they return is
// what gets bound to that function's name. A class body must therefore reuse the property's name
// to replace it; under another name, both properties exist side by side.
static ov_obj_t property_getter(ov_obj_t self, ov_obj_t fun) { return property_replace(self, 0, fun); }
static ov_obj_t property_setter(ov_obj_t self, ov_obj_t fun) { return property_replace(self, 1, fun); }
static ov_obj_t property_deleter(ov_obj_t self, ov_obj_t fun) { return property_replace(self, 2, fun); }
static OV_DEFINE_CONST_FUN_OBJ_2(property_getter_obj, property_getter);
static OV_DEFINE_CONST_FUN_OBJ_2(property_setter_obj, property_setter);
static OV_DEFINE_CONST_FUN_OBJ_2(property_deleter_obj, property_deleter);

static const ov_rom_map_elem_t property_locals_table[] = {
    {OV_ROM_QSTR(OV_QSTR_getter), OV_ROM_PTR(&property_getter_obj)},
    {OV_ROM_QSTR(OV_QSTR_setter), OV_ROM_PTR(&property_setter_obj)},
    {OV_ROM_QSTR(OV_QSTR_deleter), OV_ROM_PTR(&property_deleter_obj)},
};
static OV_DEFINE_CONST_DICT(property_locals_dict, property_locals_table);

// With no attr handler of its own, the type offers getter, setter and deleter through its locals
// dictionary.
OV_DEFINE_CONST_OBJ_TYPE(ov_type_property, OV_QSTR_property, 0, make_new, property_make_new, locals_dict,
                         (ov_obj_dict_t *)&property_locals_dict);
