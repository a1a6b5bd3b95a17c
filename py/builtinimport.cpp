// Import: resolving relative names, walking a dotted name prefix by
// prefix, finding each module in sys.modules, the built-in tables or on
// the filesystem along sys.path, and loading source or compiled files into
// fresh modules.
//
// Invariant: a module found on the filesystem is registered in sys.modules
// before its code runs (circular imports see the partial module) and is
// removed again if its load raises; paths are built in fixed buffers of
// IMPORT_PATH_MAX bytes and a longer one is an ImportError, never an overrun.
#include "py/builtinimport.h"

#include <cstring>

#include "py/argcheck.h"
#include "py/emitglue.h"
#include "py/persistentcode.h"
#include "py/gc.h"
#include "py/map.h"
#include "py/nlr.h"
#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objlist.h"
#include "py/objmodule.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "py/state.h"

constexpr size_t IMPORT_PATH_MAX = 96;

struct import_path_t {
    size_t len;
    char buf[IMPORT_PATH_MAX + 1];
};

[[noreturn]] static void raise_path_too_long() { ov_raise_msg(&ov_type_ImportError, "module path too long"); }

static void path_set(import_path_t *p, const char *s, size_t n) {
    if (n > IMPORT_PATH_MAX) {
        raise_path_too_long();
    }
    memcpy(p->buf, s, n);
    p->len = n;
    p->buf[n] = 0;
}
static void path_append(import_path_t *p, const char *s, size_t n) {
    if (p->len + n > IMPORT_PATH_MAX) {
        raise_path_too_long();
    }
    memcpy(p->buf + p->len, s, n);
    p->len += n;
    p->buf[p->len] = 0;
}
static void path_truncate(import_path_t *p, size_t len) {
    p->len = len;
    p->buf[len] = 0;
}
static ov_import_stat_t stat_with_suffix(import_path_t *p, const char *suffix) {
    size_t old = p->len;
    path_append(p, suffix, strlen(suffix));
    ov_import_stat_t st = ov_import_stat(p->buf);
    path_truncate(p, old);
    return st;
}

// The module-stat rules: a directory with __init__ is a package; else a
// file p.py or p.ovy next to it wins; else the directory is a namespace
// package.  Without a directory: p.py, then p.ovy.  On FILE, p holds the
// file's path.
static ov_import_stat_t stat_module(import_path_t *p) {
    ov_import_stat_t st = ov_import_stat(p->buf);
    if (st == OV_IMPORT_STAT_DIR) {
        if (stat_with_suffix(p, "/__init__.py") == OV_IMPORT_STAT_FILE ||
            stat_with_suffix(p, "/__init__.ovy") == OV_IMPORT_STAT_FILE) {
            return OV_IMPORT_STAT_DIR;
        }
    }
    if (stat_with_suffix(p, ".py") == OV_IMPORT_STAT_FILE) {
        path_append(p, ".py", 3);
        return OV_IMPORT_STAT_FILE;
    }
    if (stat_with_suffix(p, ".ovy") == OV_IMPORT_STAT_FILE) {
        path_append(p, ".ovy", 4);
        return OV_IMPORT_STAT_FILE;
    }
    return st == OV_IMPORT_STAT_DIR ? OV_IMPORT_STAT_DIR : OV_IMPORT_STAT_NO_EXIST;
}

// --- loading ------------------------------------------------------------------------------------

static ov_obj_dict_t *module_globals(ov_obj_t module) { return ov_obj_module_get_globals(module); }

static void store_global(ov_obj_t module, qstr name, ov_obj_t value) {
    ov_obj_dict_store(ov_obj_from_ptr(module_globals(module)), ov_obj_new_qstr(name), value);
}

static bool ends_with(const import_path_t *p, const char *suffix) {
    size_t n = strlen(suffix);
    return p->len >= n && memcmp(p->buf + p->len - n, suffix, n) == 0;
}

// Runs the module function of a compiled file with the module's dictionary
// as globals and locals.
static void run_compiled_module(ov_obj_t module, const import_path_t *p) {
    ov_obj_dict_t *globals = module_globals(module);
    ov_compiled_module_t cm;
    cm.context = m_new0(ov_module_context_t, 1);
    cm.context->module = module;
    cm.rc = nullptr;
    store_global(module, OV_QSTR___file__, ov_obj_new_str(p->buf, p->len));
    ov_raw_code_load_file(qstr_from_strn(p->buf, p->len), &cm);

    nlr_jump_callback_node_globals_locals_t restore;
    restore.globals = ov_state_ctx.roots.dict_globals;
    restore.locals = ov_state_ctx.roots.dict_locals;
    nlr_push_jump_callback(&restore.callback, ov_globals_locals_set_from_nlr_jump_callback);
    ov_state_ctx.roots.dict_globals = globals;
    ov_state_ctx.roots.dict_locals = globals;
    ov_obj_t fun = ov_make_function_from_proto_fun(cm.rc, cm.context, nullptr);
    ov_call_function_0(fun);
    nlr_pop_jump_callback(true);
}

// Loads the file at p into module (its path tells source from compiled).
static void do_load(ov_obj_t module, const import_path_t *p) {
    if (ends_with(p, ".py")) {
        qstr file = qstr_from_strn(p->buf, p->len);
        ov_lexer_t *lex = ov_lexer_new_from_file(file);
        store_global(module, OV_QSTR___file__, ov_obj_new_qstr(file));
        ov_obj_dict_t *globals = module_globals(module);
        ov_parse_compile_execute(lex, OV_PARSE_FILE_INPUT, globals, globals);
    } else {
        run_compiled_module(module, p);
    }
}

// A fresh module for f filled from the filesystem at p (stat result st);
// it leaves sys.modules again if loading raises.
static ov_obj_t load_from_filesystem(qstr f, import_path_t *p, ov_import_stat_t st) {
    ov_obj_t module = ov_obj_new_module(f);
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        if (st == OV_IMPORT_STAT_DIR) {
            store_global(module, OV_QSTR___path__, ov_obj_new_str(p->buf, p->len));
            size_t dir_len = p->len;
            if (stat_with_suffix(p, "/__init__.py") == OV_IMPORT_STAT_FILE) {
                path_append(p, "/__init__.py", 12);
                do_load(module, p);
            } else if (stat_with_suffix(p, "/__init__.ovy") == OV_IMPORT_STAT_FILE) {
                path_append(p, "/__init__.ovy", 13);
                do_load(module, p);
            }
            path_truncate(p, dir_len);
        } else {
            do_load(module, p);
        }
        nlr_pop();
    } else {
        ov_obj_t loaded = ov_state_ctx.roots.ov_loaded_modules_dict;
        if (loaded != OV_NO_OBJECT) {
            ov_map_lookup(ov_obj_dict_get_map(loaded), ov_obj_new_qstr(f), OV_MAP_LOOKUP_REMOVE_IF_FOUND);
        }
        nlr_jump(nlr.ret_val);
    }
    gc_collect();
    return module;
}

// --- the dotted walk ------------------------------------------------------------------------------

// sys.path as items: a list or a tuple (a program may assign either);
// anything else, or no path at all, is an empty path.
static void sys_path_get(size_t *n, ov_obj_t **items) {
    ov_obj_t path = ov_state_ctx.roots.ov_sys_path;
    if (path != OV_NO_OBJECT && ov_obj_is_type(path, &ov_type_list)) {
        ov_obj_list_get(path, n, items);
    } else if (path != OV_NO_OBJECT && ov_obj_is_type(path, &ov_type_tuple)) {
        ov_obj_tuple_get(path, n, items);
    } else {
        *n = 0;
        *items = nullptr;
    }
}

static ov_obj_t globals_get(ov_obj_dict_t *globals, qstr q) {
    ov_map_elem_t *elem = ov_map_lookup(&globals->map, ov_obj_new_qstr(q), OV_MAP_LOOKUP);
    return elem == nullptr ? OV_NO_OBJECT : elem->value;
}

// The module for the full name f (last component c) inside outer (NULL at
// the top level).
static ov_obj_t import_one_level(qstr f, qstr c, ov_obj_t outer) {
    size_t n_path;
    ov_obj_t *path_items;
    sys_path_get(&n_path, &path_items);
    ov_obj_t loaded = ov_state_ctx.roots.ov_loaded_modules_dict;
    if (n_path > 0 && loaded != OV_NO_OBJECT) {
        ov_map_elem_t *elem = ov_map_lookup(ov_obj_dict_get_map(loaded), ov_obj_new_qstr(f), OV_MAP_LOOKUP);
        if (elem != nullptr) {
            return elem->value;
        }
    }
    import_path_t p;
    ov_import_stat_t st = OV_IMPORT_STAT_NO_EXIST;
    if (outer == OV_NO_OBJECT) {
        ov_obj_t module = ov_module_get_builtin(c, false);
        if (module != OV_NO_OBJECT) {
            return module;
        }
        size_t c_len;
        const char *c_str = (const char *)qstr_data(c, &c_len);
        for (size_t i = 0; i < n_path && st == OV_IMPORT_STAT_NO_EXIST; ++i) {
            if (!ov_obj_is_str(path_items[i])) {
                continue; // only text entries name directories
            }
            size_t entry_len;
            const char *entry = (const char *)ov_obj_str_get_data(path_items[i], &entry_len);
            path_set(&p, entry, entry_len);
            if (entry_len > 0) {
                path_append(&p, "/", 1);
            }
            path_append(&p, c_str, c_len);
            st = stat_module(&p);
        }
        if (st == OV_IMPORT_STAT_NO_EXIST) {
            module = ov_module_get_builtin(c, true);
            if (module != OV_NO_OBJECT) {
                return module;
            }
        }
    } else {
        ov_obj_dict_t *outer_globals = module_globals(outer);
        if (outer_globals->map.is_fixed) {
            ov_obj_t sub = globals_get(outer_globals, c);
            if (sub != OV_NO_OBJECT && ov_obj_is_type(sub, &ov_type_module)) {
                return sub;
            }
            // Dotted built-ins are listed under their full name.
            sub = ov_module_get_builtin(f, false);
            if (sub != OV_NO_OBJECT) {
                return sub;
            }
        }
        ov_obj_t pkg_path = globals_get(outer_globals, OV_QSTR___path__);
        if (pkg_path != OV_NO_OBJECT && ov_obj_is_str(pkg_path)) {
            size_t len;
            const char *s = (const char *)ov_obj_str_get_data(pkg_path, &len);
            path_set(&p, s, len);
            path_append(&p, "/", 1);
            size_t c_len;
            const char *c_str = (const char *)qstr_data(c, &c_len);
            path_append(&p, c_str, c_len);
            st = stat_module(&p);
        }
    }
    if (st == OV_IMPORT_STAT_NO_EXIST) {
        ov_raise_msg_varg(&ov_type_ImportError, "no module named '%q'", f);
    }
    ov_obj_t module = load_from_filesystem(f, &p, st);
    if (outer != OV_NO_OBJECT && !module_globals(outer)->map.is_fixed) {
        store_global(outer, c, module);
    }
    return module;
}

// Imports every prefix of the absolute dotted name; gives the top-level
// module, the last one and (mid not NULL) the one whose name ends at mid_end.
static void import_dotted(const char *name, size_t len, ov_obj_t *top, ov_obj_t *last, size_t mid_end = 0,
                          ov_obj_t *mid = nullptr) {
    ov_obj_t outer = OV_NO_OBJECT;
    *top = OV_NO_OBJECT;
    size_t start = 0;
    for (size_t i = 0; i <= len; ++i) {
        if (i < len && name[i] != '.') {
            continue;
        }
        if (i == start) {
            ov_raise_ValueError("empty module name");
        }
        qstr f = qstr_from_strn(name, i);
        qstr c = qstr_from_strn(name + start, i - start);
        outer = import_one_level(f, c, outer);
        if (*top == OV_NO_OBJECT) {
            *top = outer;
        }
        if (mid != nullptr && i == mid_end) {
            *mid = outer;
        }
        start = i + 1;
    }
    *last = outer;
}

// The same, for a name in a pystack block that is freed on every way out.
static void import_dotted_freeing(char *name, size_t len, ov_obj_t *top, ov_obj_t *last, size_t mid_end,
                                  ov_obj_t *mid) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        import_dotted(name, len, top, last, mid_end, mid);
        nlr_pop();
    } else {
        ov_pystack_free(name);
        nlr_jump(nlr.ret_val);
    }
    ov_pystack_free(name);
}

ov_obj_t ov_builtin___import___default(size_t n_args, const ov_obj_t *args) {
    if (!ov_obj_is_str(args[0])) {
        ov_raise_TypeError("module name must be a string");
    }
    ov_obj_t globals_arg = n_args > 1 ? args[1] : ov_const_none;
    ov_obj_t fromlist = n_args > 3 ? args[3] : ov_const_none;
    ov_int_t level = 0;
    if (n_args > 4 && !ov_obj_get_int_maybe(args[4], &level)) {
        ov_raise_TypeError("level must be an integer");
    }
    if (level < 0) {
        ov_raise_ValueError("level must be >= 0");
    }
    size_t name_len;
    const char *name = (const char *)ov_obj_str_get_data(args[0], &name_len);
    ov_obj_t top, last;
    if (level == 0) {
        if (name_len == 0) {
            ov_raise_ValueError("empty module name");
        }
        import_dotted(name, name_len, &top, &last);
    } else {
        // Relative: the importing module's package, less level - 1 more parents.
        ov_obj_dict_t *globals;
        if (globals_arg == ov_const_none) {
            globals = ov_state_ctx.roots.dict_globals;
        } else if (ov_obj_is_dict_or_ordereddict(globals_arg)) {
            globals = ov_obj_to_ptr<ov_obj_dict_t>(globals_arg);
        } else {
            ov_raise_TypeError("globals must be a dict");
        }
        ov_obj_t this_name = globals == nullptr ? OV_NO_OBJECT : globals_get(globals, OV_QSTR___name__);
        size_t keep = 0;
        const char *this_str = "";
        if (this_name != OV_NO_OBJECT && ov_obj_is_str(this_name)) {
            this_str = (const char *)ov_obj_str_get_data(this_name, &keep);
            ov_int_t drop = level - (globals_get(globals, OV_QSTR___path__) != OV_NO_OBJECT ? 1 : 0);
            for (; drop > 0 && keep > 0; --drop) {
                while (keep > 0 && this_str[keep - 1] != '.') {
                    --keep;
                }
                if (keep > 0) {
                    --keep; // the dot
                }
            }
        }
        if (keep == 0) {
            ov_raise_msg(&ov_type_ImportError, "can't perform relative import");
        }
        size_t total = keep + (name_len > 0 ? 1 + name_len : 0);
        char *buf = (char *)ov_pystack_alloc(total);
        memcpy(buf, this_str, keep);
        if (name_len > 0) {
            buf[keep] = '.';
            memcpy(buf + keep + 1, name, name_len);
        }
        // Without a fromlist the result is the module named by the package
        // and the first component of name (`__import__('b.c', level=1)` in
        // package p gives p.b).
        size_t first_len = 0;
        while (first_len < name_len && name[first_len] != '.') {
            ++first_len;
        }
        ov_obj_t mid = OV_NO_OBJECT;
        // The walk below may allocate; the name is copied into qstrs as it goes.
        import_dotted_freeing(buf, total, &top, &last, keep + 1 + first_len, &mid);
        top = name_len == 0 ? last : mid; // no name (`from . import x`): the package itself
    }
    if (fromlist == ov_const_none || !ov_obj_is_true(fromlist)) {
        return top;
    }
    return last;
}
// The built-in as programs call it: the four optional parameters may also
// be given by keyword (`__import__(name, fromlist=[...])`).
static ov_obj_t builtin___import___kw(size_t n_args, const ov_obj_t *pos_args, ov_map_t *kw_args) {
    static const ov_arg_t allowed[] = {
        {OV_QSTR_name, OV_ARG_OBJ | OV_ARG_REQUIRED, {.u_rom_obj = OV_ROM_NONE}},
        {OV_QSTR_globals, OV_ARG_OBJ, {.u_rom_obj = OV_ROM_NONE}},
        {OV_QSTR_locals, OV_ARG_OBJ, {.u_rom_obj = OV_ROM_NONE}},
        {OV_QSTR_fromlist, OV_ARG_OBJ, {.u_rom_obj = OV_ROM_NONE}},
        {OV_QSTR_level, OV_ARG_OBJ, {.u_rom_obj = OV_ROM_INT(0)}},
    };
    ov_arg_val_t vals[OV_ARRAY_SIZE(allowed)];
    ov_arg_parse_all(n_args, pos_args, kw_args, OV_ARRAY_SIZE(allowed), allowed, vals);
    ov_obj_t args[5];
    for (size_t i = 0; i < 5; ++i) {
        args[i] = vals[i].u_obj;
    }
    return ov_builtin___import___default(5, args);
}
OV_DEFINE_CONST_FUN_OBJ_KW(ov_builtin___import___obj, 1, builtin___import___kw);

// --- the VM's entry points --------------------------------------------------------------------------

ov_obj_t ov_import_name(qstr name, ov_obj_t fromlist, ov_obj_t level) {
    ov_obj_t dict_globals =
        ov_state_ctx.roots.dict_globals != nullptr ? ov_obj_from_ptr(ov_state_ctx.roots.dict_globals) : ov_const_none;
    ov_obj_t args[5] = {ov_obj_new_qstr(name), dict_globals, ov_const_none, fromlist, level};
    ov_obj_t override = ov_state_ctx.roots.ov_module_builtins_override_dict;
    if (override != OV_NO_OBJECT) {
        ov_map_elem_t *elem =
            ov_map_lookup(ov_obj_dict_get_map(override), ov_obj_new_qstr(OV_QSTR___import__), OV_MAP_LOOKUP);
        if (elem != nullptr) {
            return ov_call_function_n_kw(elem->value, 5, 0, args);
        }
    }
    return ov_builtin___import___default(5, args);
}

ov_obj_t ov_import_from(ov_obj_t module, qstr name) {
    ov_obj_t dest[2];
    ov_load_method_maybe(module, name, dest);
    if (dest[1] != OV_NO_OBJECT) {
        return ov_obj_new_bound_meth(dest[0], dest[1]);
    }
    if (dest[0] != OV_NO_OBJECT) {
        return dest[0];
    }
    // A submodule of a package not imported yet: import package.name.
    if (ov_obj_is_type(module, &ov_type_module)) {
        ov_obj_dict_t *globals = module_globals(module);
        ov_obj_t pkg_name = globals_get(globals, OV_QSTR___name__);
        if (globals_get(globals, OV_QSTR___path__) != OV_NO_OBJECT && pkg_name != OV_NO_OBJECT &&
            ov_obj_is_str(pkg_name)) {
            size_t pkg_len, name_len;
            const char *pkg = (const char *)ov_obj_str_get_data(pkg_name, &pkg_len);
            const char *sub = (const char *)qstr_data(name, &name_len);
            size_t total = pkg_len + 1 + name_len;
            char *buf = (char *)ov_pystack_alloc(total);
            memcpy(buf, pkg, pkg_len);
            buf[pkg_len] = '.';
            memcpy(buf + pkg_len + 1, sub, name_len);
            qstr dotted = qstr_from_strn(buf, total);
            ov_pystack_free(buf);
            ov_obj_t args[5] = {ov_obj_new_qstr(dotted), ov_const_none, ov_const_none, ov_const_true,
                                ov_obj_new_small_int(0)};
            return ov_builtin___import___default(5, args);
        }
    }
    ov_raise_msg_varg(&ov_type_ImportError, "can't import name %q", name);
}

void ov_import_all(ov_obj_t module) {
    if (!ov_obj_is_type(module, &ov_type_module)) {
        ov_raise_TypeError("import * needs a module");
    }
    ov_map_t *map = &module_globals(module)->map;
    for (size_t i = 0; i < map->alloc; ++i) {
        if (!ov_map_slot_is_filled(map, i)) {
            continue;
        }
        ov_obj_t key = map->table[i].key;
        if (!ov_obj_is_str(key)) {
            continue;
        }
        size_t len;
        const char *s = (const char *)ov_obj_str_get_data(key, &len);
        if (len > 0 && s[0] == '_') {
            continue;
        }
        ov_store_name(ov_obj_str_get_qstr(key), map->table[i].value);
    }
}
