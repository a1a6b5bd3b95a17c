// Native (built-in) function objects: read-only records that pair a C++
// function with its calling form.  Fixed-arity forms take 0 to 3 positional
// arguments; the var form takes a count range and optionally keywords.
// Invariant: these records are immutable and live in flash; calling one
// never allocates unless the function itself does.
#pragma once

#include "py/obj.h"

struct ov_map_t;

typedef ov_obj_t (*ov_fun_0_t)();
typedef ov_obj_t (*ov_fun_1_t)(ov_obj_t);
typedef ov_obj_t (*ov_fun_2_t)(ov_obj_t, ov_obj_t);
typedef ov_obj_t (*ov_fun_3_t)(ov_obj_t, ov_obj_t, ov_obj_t);
typedef ov_obj_t (*ov_fun_var_t)(size_t n, const ov_obj_t *args);
typedef ov_obj_t (*ov_fun_kw_t)(size_t n, const ov_obj_t *args, ov_map_t *kw_args);

struct ov_obj_fun_builtin_fixed_t {
    ov_obj_base_t base;
    union {
        ov_fun_0_t _0;
        ov_fun_1_t _1;
        ov_fun_2_t _2;
        ov_fun_3_t _3;
    } fun;
};

// sig: bit 0 takes keywords, bits 1..16 the maximum count, bits 17.. the minimum.
struct ov_obj_fun_builtin_var_t {
    ov_obj_base_t base;
    uint32_t sig;
    union {
        ov_fun_var_t var;
        ov_fun_kw_t kw;
    } fun;
};

constexpr uint32_t OV_OBJ_FUN_ARGS_MAX = 0xFFFF;
constexpr uint32_t ov_obj_fun_make_sig(uint32_t n_min, uint32_t n_max, bool takes_kw) {
    return (n_min << 17) | (n_max << 1) | (takes_kw ? 1 : 0);
}
static inline bool ov_obj_fun_sig_takes_kw(uint32_t sig) { return sig & 1; }
static inline uint32_t ov_obj_fun_sig_max(uint32_t sig) { return (sig >> 1) & 0xFFFF; }
static inline uint32_t ov_obj_fun_sig_min(uint32_t sig) { return sig >> 17; }

extern const ov_obj_type_t ov_type_fun_builtin_0;
extern const ov_obj_type_t ov_type_fun_builtin_1;
extern const ov_obj_type_t ov_type_fun_builtin_2;
extern const ov_obj_type_t ov_type_fun_builtin_3;
extern const ov_obj_type_t ov_type_fun_builtin_var;

#define OV_DEFINE_CONST_FUN_OBJ_0(obj_name, fun_name) \
    const ov_obj_fun_builtin_fixed_t obj_name = {{&ov_type_fun_builtin_0}, {._0 = fun_name}}
#define OV_DEFINE_CONST_FUN_OBJ_1(obj_name, fun_name) \
    const ov_obj_fun_builtin_fixed_t obj_name = {{&ov_type_fun_builtin_1}, {._1 = fun_name}}
#define OV_DEFINE_CONST_FUN_OBJ_2(obj_name, fun_name) \
    const ov_obj_fun_builtin_fixed_t obj_name = {{&ov_type_fun_builtin_2}, {._2 = fun_name}}
#define OV_DEFINE_CONST_FUN_OBJ_3(obj_name, fun_name) \
    const ov_obj_fun_builtin_fixed_t obj_name = {{&ov_type_fun_builtin_3}, {._3 = fun_name}}
#define OV_DEFINE_CONST_FUN_OBJ_VAR(obj_name, n_min, fun_name) \
    const ov_obj_fun_builtin_var_t obj_name = {                \
        {&ov_type_fun_builtin_var}, ov_obj_fun_make_sig(n_min, OV_OBJ_FUN_ARGS_MAX, false), {.var = fun_name}}
#define OV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(obj_name, n_min, n_max, fun_name) \
    const ov_obj_fun_builtin_var_t obj_name = {                               \
        {&ov_type_fun_builtin_var}, ov_obj_fun_make_sig(n_min, n_max, false), {.var = fun_name}}
#define OV_DEFINE_CONST_FUN_OBJ_KW(obj_name, n_min, fun_name) \
    const ov_obj_fun_builtin_var_t obj_name = {               \
        {&ov_type_fun_builtin_var}, ov_obj_fun_make_sig(n_min, OV_OBJ_FUN_ARGS_MAX, true), {.kw = fun_name}}

// Call any callable with positional arguments (n_kw keyword pairs follow
// them in args).  Native functions are served here; other callables go
// through their type's call slot.
ov_obj_t ov_call_function_n_kw(ov_obj_t fun, size_t n_args, size_t n_kw, const ov_obj_t *args);
ov_obj_t ov_call_function_0(ov_obj_t fun);
ov_obj_t ov_call_function_1(ov_obj_t fun, ov_obj_t arg);
ov_obj_t ov_call_function_2(ov_obj_t fun, ov_obj_t arg1, ov_obj_t arg2);
