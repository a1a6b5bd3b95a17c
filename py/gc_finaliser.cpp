// Running an object's __del__ before the collector frees it.
//
// Invariant: called only by the collector, with the heap locked by the
// running collection; whatever the finaliser raises is printed and goes no
// further, so the collection always completes.
#include "py/gc.h"
#include "py/nlr.h"
#include "py/obj.h"
#include "py/qstr.h"

#if __has_include("py/map.h")
#include "py/map.h"
#include "py/objfun.h"
#define TW_GC_HAVE_MAPS 1
#endif

#if __has_include("py/objexcept.h")
#include "py/objexcept.h"
#include "py/print.h"
#define TW_GC_HAVE_EXC_PRINT 1
#endif

// __del__ from the type's own namespace, or OV_NO_OBJECT.
static ov_obj_t lookup_del(ov_obj_t obj) {
#ifdef TW_GC_HAVE_MAPS
    const ov_obj_type_t *type = ((const ov_obj_base_t *)obj)->type;
    if (!OV_OBJ_TYPE_HAS_SLOT(type, locals_dict)) {
        return OV_NO_OBJECT;
    }
    ov_obj_dict_t *locals = OV_OBJ_TYPE_GET_SLOT(type, locals_dict);
    if (locals == nullptr) {
        return OV_NO_OBJECT;
    }
    ov_map_elem_t *elem = ov_map_lookup(&locals->map, ov_obj_new_qstr(OV_QSTR___del__), OV_MAP_LOOKUP);
    return elem != nullptr ? elem->value : OV_NO_OBJECT;
#else
    // PENDING: the maps API is not there yet; until it is, no type has a __del__.
    (void)obj;
    return OV_NO_OBJECT;
#endif
}

void ov_obj_run_finaliser(ov_obj_t obj) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        ov_obj_t del = lookup_del(obj);
        if (del != OV_NO_OBJECT) {
#ifdef TW_GC_HAVE_MAPS
            ov_call_function_1(del, obj);
#endif
        }
        nlr_pop();
    } else {
#ifdef TW_GC_HAVE_EXC_PRINT
        ov_obj_print_exception(&ov_plat_print, nlr.ret_val);
#endif
    }
}
