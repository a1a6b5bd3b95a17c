// The interpreter state: everything one interpreter instance owns outside
// its heap objects, in one static record, ov_state_ctx.
//
// Invariant: the collector's root block is the run of words from
// thread.dict_locals up to, not including, vm.qstr_last_chunk.  Every field
// in that run is a word that may point into the heap (unused words are 0),
// and no field that is not a heap pointer may be placed inside it.  Fields
// that are not roots go before dict_locals (thread) or after the chunk
// fields (vm).  The record is cleared at the start of every run.
#pragma once

#include "py/obj.h"

struct nlr_buf_t;
struct nlr_jump_callback_node_t;
struct qstr_pool_t;
struct ov_vfs_mount_t;

// --- the heap -------------------------------------------------------------

// One area of the garbage-collected heap: tables, then the pool of 16-byte blocks.
struct ov_state_mem_area_t {
    ov_state_mem_area_t *next;        // next area, NULL for the last
    uint8_t *gc_alloc_table_start;    // two bits a block
    size_t gc_alloc_table_byte_len;   // a quarter of the number of blocks
    uint8_t *gc_finaliser_table_start;// one bit a block: has __del__
    uint8_t *gc_collect_table_start;  // one bit a block: scan its words
    uint8_t *gc_pool_start;           // first block, 16-byte aligned
    uint8_t *gc_pool_end;             // end of the last block
    size_t gc_last_free_atb_index;    // no free single block lies before this table byte
    size_t gc_last_used_block;        // highest block that may be in use
};

constexpr size_t OV_GC_MARK_STACK_LEN = 64;
constexpr size_t OV_GC_DEFERRED_LEN = 8;

struct ov_state_mem_t {
    ov_state_mem_area_t area;                          // the first area (embedded)
    int gc_stack_overflow;                             // a push was refused: rescan needed
    size_t gc_block_stack[OV_GC_MARK_STACK_LEN];       // mark stack: block numbers ...
    ov_state_mem_area_t *gc_area_stack[OV_GC_MARK_STACK_LEN];  // ... and their areas
    uint16_t gc_auto_collect_enabled;                  // 1 after gc_init
    ov_state_mem_area_t *gc_last_free_area;            // where the next search begins
    // Unreachable objects whose finaliser needs a usable heap (OV_TYPEBIT_DEFERRED_FINALISER), kept
    // alive by the collector until it runs after the collection; marked as roots meanwhile.
    ov_obj_t gc_deferred[OV_GC_DEFERRED_LEN];
    size_t gc_deferred_len;
};

// --- per-thread state ----------------------------------------------------------

struct ov_state_thread_t {
    // Not roots: the machine-stack guard and the frame stack bounds.
    char *stack_top;          // top of the interpreter thread's machine stack
    size_t stack_limit;       // bytes of machine stack a run may use
    uint8_t *pystack_start;
    uint8_t *pystack_end;
    uint8_t *pystack_cur;     // frames are taken and released last-in first-out here
    uint16_t gc_lock_depth;   // bit 0: collecting; bits above: nested heap locks
    uint8_t warnings_action;  // warnings_action_t

    // Roots from here on.
    ov_obj_dict_t *dict_locals;
    ov_obj_dict_t *dict_globals;
    nlr_buf_t *nlr_top;                                // most recent jump buffer
    nlr_jump_callback_node_t *nlr_jump_callback_top;   // most recent jump callback
    volatile ov_obj_t ov_pending_exception;            // raised at the next pending check
    ov_obj_t stop_iteration_arg;
};

// --- per-interpreter state -------------------------------------------------------

constexpr size_t OV_READLINE_HIST_SIZE = 8;

struct ov_state_vm_t {
    // Roots, continuing the thread's root run.
    qstr_pool_t *last_pool;                // newest interned-string pool
    void *tracked_allocs;                  // list of tracked allocations
    ov_obj_t ov_emergency_traceback_obj;   // used when the heap cannot give one
    ov_obj_t ov_emergency_exception_obj;
    ov_obj_t ov_kbd_exception;             // raised by the interrupt character
    ov_obj_t ov_reload_exception;          // raised by an automatic reload
    ov_obj_t ov_loaded_modules_dict;
    ov_obj_t dict_main;                    // the __main__ module's globals
    ov_obj_t ov_module_builtins_override_dict;
    ov_obj_t readline_hist[OV_READLINE_HIST_SIZE];
    void *repl_reserve;                    // heap held back from typed code for compiling the next line
    ov_obj_t ov_sys_argv;
    ov_obj_t ov_sys_path;
    ov_obj_t sys_mutable[4];               // sys attributes a program may replace
    char *cwd_path;                        // current directory, absolute, on the heap; NULL means "/"
    ov_vfs_mount_t *vfs_cur;               // mount of the current directory (NULL: the VFS root)
    ov_vfs_mount_t *vfs_mount_table;       // head of the mount list, newest first

    // Not roots (the chunk is reached through last_pool's strings).
    uint8_t *qstr_last_chunk;              // character block being filled
    size_t qstr_last_alloc;                // its size
    size_t qstr_last_used;                 // bytes used in it

    bool vm_is_running;
};

struct ov_state_ctx_t {
    ov_state_thread_t thread;
    ov_state_vm_t vm;
    ov_state_mem_t mem;
};

extern ov_state_ctx_t ov_state_ctx;

#define OV_STATE_VM(x) (ov_state_ctx.vm.x)
#define OV_STATE_MEM(x) (ov_state_ctx.mem.x)
#define OV_STATE_THREAD(x) (ov_state_ctx.thread.x)

// The collector's root block, as a word range.
static inline ov_obj_t *ov_state_root_start() { return (ov_obj_t *)&ov_state_ctx.thread.dict_locals; }
static inline ov_obj_t *ov_state_root_end() { return (ov_obj_t *)&ov_state_ctx.vm.qstr_last_chunk; }
