// The warnings module: warn() and simplefilter().  The action lives in the
// thread state and starts as the default for every run.
//
// Invariant: warn either does nothing, prints one line, or raises the
// category; it never changes the action.
#include "py/builtin.h"
#include "py/map.h"
#include "py/nlr.h"
#include "py/objdict.h"
#include "py/qstr.h"
#include "py/objexcept.h"
#include "py/argcheck.h"
#include "py/objstr.h"
#include "py/objtype.h"
#include "py/print.h"
#include "py/runtime.h"
#include "py/state.h"

// A single action value in the interpreter state links the two functions: simplefilter stores it
// and ov_warning reads it on each call. warn merges positional and keyword arguments, fills in the
// default category and checks it, then leaves the decision to ov_warning. Ignore and error have
// branches of their own, and the remaining values share the printing branch, which keeps no record
// of earlier warnings.
enum warnings_action_t : uint8_t {
    WARNINGS_DEFAULT = 0,
    WARNINGS_ERROR = 1,
    WARNINGS_IGNORE = 2,
    WARNINGS_ALWAYS = 3,
    WARNINGS_MODULE = 4,
    WARNINGS_ONCE = 5,
};

// The category is not checked here, so a direct caller must pass a real warning class. Under the
// error action the call does not return.
void ov_warning(const ov_obj_type_t *category, ov_obj_t message) {
    switch (ov_state_ctx.run.warnings_action) {
        case WARNINGS_IGNORE: return;
        case WARNINGS_ERROR:
            // Through the class's own constructor, so Python subclasses work too.
            nlr_jump(ov_make_raise_obj(ov_call_function_1(ov_obj_from_ptr(category), message)));
        default:
            ov_printf(&ov_plat_print, "%q: ", (qstr)category->name);
            ov_obj_print_helper(&ov_plat_print, message, PRINT_STR);
            ov_print_str(&ov_plat_print, "\n");
            return;
    }
}

// The order matters: values that are not object pointers and null are ruled out before the type is
// read, and the subclass test sees nothing but classes. An instance such as Warning("x") therefore
// fails.
static bool is_warning_class(ov_obj_t c) {
    return ov_obj_is_obj(c) && c != OV_NO_OBJECT && ov_obj_get_type(c) == &ov_type_type &&
           ov_obj_is_subclass_fast(c, ov_obj_from_ptr(&ov_type_Warning));
}

static ov_obj_t warnings_warn(size_t n_args, const ov_obj_t *args, ov_map_t *kw) {
    ov_obj_t message = n_args > 0 ? args[0] : OV_NO_OBJECT;
    ov_obj_t category = n_args > 1 ? args[1] : OV_NO_OBJECT;
    if (kw != nullptr) {
        // The loop runs over alloc, not a count of entries, because the table may have empty slots
        // between filled ones.
        for (size_t i = 0; i < kw->alloc; ++i) {
            if (!ov_map_slot_is_filled(kw, i)) {
                continue;
            }
            ov_obj_t key = ov_arg_keyword_key(kw->table[i].key);
            if (!ov_obj_is_qstr(key)) {
                ov_arg_error_unexpected_kw_key(key);
            }
            qstr name = ov_obj_qstr_value(key);
            ov_obj_t *slot = name == OV_QSTR_message ? &message : name == OV_QSTR_category ? &category : nullptr;
            if (slot == nullptr) {
                ov_raise_TypeError_varg("unexpected keyword argument '%q'", name);
            }
            // A non-null slot means the argument was already given, so warn("a", message="b")
            // raises here. A positional None for category also counts as given.
            if (*slot != OV_NO_OBJECT) {
                ov_raise_TypeError_varg("function got multiple values for argument '%q'", name);
            }
            *slot = kw->table[i].value;
        }
    }
    // This waits until the keywords are merged, since message may come either way.
    if (message == OV_NO_OBJECT) {
        ov_raise_TypeError_varg("'%q' argument required", (qstr)OV_QSTR_message);
    }
    if (category == OV_NO_OBJECT || category == ov_const_none) {
        category = ov_obj_from_ptr(&ov_type_Warning);
    }
    if (!is_warning_class(category)) {
        ov_raise_TypeError_varg("%q must be a subclass of %q", (qstr)OV_QSTR_category, (qstr)OV_QSTR_Warning);
    }
    ov_warning(ov_obj_to_ptr<const ov_obj_type_t>(category), message);
    return ov_const_none;
}
static OV_DEFINE_CONST_FUN_OBJ_KW(warnings_warn_obj, 0, warnings_warn);

static ov_obj_t warnings_simplefilter(ov_obj_t action) {
    size_t len;
    const char *text = (const char *)ov_obj_str_get_data(action, &len);
    static const struct {
        const char *name;
        warnings_action_t action;
    } actions[] = {{"error", WARNINGS_ERROR}, {"ignore", WARNINGS_IGNORE}, {"always", WARNINGS_ALWAYS}};
    for (const auto &a : actions) {
        // Lengths are compared first, so memcmp stays inside both strings and a prefix such as
        // "err" does not match "error".
        if (strlen(a.name) == len && memcmp(a.name, text, len) == 0) {
            ov_state_ctx.run.warnings_action = a.action;
            return ov_const_none;
        }
    }
    // An unmatched name gets here with the stored action unchanged.
    ov_raise_msg(&ov_type_ValueError, nullptr);
}
static OV_DEFINE_CONST_FUN_OBJ_1(warnings_simplefilter_obj, warnings_simplefilter);

static const ov_rom_map_elem_t ov_module_warnings_globals_table[] = {
    {OV_ROM_QSTR(OV_QSTR___name__), OV_ROM_QSTR(OV_QSTR_warnings)},
    {OV_ROM_QSTR(OV_QSTR_simplefilter), OV_ROM_PTR(&warnings_simplefilter_obj)},
    {OV_ROM_QSTR(OV_QSTR_warn), OV_ROM_PTR(&warnings_warn_obj)},
};
static OV_DEFINE_CONST_DICT(ov_module_warnings_globals, ov_module_warnings_globals_table);

const ov_obj_module_t ov_module_warnings = {{&ov_type_module}, (ov_obj_dict_t *)&ov_module_warnings_globals};
OV_REGISTER_MODULE(OV_QSTR_warnings, ov_module_warnings);
