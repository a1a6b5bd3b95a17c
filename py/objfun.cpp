// Native (built-in) function objects: the five calling forms, their
// argument-count checks, and the generic call entry points.
//
// Invariant: a native function is called only with an argument count its
// record accepts; every other count raises TypeError before the C++
// function runs.
#include "py/objfun.h"

#include "py/argcheck.h"
#include "py/map.h"
#include "py/print.h"
#include "py/qstr.h"
#include "py/runtime.h"

static ov_obj_t fun_builtin_0_call(ov_obj_t self, size_t n_args, size_t n_kw, const ov_obj_t *args) {
    ov_arg_check_num_sig(n_args, n_kw, ov_obj_fun_make_sig(0, 0, false));
    return ov_obj_to_ptr<ov_obj_fun_builtin_fixed_t>(self)->fun._0();
}

static ov_obj_t fun_builtin_1_call(ov_obj_t self, size_t n_args, size_t n_kw, const ov_obj_t *args) {
    ov_arg_check_num_sig(n_args, n_kw, ov_obj_fun_make_sig(1, 1, false));
    return ov_obj_to_ptr<ov_obj_fun_builtin_fixed_t>(self)->fun._1(args[0]);
}

static ov_obj_t fun_builtin_2_call(ov_obj_t self, size_t n_args, size_t n_kw, const ov_obj_t *args) {
    ov_arg_check_num_sig(n_args, n_kw, ov_obj_fun_make_sig(2, 2, false));
    return ov_obj_to_ptr<ov_obj_fun_builtin_fixed_t>(self)->fun._2(args[0], args[1]);
}

static ov_obj_t fun_builtin_3_call(ov_obj_t self, size_t n_args, size_t n_kw, const ov_obj_t *args) {
    ov_arg_check_num_sig(n_args, n_kw, ov_obj_fun_make_sig(3, 3, false));
    return ov_obj_to_ptr<ov_obj_fun_builtin_fixed_t>(self)->fun._3(args[0], args[1], args[2]);
}

static ov_obj_t fun_builtin_var_call(ov_obj_t self, size_t n_args, size_t n_kw, const ov_obj_t *args) {
    auto *f = ov_obj_to_ptr<ov_obj_fun_builtin_var_t>(self);
    ov_arg_check_num_sig(n_args, n_kw, f->sig);
    if (ov_obj_fun_sig_takes_kw(f->sig)) {
        // The (name, value) pairs after the positionals are borrowed as a
        // fixed ordered map: no copy, no allocation.
        ov_map_t kw_args;
        ov_map_init_fixed_table(&kw_args, n_kw, (const ov_rom_map_elem_t *)(args + n_args));
        return f->fun.kw(n_args, args, &kw_args);
    }
    return f->fun.var(n_args, args);
}

// Built-in functions bind like methods when fetched from a class (0x0060).
constexpr uint16_t FUN_BUILTIN_FLAGS = OV_TYPEBIT_METHOD_LIKE | OV_TYPEBIT_NATIVE_FUNCTION;

OV_DEFINE_CONST_OBJ_TYPE(ov_type_fun_builtin_0, OV_QSTR_function, FUN_BUILTIN_FLAGS, call, fun_builtin_0_call);
OV_DEFINE_CONST_OBJ_TYPE(ov_type_fun_builtin_1, OV_QSTR_function, FUN_BUILTIN_FLAGS, call, fun_builtin_1_call);
OV_DEFINE_CONST_OBJ_TYPE(ov_type_fun_builtin_2, OV_QSTR_function, FUN_BUILTIN_FLAGS, call, fun_builtin_2_call);
OV_DEFINE_CONST_OBJ_TYPE(ov_type_fun_builtin_3, OV_QSTR_function, FUN_BUILTIN_FLAGS, call, fun_builtin_3_call);
OV_DEFINE_CONST_OBJ_TYPE(ov_type_fun_builtin_var, OV_QSTR_function, FUN_BUILTIN_FLAGS, call, fun_builtin_var_call);

// --- calling anything ------------------------------------------------------------

ov_obj_t ov_call_function_n_kw(ov_obj_t fun, size_t n_args, size_t n_kw, const ov_obj_t *args) {
    const ov_obj_type_t *type = ov_obj_get_type(fun);
    // Native functions are the commonest callees: no slot lookup for them.
    if (type->flags & OV_TYPEBIT_NATIVE_FUNCTION) {
        if (type == &ov_type_fun_builtin_var) {
            return fun_builtin_var_call(fun, n_args, n_kw, args);
        }
        if (type == &ov_type_fun_builtin_1) {
            return fun_builtin_1_call(fun, n_args, n_kw, args);
        }
        if (type == &ov_type_fun_builtin_2) {
            return fun_builtin_2_call(fun, n_args, n_kw, args);
        }
        if (type == &ov_type_fun_builtin_0) {
            return fun_builtin_0_call(fun, n_args, n_kw, args);
        }
        if (type == &ov_type_fun_builtin_3) {
            return fun_builtin_3_call(fun, n_args, n_kw, args);
        }
    }
    if (OV_OBJ_TYPE_HAS_SLOT(type, call)) {
        return OV_OBJ_TYPE_GET_SLOT(type, call)(fun, n_args, n_kw, args);
    }
    ov_raise_TypeError_varg("'%q' object isn't callable", (qstr)type->name);
}

ov_obj_t ov_call_function_0(ov_obj_t fun) { return ov_call_function_n_kw(fun, 0, 0, nullptr); }

ov_obj_t ov_call_function_1(ov_obj_t fun, ov_obj_t arg) { return ov_call_function_n_kw(fun, 1, 0, &arg); }

ov_obj_t ov_call_function_2(ov_obj_t fun, ov_obj_t arg1, ov_obj_t arg2) {
    ov_obj_t args[2] = {arg1, arg2};
    return ov_call_function_n_kw(fun, 2, 0, args);
}
