// Exception objects, their tracebacks, and the operations on them that do
// not raise.  (The raising functions and the class records are declared in
// py/runtime.h.)
//
// Invariant: creating an exception, adding a traceback entry and
// formatting a message never raise, even on a full or locked heap: they
// fall back to the reserved emergency objects and drop what does not fit.
// Every exception's args is a tuple and its traceback a traceback object
// (the shared empty ones when there is nothing).
#pragma once

#include <cstdarg>

#include "py/obj.h"
#include "py/objtuple.h"
#include "py/runtime.h"

// Entries are (file qstr, line, block qstr or 0) triples, innermost first.
struct ov_obj_traceback_t {
    ov_obj_base_t base;
    uint16_t alloc; // words in data
    uint16_t len;   // words used, a multiple of 3
    size_t *data;   // heap words, never scanned (they hold no pointers)
};

struct ov_obj_exception_t {
    ov_obj_base_t base;
    ov_obj_tuple_t *args;          // the empty tuple when none
    ov_obj_traceback_t *traceback; // the empty traceback when none
    ov_obj_t cause;                // raise ... from cause, or NULL
    ov_obj_t context;              // the exception being handled when raised, or NULL
    bool suppress_context;         // set when a cause is assigned
    bool marked;                   // being printed as part of a chain
};

extern const ov_obj_type_t ov_type_traceback;
extern const ov_obj_traceback_t ov_const_empty_traceback_obj;

// The shared constructor of every exception class: positional arguments only.
ov_obj_t ov_obj_exception_make_new(const ov_obj_type_t *type, size_t n_args, size_t n_kw, const ov_obj_t *args);
void ov_obj_exception_print(const ov_print_t *print, ov_obj_t self, ov_print_kind_t kind);
void ov_obj_exception_attr(ov_obj_t self, qstr attr, ov_obj_t *dest);

// Sets up the reserved exception objects of a run (emergency exception and
// traceback); called by ov_init once the heap exists.
void ov_exceptions_init();

// Creation without raising.  Only classes built on the shared constructor
// are accepted.
ov_obj_t ov_obj_new_exception(const ov_obj_type_t *exc_type);
ov_obj_t ov_obj_new_exception_args(const ov_obj_type_t *exc_type, size_t n_args, const ov_obj_t *args);
ov_obj_t ov_obj_new_exception_arg1(const ov_obj_type_t *exc_type, ov_obj_t arg);
// msg is a format with no arguments; NULL gives an exception without arguments.
ov_obj_t ov_obj_new_exception_msg(const ov_obj_type_t *exc_type, ov_rom_error_text_t msg);
ov_obj_t ov_obj_new_exception_msg_varg(const ov_obj_type_t *exc_type, ov_rom_error_text_t fmt, ...);
ov_obj_t ov_obj_new_exception_msg_vlist(const ov_obj_type_t *exc_type, ov_rom_error_text_t fmt, va_list args);

bool ov_obj_is_exception_type(ov_obj_t o);
bool ov_obj_is_exception_instance(ov_obj_t o);
bool ov_obj_is_native_exception_instance(ov_obj_t o);
// The built-in exception object of an exception value, or NULL.
ov_obj_exception_t *ov_obj_exception_get_native(ov_obj_t o);
// exc (instance or class) against a class, or a tuple of classes.
bool ov_obj_exception_match(ov_obj_t exc, ov_const_obj_t exc_type);
ov_obj_t ov_obj_exception_get_value(ov_obj_t exc);
void ov_obj_exception_initialize0(ov_obj_exception_t *exc, const ov_obj_type_t *type);

void ov_obj_exception_add_traceback(ov_obj_t exc, qstr file, size_t line, qstr block);
void ov_obj_exception_get_traceback(ov_obj_t exc, size_t *n, size_t **values);
// Also clears cause, context, suppress_context and marked.
void ov_obj_exception_clear_traceback(ov_obj_t exc);

// The object a raise statement raises for o.
ov_obj_t ov_make_raise_obj(ov_obj_t o);

// The text of an uncaught exception: chained exceptions, traceback, then
// the "Class: message" line.  limit selects traceback entries (0: all).
void ov_obj_print_exception(const ov_print_t *print, ov_obj_t exc);
void ov_obj_print_exception_with_limit(const ov_print_t *print, ov_obj_t exc, ov_int_t limit);

// The text for an errno value (NULL when it has none): the common ones in
// words, the others by their errno name.
const char *ov_errno_to_str(ov_obj_t errno_val);
