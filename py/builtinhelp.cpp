// help(): the welcome text, the list of built-in modules in four columns,
// or the contents of one object's table.
//
// Invariant: help only prints (to sys.stdout) and returns None; it never
// changes what it describes.
#include "py/version.h"
#include "py/builtin.h"
#include "py/map.h"
#include "py/objdict.h"
#include "py/objlist.h"
#include "py/objmodule.h"
#include "py/objstr.h"
#include "py/print.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "py/stream.h"
#include "shared/runtime/sys_stdio.h"

// Prints the answer to a help call on sys.stdout through one printer. Without an argument it
// prints the welcome text. For the name modules it gathers the keys of two built-in module tables
// into one list, sorts it and lays it out in columns. For another object it prints the type and
// then walks a module's globals or a type's locals table.
static const char help_text[] = "Welcome to " TARNWICK_PRODUCT
                                " %s!\r\n"
                                "\r\n"
                                "Visit https://tarnwick.example.org for more information.\r\n"
                                "\r\n"
                                "To list built-in modules type `help(\"modules\")`.\r\n";

static ov_print_t help_printer() { return ov_print_t{(void *)&ov_sys_stdout_obj, ov_stream_write_adaptor}; }

static void add_keys(ov_obj_t list, const ov_obj_dict_t *dict) {
    if (dict == nullptr) {
        return;
    }
    const ov_map_t *map = &dict->map;
    // Walks the allocated slots rather than a count of entries, because filled slots can have gaps
    // between them. Keys come out in table order, so print_modules sorts the combined list
    // afterwards.
    for (size_t i = 0; i < map->alloc; ++i) {
        // (An entry without a module only keeps a table non-empty.)
        if (ov_map_slot_is_filled(map, i) && map->table[i].value != ov_const_none) {
            ov_obj_list_append(list, map->table[i].key);
        }
    }
}

// Columns are filled downwards: rows is count / 4 rounded up, and a row steps through the list by
// rows. Ten names give 3 rows, the first with items 0, 3, 6 and 9, the second with 1, 4 and 7. An
// empty list prints nothing.
void ov_help_print_columns(const ov_print_t *print, ov_obj_t list) {
    size_t count;
    ov_obj_t *items;
    ov_obj_list_get(list, &count, &items);
    const size_t rows = (count + 3) / 4;
    for (size_t r = 0; r < rows; ++r) {
        for (size_t i = r; i < count; i += rows) {
            size_t len;
            const char *text = (const char *)ov_obj_str_get_data(items[i], &len);
            print->print_strn(print->data, text, len);
            if (i + rows < count) {
                // Pads a cell to a multiple of 18 with at least one space: length 5 gets 13
                // spaces, length 18 gets 18, and length 20 gets 16, ending at 36 so that later
                // cells still line up.
                int pad = 18 - (int)len;
                while (pad <= 0) {
                    pad += 18;
                }
                for (int p = 0; p < pad; ++p) {
                    print->print_strn(print->data, " ", 1);
                }
            }
        }
        print->print_strn(print->data, "\n", 1);
    }
}

static void print_modules(const ov_print_t *print) {
    ov_obj_t list = ov_obj_new_list(0, nullptr);
    add_keys(list, &ov_builtin_module_map);
    add_keys(list, &ov_builtin_extensible_module_map);
    ov_obj_list_sort(1, &list, nullptr);
    ov_help_print_columns(print, list);
    ov_print_str(print, "Plus any modules on the filesystem\r\n");
}

ov_obj_t ov_builtin_help(size_t n_args, const ov_obj_t *args) {
    ov_print_t print = help_printer();
    if (n_args == 0) {
        ov_printf(&print, help_text, ov_tarnwick_version_text);
        return ov_const_none;
    }
    ov_obj_t o = args[0];
    if (o == ov_obj_new_qstr(OV_QSTR_modules)) {
        print_modules(&print);
        return ov_const_none;
    }
    ov_print_str(&print, "object ");
    ov_obj_print_helper(&print, o, PRINT_STR);
    const ov_obj_type_t *type = ov_obj_get_type(o);
    ov_printf(&print, " is of type %q\r\n", (qstr)type->name);

    const ov_map_t *map = nullptr;
    if (type == &ov_type_module) {
        map = &ov_obj_module_get_globals(o)->map;
    } else {
        // A type describes itself, so help on a class lists that class's own locals, while an
        // instance uses its type's. A missing slot or null table leaves map null and the output
        // ends after the type line.
        const ov_obj_type_t *t = type == &ov_type_type ? ov_obj_to_ptr<const ov_obj_type_t>(o) : type;
        if (OV_OBJ_TYPE_HAS_SLOT(t, locals_dict)) {
            ov_obj_dict_t *locals = OV_OBJ_TYPE_GET_SLOT(t, locals_dict);
            map = locals != nullptr ? &locals->map : nullptr;
        }
    }
    if (map == nullptr) {
        return ov_const_none;
    }
    for (size_t i = 0; i < map->alloc; ++i) {
        if (!ov_map_slot_is_filled(map, i)) {
            continue;
        }
        ov_print_str(&print, "  ");
        ov_obj_print_helper(&print, map->table[i].key, PRINT_STR);
        ov_print_str(&print, " -- ");
        ov_obj_print_helper(&print, map->table[i].value, PRINT_STR);
        ov_print_str(&print, "\n");
    }
    return ov_const_none;
}
