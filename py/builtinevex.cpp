// Dynamic execution: compile, exec and eval, the code object compile
// makes, and ov_parse_compile_execute, the one parse-compile-run path that
// import, exec and eval share.
//
// Invariant: whatever runs here sees exactly the globals and locals it was
// given, and the caller's dictionaries (and a code object's own globals)
// are back in place on every way out, a raise included (jump callbacks).
#include <cstring>

#include "py/builtinimport.h"
#include "py/compile.h"
#include "py/emitglue.h"
#include "py/gc.h"
#include "py/map.h"
#include "py/nlr.h"
#include "py/objdict.h"
#include "py/objfun_bc.h"
#include "py/objstr.h"
#include "py/print.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "py/state.h"

// A code object: the module function compile made, with the context whose
// module names the globals it runs in.
struct ov_obj_code_t {
    ov_obj_base_t base;
    ov_obj_t module_fun;
    ov_module_context_t *context;
};

static void code_print(const ov_print_t *print, ov_obj_t self, ov_print_kind_t kind) {
    ov_printf(print, "<code object at %p>", (void *)ov_obj_to_ptr<ov_obj_code_t>(self));
}

OV_DEFINE_CONST_OBJ_TYPE(ov_type_code, OV_QSTR_code, 0, print, code_print);

// --- running with given dictionaries -------------------------------------------------------------

struct run_restore_t {
    nlr_jump_callback_node_t callback;
    ov_obj_dict_t *globals;
    ov_obj_dict_t *locals;
    ov_module_context_module_t *module; // a code object's module, or NULL
    ov_obj_dict_t *module_globals;
};
static void run_restore(void *ctx) {
    run_restore_t *r = (run_restore_t *)ctx;
    ov_state_ctx.roots.dict_globals = r->globals;
    ov_state_ctx.roots.dict_locals = r->locals;
    if (r->module != nullptr) {
        r->module->globals = r->module_globals;
    }
}
static void run_install(run_restore_t *r, ov_obj_dict_t *globals, ov_obj_dict_t *locals) {
    r->globals = ov_state_ctx.roots.dict_globals;
    r->locals = ov_state_ctx.roots.dict_locals;
    r->module = nullptr;
    r->module_globals = nullptr;
    nlr_push_jump_callback(&r->callback, run_restore);
    ov_state_ctx.roots.dict_globals = globals;
    ov_state_ctx.roots.dict_locals = locals;
}

ov_obj_t ov_parse_compile_execute(ov_lexer_t *lex, ov_parse_input_kind_t input_kind, ov_obj_dict_t *globals,
                                  ov_obj_dict_t *locals) {
    qstr source_name = lex->source_name; // the parse frees the lexer
    run_restore_t restore;
    run_install(&restore, globals, locals);
    ov_parse_tree_t tree = ov_parse(lex, input_kind);
    ov_obj_t module_fun = ov_compile(&tree, source_name, input_kind == OV_PARSE_SINGLE_INPUT);
    ov_obj_t ret = ov_call_function_0(module_fun);
    nlr_pop_jump_callback(true);
    return ret;
}

// --- compile ---------------------------------------------------------------------------------------

// The text of a str or bytes source; anything else is a TypeError.
static const char *source_text(ov_obj_t source, size_t *len) {
    ov_buffer_info_t info;
    if (!ov_get_buffer(source, &info, OV_BUF_WANT_READ)) {
        ov_raise_TypeError_varg("source must be str or bytes, not %s", ov_obj_get_type_str(source));
    }
    *len = info.len;
    return (const char *)info.buf;
}

static ov_obj_t builtin_compile(size_t n_args, const ov_obj_t *args) {
    size_t len;
    const char *text = source_text(args[0], &len);
    if (!ov_obj_is_str(args[1])) {
        ov_raise_TypeError("filename must be a string");
    }
    qstr filename = ov_obj_str_get_qstr(args[1]);
    qstr mode = ov_obj_is_str(args[2]) ? ov_obj_str_get_qstr(args[2]) : (qstr)OV_QSTRnull;
    ov_parse_input_kind_t kind;
    if (mode == OV_QSTR_exec) {
        kind = OV_PARSE_FILE_INPUT;
    } else if (mode == OV_QSTR_eval) {
        kind = OV_PARSE_EVAL_INPUT;
    } else if (mode == OV_QSTR_single) {
        kind = OV_PARSE_SINGLE_INPUT;
    } else {
        ov_raise_ValueError("bad compile mode");
    }
    ov_lexer_t *lex = ov_lexer_new_from_str_len(filename, text, len, 0);
    ov_parse_tree_t tree = ov_parse(lex, kind);
    ov_module_context_t *context = ov_module_context_new(ov_state_ctx.roots.dict_globals);
    ov_raw_code_t *rc = ov_compile_to_raw_code(&tree, filename, kind == OV_PARSE_SINGLE_INPUT, context, nullptr);
    ov_obj_t module_fun = ov_make_function_from_proto_fun(rc, context, nullptr);
    ov_obj_code_t *code = m_new_obj(ov_obj_code_t);
    code->base.type = &ov_type_code;
    code->module_fun = module_fun;
    code->context = context;
    gc_keep_alive(text);
    return ov_obj_from_ptr(code);
}
OV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(ov_builtin_compile_obj, 3, 3, builtin_compile);

// --- exec and eval -----------------------------------------------------------------------------------

static ov_obj_dict_t *dict_arg(ov_obj_t o, const char *what) {
    if (!ov_obj_is_dict_or_ordereddict(o)) {
        ov_raise_TypeError_varg("%s must be a dict, not %s", what, ov_obj_get_type_str(o));
    }
    return ov_obj_to_ptr<ov_obj_dict_t>(o);
}

static ov_obj_t eval_exec_helper(size_t n_args, const ov_obj_t *args, ov_parse_input_kind_t kind) {
    ov_obj_dict_t *globals = ov_state_ctx.roots.dict_globals;
    ov_obj_dict_t *locals = ov_state_ctx.roots.dict_locals;
    if (n_args > 1 && args[1] != ov_const_none) {
        globals = dict_arg(args[1], "globals");
        locals = globals;
    }
    if (n_args > 2 && args[2] != ov_const_none) {
        locals = dict_arg(args[2], "locals");
    }
    if (globals == nullptr) {
        ov_raise_TypeError("no globals to run in");
    }
    if (ov_obj_is_type(args[0], &ov_type_code)) {
        ov_obj_code_t *code = ov_obj_to_ptr<ov_obj_code_t>(args[0]);
        run_restore_t restore;
        run_install(&restore, globals, locals);
        // The code runs in the given globals: its module points there meanwhile.
        ov_module_context_module_t *module = (ov_module_context_module_t *)code->context->module;
        restore.module = module;
        restore.module_globals = module->globals;
        module->globals = globals;
        ov_obj_t ret = ov_call_function_0(code->module_fun);
        nlr_pop_jump_callback(true);
        return ret;
    }
    size_t len;
    const char *text = source_text(args[0], &len);
    ov_lexer_t *lex = ov_lexer_new_from_str_len(OV_QSTR__lt_string_gt_, text, len, 0);
    ov_obj_t ret = ov_parse_compile_execute(lex, kind, globals, locals);
    gc_keep_alive(text);
    return ret;
}

static ov_obj_t builtin_eval(size_t n_args, const ov_obj_t *args) {
    return eval_exec_helper(n_args, args, OV_PARSE_EVAL_INPUT);
}
OV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(ov_builtin_eval_obj, 1, 3, builtin_eval);

static ov_obj_t builtin_exec(size_t n_args, const ov_obj_t *args) {
    eval_exec_helper(n_args, args, OV_PARSE_FILE_INPUT);
    return ov_const_none;
}
OV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(ov_builtin_exec_obj, 1, 3, builtin_exec);
