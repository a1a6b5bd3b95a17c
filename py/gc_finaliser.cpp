// Running an object's __del__ before the collector frees it, and scheduling
// the finalisers the collector puts off until the heap is usable.
//
// Invariant: whatever the finaliser raises is printed and goes no further --
// not even an exception raised while printing it -- so the collection (or
// the deferred run) always completes and the heap is unlocked afterwards.
#include "py/gc.h"
#include "py/map.h"
#include "py/nlr.h"
#include "py/obj.h"
#include "py/objfun.h"
#include "py/print.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "supervisor/shared/background_callback.h"

// __del__ from the type's own namespace, or OV_NO_OBJECT.  (Inherited
// finalisers are found once class lookup exists.)
static ov_obj_t lookup_del(ov_obj_t obj) {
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
}

void ov_obj_run_finaliser(ov_obj_t obj) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        ov_obj_t del = lookup_del(obj);
        if (del != OV_NO_OBJECT) {
            ov_call_function_1(del, obj);
        }
        nlr_pop();
        return;
    }
    ov_obj_t exc = nlr.ret_val;
    nlr_buf_t print_nlr;
    if (nlr_push(&print_nlr) == 0) {
        ov_obj_print_exception(&ov_plat_print, exc);
        nlr_pop();
    }
    // A failure while printing is dropped: the collection must finish.
}

// Deferred finalisers run as a background callback: between byte codes, where running Python is
// safe, never inside the allocation that started the collection.
static background_callback_t deferred_finalisers_cb;

static void run_deferred_finalisers_cb(void *data) {
    (void)data;
    gc_run_deferred_finalisers();
}

void gc_deferred_finalisers_queued() {
    background_callback_add(&deferred_finalisers_cb, run_deferred_finalisers_cb, nullptr);
}
