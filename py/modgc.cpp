// The `gc` module's functions: collection on demand, the automatic
// collection switch, and the heap's free and used bytes.
//
// Invariant: mem_free counts what an allocation could still get, the free
// blocks of every area plus the largest area the outer heap could add.
#include "py/gc.h"
#include "py/modgc.h"
#include "py/objmodule.h"
#include "py/qstr.h"
#include "py/state.h"

ov_obj_t modgc_collect() {
    gc_collect();
    // Called from Python: a safe point for the finalisers the collection had to put off.
    gc_run_deferred_finalisers();
    return ov_const_none;
}

ov_obj_t modgc_disable() {
    ov_state_ctx.mem.gc_auto_collect_enabled = 0;
    return ov_const_none;
}

ov_obj_t modgc_enable() {
    ov_state_ctx.mem.gc_auto_collect_enabled = 1;
    return ov_const_none;
}

ov_obj_t modgc_isenabled() { return ov_obj_new_bool(ov_state_ctx.mem.gc_auto_collect_enabled != 0); }

// Heap sizes stay far below the small-int range on this board.
ov_obj_t modgc_mem_free() {
    gc_info_t info;
    gc_info(&info);
    return ov_obj_new_small_int((ov_int_t)(info.free + info.max_new_split));
}

ov_obj_t modgc_mem_alloc() {
    gc_info_t info;
    gc_info(&info);
    return ov_obj_new_small_int((ov_int_t)info.used);
}

OV_DEFINE_CONST_FUN_OBJ_0(gc_collect_obj, modgc_collect);
OV_DEFINE_CONST_FUN_OBJ_0(gc_disable_obj, modgc_disable);
OV_DEFINE_CONST_FUN_OBJ_0(gc_enable_obj, modgc_enable);
OV_DEFINE_CONST_FUN_OBJ_0(gc_isenabled_obj, modgc_isenabled);
OV_DEFINE_CONST_FUN_OBJ_0(gc_mem_free_obj, modgc_mem_free);
OV_DEFINE_CONST_FUN_OBJ_0(gc_mem_alloc_obj, modgc_mem_alloc);

static const ov_rom_map_elem_t gc_module_globals_table[] = {
    {OV_ROM_QSTR(OV_QSTR___name__), OV_ROM_QSTR(OV_QSTR_gc)},
    {OV_ROM_QSTR(OV_QSTR_collect), OV_ROM_PTR(&gc_collect_obj)},
    {OV_ROM_QSTR(OV_QSTR_disable), OV_ROM_PTR(&gc_disable_obj)},
    {OV_ROM_QSTR(OV_QSTR_enable), OV_ROM_PTR(&gc_enable_obj)},
    {OV_ROM_QSTR(OV_QSTR_isenabled), OV_ROM_PTR(&gc_isenabled_obj)},
    {OV_ROM_QSTR(OV_QSTR_mem_free), OV_ROM_PTR(&gc_mem_free_obj)},
    {OV_ROM_QSTR(OV_QSTR_mem_alloc), OV_ROM_PTR(&gc_mem_alloc_obj)},
};
static OV_DEFINE_CONST_DICT(gc_module_globals, gc_module_globals_table);
extern const ov_obj_module_t ov_module_gc;
const ov_obj_module_t ov_module_gc = {{&ov_type_module}, (ov_obj_dict_t *)&gc_module_globals};
OV_REGISTER_MODULE(OV_QSTR_gc, ov_module_gc);
