// The import machinery and dynamic execution: the entry points the VM's
// import instructions call, the built-ins __import__, compile, exec and
// eval, and the shared parse-compile-run entry.
//
// Invariant: a module being loaded is in sys.modules from before its code
// runs until the load ends; a load that raises removes it again, so the
// registry never holds a module whose code failed.
#pragma once

#include "py/lexer.h"
#include "py/obj.h"
#include "py/objfun.h"
#include "py/parse.h"

struct ov_obj_dict_t;

// What the filesystem says a path is (extmod/vfs.cpp).
enum ov_import_stat_t { OV_IMPORT_STAT_NO_EXIST = 0, OV_IMPORT_STAT_DIR = 1, OV_IMPORT_STAT_FILE = 2 };
ov_import_stat_t ov_import_stat(const char *path);

// The import statements: name with its fromlist and level (a small int),
// then `from m import q` and `from m import *` (into the current locals).
ov_obj_t ov_import_name(qstr name, ov_obj_t fromlist, ov_obj_t level);
ov_obj_t ov_import_from(ov_obj_t module, qstr name);
void ov_import_all(ov_obj_t module);

// __import__(name, globals=None, locals=None, fromlist=None, level=0).
ov_obj_t ov_builtin___import___default(size_t n_args, const ov_obj_t *args);
extern const ov_obj_fun_builtin_var_t ov_builtin___import___obj;

// compile(source, filename, mode), exec(code[, globals[, locals]]), eval(...).
extern const ov_obj_fun_builtin_var_t ov_builtin_compile_obj;
extern const ov_obj_fun_builtin_var_t ov_builtin_exec_obj;
extern const ov_obj_fun_builtin_var_t ov_builtin_eval_obj;
extern const ov_obj_type_t ov_type_code;

// Parses the lexer's text (freeing the lexer), compiles it and runs it with
// globals and locals installed; the caller's dictionaries are back in place
// afterwards, also when it raises.  Returns the code's value (None for file
// input, the expression for eval input).
ov_obj_t ov_parse_compile_execute(ov_lexer_t *lex, ov_parse_input_kind_t input_kind, ov_obj_dict_t *globals,
                                  ov_obj_dict_t *locals);
