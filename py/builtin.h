// The built-in function objects and the system modules' entry points: the
// functions every program sees without importing (the builtins table), and
// the hooks by which module attribute access reaches `builtins` and `sys`.
//
// Invariant: the builtins table never changes at run time; a program's
// stores into `builtins` land in the interpreter state's override
// dictionary, which name lookup consults before the table.
#pragma once

#include "py/obj.h"
#include "py/objfun.h"
#include "py/objmodule.h"

struct ov_map_t;

// --- the builtins module ---------------------------------------------------------

extern const ov_obj_dict_t ov_module_builtins_globals;
extern const ov_obj_module_t ov_module_builtins;

// The table's entry for q, or OV_NO_OBJECT (the override dictionary is not
// consulted: name lookup does that first).
ov_obj_t ov_builtins_lookup(qstr q);
// Stores (value) or deletes (OV_NO_OBJECT) an attribute of `builtins`: the
// override dictionary is created on the first store; deleting a name that
// is not there raises the dictionary's KeyError.
void ov_builtins_override_store(qstr q, ov_obj_t value);

// The function objects of the table.
extern const ov_obj_fun_builtin_var_t ov_builtin___build_class___obj;
extern const ov_obj_fun_builtin_fixed_t ov_builtin___repl_print___obj;
extern const ov_obj_fun_builtin_fixed_t ov_builtin_abs_obj;
extern const ov_obj_fun_builtin_fixed_t ov_builtin_all_obj;
extern const ov_obj_fun_builtin_fixed_t ov_builtin_any_obj;
extern const ov_obj_fun_builtin_fixed_t ov_builtin_bin_obj;
extern const ov_obj_fun_builtin_fixed_t ov_builtin_callable_obj;
extern const ov_obj_fun_builtin_fixed_t ov_builtin_chr_obj;
extern const ov_obj_fun_builtin_fixed_t ov_builtin_delattr_obj;
extern const ov_obj_fun_builtin_var_t ov_builtin_dir_obj;
extern const ov_obj_fun_builtin_fixed_t ov_builtin_divmod_obj;
extern const ov_obj_fun_builtin_var_t ov_builtin_getattr_obj;
extern const ov_obj_fun_builtin_fixed_t ov_builtin_setattr_obj;
extern const ov_obj_fun_builtin_fixed_t ov_builtin_globals_obj;
extern const ov_obj_fun_builtin_fixed_t ov_builtin_locals_obj;
extern const ov_obj_fun_builtin_fixed_t ov_builtin_hasattr_obj;
extern const ov_obj_fun_builtin_fixed_t ov_builtin_hash_obj;
extern const ov_obj_fun_builtin_var_t ov_builtin_help_obj;
extern const ov_obj_fun_builtin_fixed_t ov_builtin_hex_obj;
extern const ov_obj_fun_builtin_fixed_t ov_builtin_id_obj;
extern const ov_obj_fun_builtin_var_t ov_builtin_input_obj;
extern const ov_obj_fun_builtin_var_t ov_builtin_iter_obj;
extern const ov_obj_fun_builtin_fixed_t ov_builtin_len_obj;
extern const ov_obj_fun_builtin_var_t ov_builtin_max_obj;
extern const ov_obj_fun_builtin_var_t ov_builtin_min_obj;
extern const ov_obj_fun_builtin_fixed_t ov_builtin_oct_obj;
extern const ov_obj_fun_builtin_var_t ov_builtin_open_obj;
extern const ov_obj_fun_builtin_fixed_t ov_builtin_ord_obj;
extern const ov_obj_fun_builtin_var_t ov_builtin_pow_obj;
extern const ov_obj_fun_builtin_var_t ov_builtin_print_obj;
extern const ov_obj_fun_builtin_fixed_t ov_builtin_repr_obj;
extern const ov_obj_fun_builtin_var_t ov_builtin_round_obj;
extern const ov_obj_fun_builtin_var_t ov_builtin_sorted_obj;
extern const ov_obj_fun_builtin_var_t ov_builtin_sum_obj;

// help([o]) (py/builtinhelp.cpp).
ov_obj_t ov_builtin_help(size_t n_args, const ov_obj_t *args);
// help("modules")'s layout: the str items of list in 4 columns filled top
// to bottom, each item but a row's last padded to the next multiple of 18.
struct ov_print_t;
void ov_help_print_columns(const ov_print_t *print, ov_obj_t list);

// The filesystem's open(), called by the builtin open (extmod/vfs.cpp).
ov_obj_t ov_vfs_open(size_t n_args, const ov_obj_t *args, ov_map_t *kw_args);

// --- sys ------------------------------------------------------------------------------

extern const ov_obj_module_t ov_module_sys;
extern const ov_obj_fun_builtin_var_t ov_sys_exit_obj;
// The sys handler, called by module attribute access for names outside the
// fixed table (path, argv, modules, ...) and for every store or delete:
// dest as in an attr slot (dest[0] == OV_NO_OBJECT: load; dest[0] ==
// OV_MARKER_OBJECT: store dest[1], or delete when dest[1] is OV_NO_OBJECT,
// dest[0] set to OV_NO_OBJECT on success; left as it is for a refused store).
void ov_module_sys_attr(ov_obj_t self, qstr attr, ov_obj_t *dest);

// --- errno -------------------------------------------------------------------------

extern const ov_obj_module_t ov_module_errno;
extern const ov_obj_dict_t ov_errno_errorcode_dict;
// The errno name of a number (0 when it has none).
qstr ov_errno_name(int errno_value);

// --- small modules ---------------------------------------------------------------------

extern const ov_obj_module_t ov_module_orvane;
extern const ov_obj_module_t ov_module___future__;
extern const ov_obj_module_t ov_module_traceback;
extern const ov_obj_module_t ov_module_warnings;

// warnings.warn's core: prints or raises by the current action.
void ov_warning(const ov_obj_type_t *category, ov_obj_t message);
