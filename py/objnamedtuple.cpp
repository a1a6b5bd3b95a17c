// collections.namedtuple: type records built at run time whose instances are
// tuples; fields load by name, the type prints as Name(field=value, ...) and
// carries _fields, _make, _replace and _asdict.
//
// Invariant: an instance is made only by namedtuple_make_new, which fills
// every one of the n_fields items (positionally or by keyword) or raises
// before the tuple escapes.
#include "py/objnamedtuple.h"

#include "py/argcheck.h"
#include "py/gc.h"
#include "py/map.h"
#include "py/misc.h"
#include "py/objdict.h"
#include "py/objfun.h"
#include "py/objlist.h"
#include "py/objmalloc.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/objtype.h"
#include "py/print.h"
#include "py/qstr.h"
#include "py/runtime.h"

// The cast is valid only when the object's own type is a named-tuple record. Such a record matches
// ov_obj_type_t up to its slots and then adds n_fields and fields, which the callers read.
static inline const ov_obj_namedtuple_type_t *nt_type(ov_obj_t self) {
    return (const ov_obj_namedtuple_type_t *)ov_obj_get_type(self);
}

// A linear scan comparing interned ids, not text, so it matches only if both names were interned;
// interned_name sees to that for the field names. The first match wins, and the result is also the
// index of the item in the tuple.
int ov_obj_namedtuple_find_field(const ov_obj_namedtuple_type_t *type, qstr name) {
    for (size_t i = 0; i < type->n_fields; ++i) {
        if (type->fields[i] == name) {
            return (int)i;
        }
    }
    return -1;
}

// Items print in their repr form whatever kind is asked for, so a string field keeps its quotes:
// Point(x=1, tag='a'). A type with no fields prints as Point().
void ov_namedtuple_print(const ov_print_t *print, ov_obj_t self, ov_print_kind_t kind) {
    const ov_obj_namedtuple_type_t *type = nt_type(self);
    ov_obj_tuple_t *t = ov_obj_to_ptr<ov_obj_tuple_t>(self);
    ov_printf(print, "%q(", (qstr)type->name);
    for (size_t i = 0; i < t->len && i < type->n_fields; ++i) {
        if (i > 0) {
            ov_print_str(print, ", ");
        }
        ov_printf(print, "%q=", type->fields[i]);
        ov_obj_print_helper(print, t->items[i], PRINT_REPR);
    }
    ov_print_str(print, ")");
}

// An empty dest[0] on entry means a load; anything else is a store or delete, which is refused for
// every name, field or not.
void ov_namedtuple_attr(ov_obj_t self, qstr attr, ov_obj_t *dest) {
    if (dest[0] != OV_NO_OBJECT) {
        ov_raise_AttributeError("can't set attribute");
    }
    // Fields are looked up before methods, so a field named count hides the tuple method of that
    // name.
    int i = ov_obj_namedtuple_find_field(nt_type(self), attr);
    if (i >= 0) {
        dest[0] = ov_obj_to_ptr<ov_obj_tuple_t>(self)->items[i];
        return;
    }
    // dest[0] stays empty here; the marker asks the caller to go on looking in the type's locals
    // and its parent, which is how _replace and _asdict are found.
    dest[1] = OV_MARKER_OBJECT; // tuple's methods
}

ov_obj_t ov_namedtuple_make_new(const ov_obj_type_t *type_in, size_t n_args, size_t n_kw, const ov_obj_t *args) {
    auto *type = (const ov_obj_namedtuple_type_t *)type_in;
    size_t n = type->n_fields;
    // This count check and the two keyword checks below together prove that every item is filled:
    // n values, none unknown and none repeated, must cover all n fields.
    if (n_args + n_kw != n) {
        ov_arg_error_num_positional(n, n_args + n_kw);
    }
    // Every item is NULL until given, so a repeat is seen.
    auto *t = ov_obj_malloc_var(ov_obj_tuple_t, ov_obj_t, n, type_in);
    t->len = n;
    for (size_t i = 0; i < n; ++i) {
        t->items[i] = i < n_args ? args[i] : OV_NO_OBJECT;
    }
    // Keyword arguments follow the positional ones as name, value pairs, so pair k starts at
    // n_args + 2 * k. With fields x and y, (1, y=2) fills items 0 and 1, while (1, x=2) passes the
    // count check but finds item 0 taken and raises.
    for (size_t k = 0; k < n_kw; ++k) {
        qstr name = ov_obj_qstr_value(args[n_args + 2 * k]);
        int i = ov_obj_namedtuple_find_field(type, name);
        if (i < 0) {
            ov_arg_error_unexpected_kw(name);
        }
        if (t->items[i] != OV_NO_OBJECT) {
            ov_arg_error_multiple_values(name);
        }
        t->items[i] = args[n_args + 2 * k + 1];
    }
    return ov_obj_from_ptr(t);
}

// --- _fields, _make, _replace, _asdict ---------------------------------------------

// _replace(**changes): a copy with the named fields changed.
static ov_obj_t namedtuple_replace(size_t n_args, const ov_obj_t *args, ov_map_t *kw) {
    // args[0] is the instance itself, so any further positional argument is an error.
    if (n_args != 1) {
        ov_arg_error_num_positional(1, n_args);
    }
    ov_obj_t self = args[0];
    const ov_obj_namedtuple_type_t *type = nt_type(self);
    ov_obj_tuple_t *t = ov_obj_to_ptr<ov_obj_tuple_t>(self);
    auto *r = ov_obj_malloc_var(ov_obj_tuple_t, ov_obj_t, t->len, (const ov_obj_type_t *)type);
    r->len = t->len;
    t = ov_obj_to_ptr<ov_obj_tuple_t>(self);
    // All items are copied before any change is applied, so r has no empty item although make_new
    // is not called, and self is left as it was. For (1, 2) with y=5, r is first (1, 2), then item
    // 1 becomes 5.
    for (size_t i = 0; i < t->len; ++i) {
        r->items[i] = t->items[i];
    }
    ov_obj_t unknown = OV_NO_OBJECT;
    // The map's table can have unfilled slots, so the loop runs over alloc and skips those.
    for (size_t i = 0; i < kw->alloc; ++i) {
        if (!ov_map_slot_is_filled(kw, i)) {
            continue;
        }
        int f = ov_obj_namedtuple_find_field(type, ov_obj_str_get_qstr(kw->table[i].key));
        if (f < 0) {
            // Unknown names are gathered rather than raised at once, so that the error lists them
            // all. The list is created only when the first one turns up.
            if (unknown == OV_NO_OBJECT) {
                unknown = ov_obj_new_list(0, nullptr);
            }
            ov_obj_list_append(unknown, kw->table[i].key);
            continue;
        }
        r->items[f] = kw->table[i].value;
    }
    if (unknown != OV_NO_OBJECT) {
        vstr_t names;
        ov_print_t print;
        vstr_init_print(&names, 16, &print);
        ov_obj_print_helper(&print, unknown, PRINT_REPR);
        ov_raise_ValueError_varg("Got unexpected field names: %s", vstr_null_terminated_str(&names));
    }
    return ov_obj_from_ptr(r);
}
static OV_DEFINE_CONST_FUN_OBJ_KW(namedtuple_replace_obj, 1, namedtuple_replace);

// _asdict(): a dict of the fields in order.
static ov_obj_t namedtuple_asdict(ov_obj_t self) {
    const ov_obj_namedtuple_type_t *type = nt_type(self);
    ov_obj_t d = ov_obj_new_dict(type->n_fields);
    ov_obj_tuple_t *t = ov_obj_to_ptr<ov_obj_tuple_t>(self);
    for (size_t i = 0; i < type->n_fields && i < t->len; ++i) {
        ov_obj_dict_store(d, ov_obj_new_qstr(type->fields[i]), t->items[i]);
    }
    return d;
}
static OV_DEFINE_CONST_FUN_OBJ_1(namedtuple_asdict_obj, namedtuple_asdict);

// _make(iterable): an instance from exactly n_fields items.
static ov_obj_t namedtuple_make(ov_obj_t type_in, ov_obj_t iterable) {
    // Draining the iterable into a list first gives the item count and a contiguous array that can
    // be passed on as positional arguments.
    ov_obj_t items = ov_obj_new_list(0, nullptr);
    ov_obj_list_extend(items, iterable);
    size_t n;
    ov_obj_t *values;
    ov_obj_list_get(items, &n, &values);
    auto *type = ov_obj_to_ptr<const ov_obj_namedtuple_type_t>(type_in);
    if (n != type->n_fields) {
        ov_raise_TypeError_varg("Expected %d arguments, got %d", (int)type->n_fields, (int)n);
    }
    // The count already matches and there are no keywords, so none of the checks in make_new can
    // fail here.
    return ov_namedtuple_make_new((const ov_obj_type_t *)type, n, 0, values);
}
static OV_DEFINE_CONST_FUN_OBJ_2(namedtuple_make_fun_obj, namedtuple_make);
// The classmethod wrapper is what makes namedtuple_make receive the type, not an instance, as its
// first argument.
static const ov_obj_static_class_method_t namedtuple_make_obj = {{&ov_type_classmethod},
                                                                 OV_ROM_PTR(&namedtuple_make_fun_obj)};

// The type's namespace: _fields (its own) and the shared methods.
static ov_obj_dict_t *namedtuple_locals(size_t n_fields, const qstr *fields) {
    ov_obj_t names = ov_obj_new_tuple(n_fields, nullptr);
    for (size_t i = 0; i < n_fields; ++i) {
        ov_obj_to_ptr<ov_obj_tuple_t>(names)->items[i] = ov_obj_new_qstr(fields[i]);
    }
    // Sized for the four entries stored below. Only _fields differs between types; the three
    // methods are shared constants that find the field names through the type of self or the class
    // passed in.
    ov_obj_t d = ov_obj_new_dict(4);
    ov_obj_dict_store(d, ov_obj_new_qstr(OV_QSTR__fields), names);
    ov_obj_dict_store(d, ov_obj_new_qstr(OV_QSTR__make), ov_obj_from_ptr(&namedtuple_make_obj));
    ov_obj_dict_store(d, ov_obj_new_qstr(OV_QSTR__replace), ov_obj_from_ptr(&namedtuple_replace_obj));
    ov_obj_dict_store(d, ov_obj_new_qstr(OV_QSTR__asdict), ov_obj_from_ptr(&namedtuple_asdict_obj));
    return ov_obj_to_ptr<ov_obj_dict_t>(d);
}

const ov_obj_type_t *ov_obj_new_namedtuple_type(qstr name, size_t n_fields, const qstr *fields) {
    ov_obj_dict_t *locals = namedtuple_locals(n_fields, fields);
    // The field names live in the same block as the record, in the trailing array, hence the extra
    // n_fields * sizeof(qstr).
    auto *o = (ov_obj_namedtuple_type_t *)ov_obj_malloc_helper(
        sizeof(ov_obj_namedtuple_type_t) + n_fields * sizeof(qstr), &ov_type_type);
    o->flags = OV_TYPEBIT_EQ_ANY_TYPE;
    o->name = (uint16_t)name;
    auto *rec = (ov_obj_type_t *)o;
    // n is the next free position in slots. The nine entries set below fill OV_NAMEDTUPLE_SLOTS
    // exactly, so adding another means raising that constant too.
    size_t n = 0;
    OV_OBJ_TYPE_SET_SLOT(rec, make_new, ov_namedtuple_make_new, n);
    ++n;
    OV_OBJ_TYPE_SET_SLOT(rec, print, ov_namedtuple_print, n);
    ++n;
    OV_OBJ_TYPE_SET_SLOT(rec, unary_op, ov_obj_tuple_unary_op, n);
    ++n;
    OV_OBJ_TYPE_SET_SLOT(rec, binary_op, ov_obj_tuple_binary_op, n);
    ++n;
    OV_OBJ_TYPE_SET_SLOT(rec, attr, ov_namedtuple_attr, n);
    ++n;
    OV_OBJ_TYPE_SET_SLOT(rec, subscr, ov_obj_tuple_subscr, n);
    ++n;
    OV_OBJ_TYPE_SET_SLOT(rec, iter, ov_obj_tuple_getiter, n);
    ++n;
    // With tuple as parent, its methods are inherited, and the operators above are tuple's own
    // functions, so instances index, iterate and compare as tuples.
    OV_OBJ_TYPE_SET_SLOT(rec, parent, (const void *)&ov_type_tuple, n);
    ++n;
    OV_OBJ_TYPE_SET_SLOT(rec, locals_dict, locals, n);
    ++n;
    o->n_fields = n_fields;
    // The names are copied, so the caller may release its array as soon as this returns.
    for (size_t i = 0; i < n_fields; ++i) {
        o->fields[i] = fields[i];
    }
    return rec;
}

// Returns the id that find_field compares. A string that is already interned gives its id
// directly; other text is interned first, and a non-string raises TypeError.
static qstr interned_name(ov_obj_t s) {
    if (!ov_obj_is_str(s)) {
        ov_raise_TypeError_varg("type names and field names must be strings, not '%s'", ov_obj_get_type_str(s));
    }
    if (ov_obj_is_qstr(s)) {
        return ov_obj_qstr_value(s);
    }
    size_t len;
    const uint8_t *data = ov_obj_str_get_data(s, &len);
    return qstr_from_strn((const char *)data, len);
}

static ov_obj_t collections_namedtuple(ov_obj_t name_in, ov_obj_t fields_in) {
    qstr name = interned_name(name_in);
    // A string such as 'x y' becomes the list ['x', 'y'] and then takes the list branch below.
    if (ov_obj_is_str(fields_in)) {
        fields_in = ov_obj_str_split(1, &fields_in); // on whitespace
    }
    size_t n;
    ov_obj_t *items;
    if (ov_obj_is_list(fields_in)) {
        ov_obj_list_get(fields_in, &n, &items);
    } else if (ov_obj_is_type(fields_in, &ov_type_tuple)) {
        ov_obj_tuple_get(fields_in, &n, &items);
    } else {
        // Any other iterable is drained into a list, which replaces fields_in so that the loop
        // below can read it again by index.
        ov_obj_t list = ov_obj_new_list(0, nullptr);
        ov_obj_list_extend(list, fields_in);
        fields_in = list;
        ov_obj_list_get(list, &n, &items);
    }
    // Interning may allocate; the names go to a frame-stack block meanwhile.
    qstr *fields = (qstr *)ov_pystack_alloc((n > 0 ? n : 1) * sizeof(qstr));
    for (size_t i = 0; i < n; ++i) {
        ov_obj_t *cur;
        size_t len;
        // The item pointer is fetched anew on each pass instead of being held across
        // interned_name, which may allocate; the earlier fetch serves only for n.
        if (ov_obj_is_list(fields_in)) {
            ov_obj_list_get(fields_in, &len, &cur);
        } else {
            ov_obj_tuple_get(fields_in, &len, &cur);
        }
        fields[i] = interned_name(cur[i]);
    }
    const ov_obj_type_t *type = ov_obj_new_namedtuple_type(name, n, fields);
    // The block can go now because the new type holds its own copy of the names.
    ov_pystack_free(fields);
    gc_keep_alive(ov_obj_to_ptr(fields_in));
    return ov_obj_from_ptr(type);
}
OV_DEFINE_CONST_FUN_OBJ_2(ov_collections_namedtuple_obj, collections_namedtuple);
