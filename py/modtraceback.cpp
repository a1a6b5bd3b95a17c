// The traceback module: print_exception and format_exception, the text an
// uncaught exception prints, with a chosen traceback, entry limit, chain
// and destination.
//
// Invariant: the exception's traceback, cause, context and suppression flag
// are the same after the call as before it, also when printing raises (a
// jump callback puts them back).
#include "py/argcheck.h"
#include "py/builtin.h"
#include "py/map.h"
#include "py/nlr.h"
#include "py/objdict.h"
#include "py/qstr.h"
#include "py/objexcept.h"
#include "py/objint.h"
#include "py/objlist.h"
#include "py/objstr.h"
#include "py/print.h"
#include "py/runtime.h"
#include "py/stream.h"
#include "py/vstr.h"

// Both functions parse their arguments into slots indexed by this enum and pass them to one shared
// printer; they differ in where the text goes, the console or a stream for one and a growing
// string for the other. The printer checks its arguments, then lends the chosen traceback and
// chain setting to the live exception object, prints it and puts the old values back. The
// enumerators must keep the order of the print_exception_args rows, with file last because
// format_exception drops the final row.
enum { ARG_exc, ARG_value, ARG_tb, ARG_limit, ARG_chain, ARG_file };

// What the printing changes and puts back.
struct saved_exception_t {
    // Must stay the first member: restore_exception casts the context pointer it gets straight to
    // the whole struct.
    nlr_jump_callback_node_t node;
    ov_obj_exception_t *exc;
    ov_obj_traceback_t *traceback;
    ov_obj_t cause;
    ov_obj_t context;
    bool suppress_context;
};

static void restore_exception(void *ctx) {
    saved_exception_t *s = (saved_exception_t *)ctx;
    s->exc->traceback = s->traceback;
    s->exc->cause = s->cause;
    s->exc->context = s->context;
    s->exc->suppress_context = s->suppress_context;
}

// limit: None or an int.  A big integer (magnitude 2**30 and more) is more
// entries than any traceback holds, so it acts like the largest count of
// its sign; no conversion of it can overflow.
static ov_int_t limit_arg(ov_obj_t limit) {
    // Left out and None both become 0, the same as an explicit 0, so a caller that must tell them
    // apart has to look at the raw argument. For example, 5 gives 5, and -(2**40) gives
    // -0x3FFFFFFF.
    if (limit == OV_NO_OBJECT || limit == ov_const_none) {
        return 0;
    }
    if (ov_obj_is_type(limit, &ov_type_int)) {
        return ov_obj_int_sign(limit) < 0 ? -0x3FFFFFFF : 0x3FFFFFFF;
    }
    return ov_obj_get_int(limit);
}

static void print_exception_common(const ov_print_t *print, const ov_arg_val_t *args) {
    // value wins over exc when both are given, so a call with a class, an instance and a traceback
    // prints the instance. An explicit None for value counts as given and ends in the TypeError
    // below.
    ov_obj_t exc = args[ARG_value].u_obj != OV_NO_OBJECT ? args[ARG_value].u_obj : args[ARG_exc].u_obj;
    if (!ov_obj_is_exception_instance(exc)) {
        ov_raise_TypeError("invalid exception");
    }
    ov_int_t limit = limit_arg(args[ARG_limit].u_obj);
    ov_obj_exception_t *native = ov_obj_exception_get_native(exc);

    ov_obj_traceback_t *tb = native->traceback;
    ov_obj_t tb_arg = args[ARG_tb].u_obj;
    if (tb_arg != OV_NO_OBJECT) {
        // The raw argument is tested again because limit is 0 for None too. With a traceback in
        // tb, limit=0 selects the empty traceback, while limit=None keeps tb.
        bool limit_zero = args[ARG_limit].u_obj != OV_NO_OBJECT && args[ARG_limit].u_obj != ov_const_none && limit == 0;
        if (tb_arg == ov_const_none || limit_zero) {
            tb = (ov_obj_traceback_t *)&ov_const_empty_traceback_obj;
        } else if (ov_obj_is_type(tb_arg, &ov_type_traceback)) {
            tb = ov_obj_to_ptr<ov_obj_traceback_t>(tb_arg);
        } else {
            ov_raise_TypeError_varg("%q must be of type %q, not %q", (qstr)OV_QSTR_tb, (qstr)OV_QSTR_traceback,
                                    (qstr)ov_obj_get_type(tb_arg)->name);
        }
    }

    // The argument checks are done by now, so a bad argument leaves the exception untouched. The
    // fields must be saved before the callback is pushed and changed after it; otherwise a jump
    // could restore unset values or nothing.
    saved_exception_t saved;
    saved.exc = native;
    saved.traceback = native->traceback;
    saved.cause = native->cause;
    saved.context = native->context;
    saved.suppress_context = native->suppress_context;
    nlr_push_jump_callback(&saved.node, restore_exception);
    native->traceback = tb;
    if (!args[ARG_chain].u_bool) {
        native->cause = OV_NO_OBJECT;
        native->context = OV_NO_OBJECT;
        native->suppress_context = true;
    }
    ov_obj_print_exception_with_limit(print, exc, limit);
    // Passing true runs restore_exception as well as unlinking it, so a normal return restores the
    // fields too.
    nlr_pop_jump_callback(true);
}

static const ov_arg_t print_exception_args[] = {
    {OV_QSTR_exc, OV_ARG_REQUIRED | OV_ARG_OBJ, {.u_rom_obj = 0}},
    {OV_QSTR_value, OV_ARG_OBJ, {.u_rom_obj = 0}},
    {OV_QSTR_tb, OV_ARG_OBJ, {.u_rom_obj = 0}},
    {OV_QSTR_limit, OV_ARG_OBJ, {.u_rom_obj = 0}},
    {OV_QSTR_chain, OV_ARG_BOOL, {.u_bool = true}},
    {OV_QSTR_file, OV_ARG_OBJ, {.u_rom_obj = 0}},
};

static ov_obj_t traceback_print_exception(size_t n_args, const ov_obj_t *pos, ov_map_t *kw) {
    ov_arg_val_t args[OV_ARRAY_SIZE(print_exception_args)];
    ov_arg_parse_all(n_args, pos, kw, OV_ARRAY_SIZE(print_exception_args), print_exception_args, args);
    ov_print_t print = ov_plat_print;
    ov_obj_t file = args[ARG_file].u_obj;
    if (file != OV_NO_OBJECT && file != ov_const_none) {
        ov_get_stream_raise(file, OV_STREAM_OP_WRITE);
        print = ov_print_t{(void *)file, ov_stream_write_adaptor};
    }
    print_exception_common(&print, args);
    return ov_const_none;
}
static OV_DEFINE_CONST_FUN_OBJ_KW(traceback_print_exception_obj, 1, traceback_print_exception);

static ov_obj_t traceback_format_exception(size_t n_args, const ov_obj_t *pos, ov_map_t *kw) {
    // The same rows without `file`: naming it is an unexpected keyword.
    ov_arg_val_t args[OV_ARRAY_SIZE(print_exception_args)];
    ov_arg_parse_all(n_args, pos, kw, OV_ARRAY_SIZE(print_exception_args) - 1, print_exception_args, args);
    // The parser was given one row fewer and does not fill this slot.
    args[ARG_file].u_obj = OV_NO_OBJECT;
    vstr_t vstr;
    ov_print_t print;
    vstr_init_print(&vstr, 64, &print);
    print_exception_common(&print, args);
    ov_obj_t text = ov_obj_new_str_from_utf8_vstr(&vstr);
    // The whole text is one list item, newlines included, not one item per line.
    return ov_obj_new_list(1, &text);
}
static OV_DEFINE_CONST_FUN_OBJ_KW(traceback_format_exception_obj, 1, traceback_format_exception);

static const ov_rom_map_elem_t ov_module_traceback_globals_table[] = {
    {OV_ROM_QSTR(OV_QSTR___name__), OV_ROM_QSTR(OV_QSTR_traceback)},
    {OV_ROM_QSTR(OV_QSTR_format_exception), OV_ROM_PTR(&traceback_format_exception_obj)},
    {OV_ROM_QSTR(OV_QSTR_print_exception), OV_ROM_PTR(&traceback_print_exception_obj)},
};
static OV_DEFINE_CONST_DICT(ov_module_traceback_globals, ov_module_traceback_globals_table);

const ov_obj_module_t ov_module_traceback = {{&ov_type_module}, (ov_obj_dict_t *)&ov_module_traceback_globals};
OV_REGISTER_MODULE(OV_QSTR_traceback, ov_module_traceback);
