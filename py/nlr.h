// Non-local return: how every error travels.  A function that wants to catch
// registers a jump buffer with nlr_push (which returns 0, and returns again
// with 1 when a jump arrives); code that fails calls nlr_jump with the
// exception and never returns.
//
// Invariants: buffers and jump-callback nodes live on the machine stack and
// are linked newest first; a function that registered a buffer pops it
// before returning normally.  A jump runs (and unlinks) the callbacks
// registered after the target buffer, restores the frame stack to its level
// at registration, and resumes there.  Floating-point state is not restored.
//
// On the host this is built on _setjmp/_longjmp (no signal mask); on the
// chip on nlr_regs_save/nlr_regs_restore (py/nlr_thumb.cpp), never on C++
// exceptions: nothing with a destructor may be alive where a jump can pass.
#pragma once

#include "py/obj.h"

#if defined(__arm__)
// r4-r11, sp, lr, then s16-s31 when the FPU is in use: what the procedure
// call standard says a callee keeps.
#if defined(__ARM_FP)
typedef uint32_t nlr_regs_t[10 + 16];
#else
typedef uint32_t nlr_regs_t[10];
#endif
extern "C" __attribute__((returns_twice)) int nlr_regs_save(nlr_regs_t regs);
extern "C" [[noreturn]] void nlr_regs_restore(nlr_regs_t regs);
#define NLR_SAVE(regs) nlr_regs_save(regs)
#define NLR_RESTORE(regs) nlr_regs_restore(regs)
#else
#include <csetjmp>
typedef jmp_buf nlr_regs_t;
#define NLR_SAVE(regs) _setjmp(regs)
#define NLR_RESTORE(regs) _longjmp(regs, 1)
#endif

struct nlr_buf_t {
    nlr_buf_t *prev;  // the previously registered buffer
    ov_obj_t ret_val; // what nlr_jump was given (the exception)
    nlr_regs_t regs;  // return address, callee-saved registers and stack pointer
    uint8_t *pystack; // frame-stack level at registration
};

struct nlr_jump_callback_node_t;
typedef void (*nlr_jump_callback_fun_t)(void *ctx);

// A callback node lives on the machine stack, usually inside a larger record
// that holds the callback's data; fun is called with the node's address.
struct nlr_jump_callback_node_t {
    nlr_jump_callback_node_t *prev;
    nlr_jump_callback_fun_t fun;
};

void nlr_push_tail(nlr_buf_t *buf);
void nlr_pop();
[[noreturn]] void nlr_jump(ov_obj_t val);
[[noreturn]] void nlr_jump_fail(ov_obj_t val); // no handler: supplied by the supervisor
void nlr_push_jump_callback(nlr_jump_callback_node_t *node, nlr_jump_callback_fun_t fun);
void nlr_pop_jump_callback(bool run_callback);
void nlr_call_jump_callbacks(nlr_buf_t *buf);

// nlr_push must expand in the registering function's own frame.
#define nlr_push(buf) (nlr_push_tail(buf), NLR_SAVE((buf)->regs))

// The two jump callbacks the interpreter uses.
struct nlr_jump_callback_node_globals_locals_t {
    nlr_jump_callback_node_t callback;
    ov_obj_dict_t *globals;
    ov_obj_dict_t *locals;
};
void ov_globals_locals_set_from_nlr_jump_callback(void *ctx);

struct nlr_jump_callback_node_call_function_1_t {
    nlr_jump_callback_node_t callback;
    void (*func)(void *);
    void *arg;
};
void ov_call_function_1_from_nlr_jump_callback(void *ctx);
