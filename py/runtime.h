// Raising: every error inside the interpreter is a Python exception thrown
// with these functions through nlr_jump.  None of them returns.
//
// A message is a plain C format string for now (the compressed-message
// store replaces the text pointers without changing these signatures):
// %q formats a qstr, %s a C string, %d/%u/%x numbers.
#pragma once

#include <cstdarg>

#include "py/obj.h"

typedef const char *ov_rom_error_text_t;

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
