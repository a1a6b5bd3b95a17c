// The interpreter state: everything one interpreter instance owns outside
// its heap objects, in one static record, ov_state_ctx.
//
// Invariant: the collector's roots are exactly the words of roots; the
// fields that outlive a run (thread, mem, roots.vfs) lie outside what
// ov_init clears at the start of every run (the rest of roots, and run).
#pragma once

#include <cstddef>
#include <type_traits>

#include "py/obj.h"

struct nlr_buf_t;
struct nlr_jump_callback_node_t;
struct qstr_pool_t;
struct ov_vfs_mount_t;

// --- the heap -------------------------------------------------------------

// One area of the garbage-collected heap: tables, then the pool of 16-byte blocks.
struct ov_state_mem_area_t {
    ov_state_mem_area_t *next;         // next area, NULL for the last
    uint8_t *gc_alloc_table_start;     // two bits a block
    size_t gc_alloc_table_byte_len;    // a quarter of the number of blocks
    uint8_t *gc_finaliser_table_start; // one bit a block: has __del__
    uint8_t *gc_collect_table_start;   // one bit a block: scan its words
    uint8_t *gc_pool_start;            // first block, 16-byte aligned
    uint8_t *gc_pool_end;              // end of the last block
    size_t gc_last_free_atb_index;     // no free single block lies before this table byte
    size_t gc_last_used_block;         // highest block that may be in use
};

constexpr size_t OV_GC_MARK_STACK_LEN = 64;
constexpr size_t OV_GC_DEFERRED_LEN = 8;

struct ov_state_mem_t {
    ov_state_mem_area_t area;                                 // the first area (embedded)
    int gc_stack_overflow;                                    // a push was refused: rescan needed
    size_t gc_block_stack[OV_GC_MARK_STACK_LEN];              // mark stack: block numbers ...
    ov_state_mem_area_t *gc_area_stack[OV_GC_MARK_STACK_LEN]; // ... and their areas
    uint16_t gc_auto_collect_enabled;                         // 1 after gc_init
    ov_state_mem_area_t *gc_last_free_area;                   // where the next search begins
    // Unreachable objects whose finaliser needs a usable heap (OV_TYPEBIT_DEFERRED_FINALISER), kept
    // alive by the collector until it runs after the collection; marked as roots meanwhile.
    ov_obj_t gc_deferred[OV_GC_DEFERRED_LEN];
    size_t gc_deferred_len;
};

// --- kept by ov_init ---------------------------------------------------------------

// The machine-stack guard, the frame stack and the heap lock: the run cycle
// sets them up before ov_init, which leaves them alone.  Not roots.
struct ov_state_thread_t {
    char *stack_top;    // top of the interpreter thread's machine stack
    size_t stack_limit; // bytes of machine stack a run may use
    uint8_t *pystack_start;
    uint8_t *pystack_end;
    uint8_t *pystack_cur;   // frames are taken and released last-in first-out here
    uint16_t gc_lock_depth; // bit 0: collecting; bits above: nested heap locks
};

// --- the collector's roots ---------------------------------------------------------

constexpr size_t OV_READLINE_HIST_SIZE = 8;

// The mount list outlives the interpreter: its static records (the root
// drive) stay from run to run, and the run cycle unlinks the records on the
// heap before the heap goes.  Roots all the same, since a program's mounts
// live on the heap while it runs.
struct ov_state_vfs_t {
    ov_vfs_mount_t *cur;         // mount of the current directory (NULL: the VFS root)
    ov_vfs_mount_t *mount_table; // head of the mount list, newest first
};

// Every word the collector scans as a root, and nothing else: gc_collect
// marks from the whole record by its size.  Each field is one word that is
// 0 or may point into the heap; non-pointer state goes in ov_state_run_t.
// ov_init clears everything before vfs.
struct ov_state_roots_t {
    ov_obj_dict_t *dict_locals;
    ov_obj_dict_t *dict_globals;
    nlr_buf_t *nlr_top;                              // most recent jump buffer
    nlr_jump_callback_node_t *nlr_jump_callback_top; // most recent jump callback
    volatile ov_obj_t ov_pending_exception;          // raised at the next pending check
    ov_obj_t stop_iteration_arg;
    qstr_pool_t *last_pool;              // newest interned-string pool
    uint8_t *qstr_last_chunk;            // character block being filled: its strings point inside
                                         // it, which keeps nothing alive, so it is a root itself
    ov_obj_t ov_emergency_traceback_obj; // used when the heap cannot give one
    ov_obj_t ov_emergency_exception_obj;
    ov_obj_t ov_kbd_exception;    // raised by the interrupt character
    ov_obj_t ov_reload_exception; // raised by an automatic reload
    ov_obj_t ov_loaded_modules_dict;
    ov_obj_t dict_main; // the __main__ module's globals
    ov_obj_t ov_module_builtins_override_dict;
    ov_obj_t readline_hist[OV_READLINE_HIST_SIZE];
    void *repl_reserve; // heap held back from typed code for compiling the next line
    ov_obj_t ov_sys_argv;
    ov_obj_t ov_sys_path;
    char *cwd_path;     // current directory, absolute, on the heap; NULL means "/"
    ov_obj_t fun_attrs; // dict: a function -> the dict of attributes stored on it
    ov_state_vfs_t vfs; // kept by ov_init (last, outside the cleared part)
};

// Scanning the record word by word finds every pointer only when no field
// is narrower than a word or padded.
static_assert(alignof(ov_state_roots_t) == sizeof(void *) && sizeof(ov_state_roots_t) % sizeof(void *) == 0);
static_assert(std::has_unique_object_representations_v<ov_state_roots_t>, "padding inside the roots");
static_assert(offsetof(ov_state_roots_t, vfs) + sizeof(ov_state_vfs_t) == sizeof(ov_state_roots_t),
              "the mount list must follow the part ov_init clears");

// --- one run's state besides the roots: cleared by ov_init -------------------------

struct ov_state_run_t {
    size_t qstr_last_alloc;  // size of roots.qstr_last_chunk
    size_t qstr_last_used;   // bytes used in it
    uint8_t warnings_action; // warnings_action_t
};

struct ov_state_ctx_t {
    ov_state_thread_t thread;
    ov_state_mem_t mem;
    ov_state_roots_t roots;
    ov_state_run_t run;
};

extern ov_state_ctx_t ov_state_ctx;
