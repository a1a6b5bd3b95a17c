// Raising: every error inside the interpreter is a Python exception thrown
// with these functions through nlr_jump.  None of them returns.
//
// A message is a compressed message (py/message.h), written as a string
// literal at the call: the format conversions are %q for a qstr, %S for a
// message, %s for a C string, %d/%u/%x for numbers.
#pragma once

#include <cstdarg>

#include "py/message.h"
#include "py/obj.h"

[[noreturn]] void ov_raise_msg(const ov_obj_type_t *exc_type, ov_rom_error_text_t msg);
[[noreturn]] void ov_raise_msg_varg(const ov_obj_type_t *exc_type, ov_rom_error_text_t fmt, ...);
[[noreturn]] void ov_raise_msg_vlist(const ov_obj_type_t *exc_type, ov_rom_error_text_t fmt, va_list args);
[[noreturn]] void ov_raise_msg_str(const ov_obj_type_t *exc_type, const char *text);
[[noreturn]] void ov_raise_type_arg(const ov_obj_type_t *exc_type, ov_obj_t arg);
[[noreturn]] void ov_raise_ValueError(ov_rom_error_text_t msg);
[[noreturn]] void ov_raise_ValueError_varg(ov_rom_error_text_t fmt, ...);
[[noreturn]] void ov_raise_TypeError(ov_rom_error_text_t msg);
[[noreturn]] void ov_raise_TypeError_varg(ov_rom_error_text_t fmt, ...);
[[noreturn]] void ov_raise_AttributeError(ov_rom_error_text_t msg);
[[noreturn]] void ov_raise_RuntimeError(ov_rom_error_text_t msg);
[[noreturn]] void ov_raise_RuntimeError_varg(ov_rom_error_text_t fmt, ...);
[[noreturn]] void ov_raise_IndexError(ov_rom_error_text_t msg);
[[noreturn]] void ov_raise_IndexError_varg(ov_rom_error_text_t fmt, ...);
[[noreturn]] void ov_raise_NotImplementedError(ov_rom_error_text_t msg);
[[noreturn]] void ov_raise_NotImplementedError_varg(ov_rom_error_text_t fmt, ...);
[[noreturn]] void ov_raise_OverflowError_varg(ov_rom_error_text_t fmt, ...);
[[noreturn]] void ov_raise_ConnectionError(ov_rom_error_text_t msg);
[[noreturn]] void ov_raise_OSError(int errno_);
[[noreturn]] void ov_raise_OSError_msg(ov_rom_error_text_t msg);
[[noreturn]] void ov_raise_OSError_errno_str(int errno_, ov_obj_t str);
[[noreturn]] void ov_raise_StopIteration(ov_obj_t arg);
[[noreturn]] void ov_raise_ZeroDivisionError();
[[noreturn]] void ov_raise_recursion_depth();
[[noreturn]] void ov_raise_TypeError_int_conversion(ov_const_obj_t arg);
// TypeError "unhashable type: '%s'": the hash answer of mutable containers.
[[noreturn]] void ov_raise_unhashable(ov_obj_t o);

struct ov_print_t;
// The printed form of an uncaught exception: traceback lines and "Type: message".
void ov_obj_print_exception(const ov_print_t *print, ov_obj_t exc);

// The hash of a value (small int itself, interned string its pool hash,
// str/bytes their cached hash, objects without unary_op their address,
// others what their unary_op answers).
ov_obj_t ov_obj_hash(ov_obj_t o);

// The exception classes.
extern const ov_obj_type_t ov_type_BaseException;
extern const ov_obj_type_t ov_type_SystemExit;
extern const ov_obj_type_t ov_type_KeyboardInterrupt;
extern const ov_obj_type_t ov_type_ReloadException;
extern const ov_obj_type_t ov_type_GeneratorExit;
extern const ov_obj_type_t ov_type_Exception;
extern const ov_obj_type_t ov_type_StopIteration;
extern const ov_obj_type_t ov_type_StopAsyncIteration;
extern const ov_obj_type_t ov_type_ArithmeticError;
extern const ov_obj_type_t ov_type_OverflowError;
extern const ov_obj_type_t ov_type_ZeroDivisionError;
extern const ov_obj_type_t ov_type_AssertionError;
extern const ov_obj_type_t ov_type_AttributeError;
extern const ov_obj_type_t ov_type_EOFError;
extern const ov_obj_type_t ov_type_ImportError;
extern const ov_obj_type_t ov_type_Warning;
extern const ov_obj_type_t ov_type_FutureWarning;
extern const ov_obj_type_t ov_type_LookupError;
extern const ov_obj_type_t ov_type_IndexError;
extern const ov_obj_type_t ov_type_KeyError;
extern const ov_obj_type_t ov_type_MemoryError;
extern const ov_obj_type_t ov_type_NameError;
extern const ov_obj_type_t ov_type_OSError;
extern const ov_obj_type_t ov_type_ConnectionError;
extern const ov_obj_type_t ov_type_BrokenPipeError;
extern const ov_obj_type_t ov_type_TimeoutError;
extern const ov_obj_type_t ov_type_RuntimeError;
extern const ov_obj_type_t ov_type_NotImplementedError;
extern const ov_obj_type_t ov_type_SyntaxError;
extern const ov_obj_type_t ov_type_IndentationError;
extern const ov_obj_type_t ov_type_TypeError;
extern const ov_obj_type_t ov_type_ValueError;
extern const ov_obj_type_t ov_type_UnicodeError;

// ===========================================================================
// Runtime operations: what the VM and every built-in call for anything
// beyond moving values (py/runtime_*.cpp, argument checks in py/argcheck.h).
// ===========================================================================

// --- operators (py/runtime_ops.cpp) ----------------------------------------

// The special-method name of each operator, indexed by its number; 0 (the
// null name) where the operation has no method (not, sizeof, in, is,
// exception match, the in-place forms other than += and -=).
extern const qstr_short_t ov_unary_op_method_name[OV_UNARY_OP_NUM_RUNTIME];
extern const qstr_short_t ov_binary_op_method_name[OV_BINARY_OP_IS_NOT + 1];

ov_obj_t ov_unary_op(ov_unary_op_t op, ov_obj_t arg);
ov_obj_t ov_binary_op(ov_binary_op_t op, ov_obj_t lhs, ov_obj_t rhs);

// The result of a small-int operation that does not fit a small int (op is
// a plain binary operator; -a and abs(a) arrive as 0 - a): the operation
// redone on big integers.
ov_obj_t ov_small_int_binary_op_promote(ov_binary_op_t op, ov_int_t lhs, ov_int_t rhs);

// Float arithmetic with an unboxed left operand; OV_NO_OBJECT when the right
// operand is not supported.  (Owned by the float type, py/objfloat.cpp.)
ov_obj_t ov_obj_float_binary_op(ov_binary_op_t op, ov_float_t lhs, ov_obj_t rhs);

// --- calls (py/runtime_call.cpp; the plain entries live in py/objfun.cpp) --

ov_obj_t ov_call_function_n_kw(ov_obj_t fun, size_t n_args, size_t n_kw, const ov_obj_t *args);
ov_obj_t ov_call_function_0(ov_obj_t fun);
ov_obj_t ov_call_function_1(ov_obj_t fun, ov_obj_t arg);
ov_obj_t ov_call_function_2(ov_obj_t fun, ov_obj_t arg1, ov_obj_t arg2);
// args = [function, self or NULL, n_args positionals, n_kw (name, value) pairs].
ov_obj_t ov_call_method_n_kw(size_t n_args, size_t n_kw, const ov_obj_t *args);
// The star-call layout: [function, (self when have_self), n_pos positionals,
// n_kw (key, value) pairs, bitmap]; n_args_n_kw = n_pos | n_kw << 8.  Bit i of
// the small-int bitmap marks positional i as *iterable; a NULL key marks its
// value as a **mapping.
ov_obj_t ov_call_method_n_kw_var(bool have_self, size_t n_args_n_kw, const ov_obj_t *args);
// Calls fun(arg); an exception is printed to the console instead of raised
// (result OV_NO_OBJECT then).
ov_obj_t ov_call_function_1_protected(ov_obj_t fun, ov_obj_t arg);
// meth(self, args...): self is prepended in a frame-stack block.
ov_obj_t ov_call_method_self_n_kw(ov_obj_t meth, ov_obj_t self, size_t n_args, size_t n_kw, const ov_obj_t *args);

// Bound methods: a function with its self.
struct ov_obj_bound_meth_t {
    ov_obj_base_t base;
    ov_obj_t meth;
    ov_obj_t self;
};
extern const ov_obj_type_t ov_type_bound_meth;
ov_obj_t ov_obj_new_bound_meth(ov_obj_t meth, ov_obj_t self);

// --- attributes (py/runtime_attr.cpp) ----------------------------------------

// dest[0] = function or value (NULL: not found), dest[1] = self to pass or NULL.
void ov_load_method_maybe(ov_obj_t obj, qstr attr, ov_obj_t *dest);
// The same; AttributeError when not found.
void ov_load_method(ov_obj_t obj, qstr attr, ov_obj_t *dest);
// The same; dest[0] NULL instead of AttributeError (or of any exception
// when catch_all).
void ov_load_method_protected(ov_obj_t obj, qstr attr, ov_obj_t *dest, bool catch_all);
// The value: a method comes back bound.
ov_obj_t ov_load_attr(ov_obj_t obj, qstr attr);
// Store; value NULL deletes.  AttributeError "can't set attribute '%q'" when refused.
void ov_store_attr(ov_obj_t obj, qstr attr, ov_obj_t value);
static inline void ov_delete_attr(ov_obj_t obj, qstr attr) { ov_store_attr(obj, attr, OV_NO_OBJECT); }
// A member found in type's namespace as (function, self) in dest; self may be NULL.
void ov_convert_member_lookup(ov_obj_t self, const ov_obj_type_t *type, ov_obj_t member, ov_obj_t *dest);

// --- iteration and unpacking (py/runtime_iter.cpp) ----------------------------

// iter_buf: caller storage for a small iterator, or NULL (one is allocated).
ov_obj_t ov_getiter(ov_obj_t o, ov_obj_iter_buf_t *iter_buf);
// The next item, or OV_ITER_DONE (a StopIteration of __next__ is absorbed,
// its value kept in stop_iteration_arg).
ov_obj_t ov_iternext(ov_obj_t iter);
// The same, but a StopIteration raised by __next__ propagates.
ov_obj_t ov_iternext_allow_raise(ov_obj_t iter);
// items[n-1] .. items[0] receive seq's items 0 .. n-1 (the first ends on top).
void ov_unpack_sequence(ov_obj_t seq, size_t n, ov_obj_t *items);
// num_in = left + 256 * right: right items, then a list of the middle, then
// the left items, reversed like ov_unpack_sequence.
void ov_unpack_ex(ov_obj_t seq, size_t num_in, ov_obj_t *items);
// The built-in next(iterator[, default]).
extern const struct ov_obj_fun_builtin_var_t ov_builtin_next_obj;

// --- names (py/runtime.cpp) ----------------------------------------------------

ov_obj_t ov_load_name(qstr q);
ov_obj_t ov_load_global(qstr q);
void ov_store_name(qstr q, ov_obj_t value);
void ov_store_global(qstr q, ov_obj_t value);
void ov_delete_name(qstr q);
void ov_delete_global(qstr q);
ov_obj_t ov_load_build_class();
// The built-ins module table's entry for q, or OV_NO_OBJECT (py/modbuiltins.cpp).
ov_obj_t ov_builtins_lookup(qstr q);
