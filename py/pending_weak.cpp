// Temporary: weak stand-ins for functions whose owners are being written in
// parallel, so that every test program links meanwhile.  A real definition
// anywhere overrides these.  This file is deleted once all exist.
#include <cstdio>
#include <cstdlib>

#include "py/gc.h"
#include "py/misc.h"
#include "py/ovhal.h"
#include "py/print.h"
#include "py/runtime.h"

#define PENDING(sig) __attribute__((weak)) sig { fprintf(stderr, "pending: %s\n", __func__); abort(); }

PENDING(void ov_raise_msg(const ov_obj_type_t *, ov_rom_error_text_t))
PENDING(void ov_raise_msg_varg(const ov_obj_type_t *, ov_rom_error_text_t, ...))
PENDING(void ov_raise_TypeError(ov_rom_error_text_t))
PENDING(void ov_raise_TypeError_varg(ov_rom_error_text_t, ...))
PENDING(void ov_raise_ValueError(ov_rom_error_text_t))
PENDING(void ov_raise_ValueError_varg(ov_rom_error_text_t, ...))
PENDING(void ov_raise_IndexError_varg(ov_rom_error_text_t, ...))
PENDING(void ov_raise_RuntimeError(ov_rom_error_text_t))
PENDING(void ov_raise_recursion_depth())
PENDING(void ov_raise_TypeError_int_conversion(ov_const_obj_t))
PENDING(void *m_malloc(size_t))
PENDING(void *m_malloc_maybe(size_t))
PENDING(void *m_malloc_without_collect(size_t))
PENDING(void *m_malloc_maybe_without_collect(size_t))
PENDING(void *m_realloc(void *, size_t))
PENDING(void *m_realloc_maybe(void *, size_t, bool))
PENDING(void m_free(void *))
PENDING(void m_malloc_fail(size_t))
PENDING(void ov_cstack_check())
PENDING(void ov_hal_stdout_tx_strn(const char *, size_t))
PENDING(void ov_hal_stdout_tx_strn_cooked(const char *, size_t))
PENDING(void ov_obj_print_exception(const ov_print_t *, ov_obj_t))
