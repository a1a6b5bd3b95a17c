// The time module: monotonic clocks, sleep, and conversion between seconds
// and struct_time.  The board has no real-time clock, so time() and
// localtime() without an argument raise.
//
// Invariant: every value from Python is range-checked here before it
// reaches a C conversion: sleep lengths before the millisecond cast,
// timestamps before the 32-bit calendar, mktime results before they are
// returned as seconds.
#include <cmath>
#include <cstring>

#include "py/argcheck.h"
#include "py/map.h"
#include "py/objfun.h"
#include "py/objint.h"
#include "py/objlist.h"
#include "py/objmalloc.h"
#include "py/objmodule.h"
#include "py/objtuple.h"
#include "py/objtype.h"
#include "py/print.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "py/vmstate.h"
#include "shared-module/time/__init__.h"
#include "shared/timeutils/timeutils.h"

// --- struct_time: a tuple of nine items whose fields also load by name ----------

constexpr size_t STRUCT_TIME_FIELDS = 9;
static const qstr struct_time_fields[STRUCT_TIME_FIELDS] = {
    OV_QSTR_tm_year, OV_QSTR_tm_mon,  OV_QSTR_tm_mday, OV_QSTR_tm_hour,  OV_QSTR_tm_min,
    OV_QSTR_tm_sec,  OV_QSTR_tm_wday, OV_QSTR_tm_yday, OV_QSTR_tm_isdst,
};

extern const ov_obj_type_t time_struct_time_type;

static ov_obj_t struct_time_from_items(const ov_obj_t *items) {
    auto *t = ov_obj_malloc_var(ov_obj_tuple_t, ov_obj_t, STRUCT_TIME_FIELDS, &time_struct_time_type);
    t->len = STRUCT_TIME_FIELDS;
    for (size_t i = 0; i < STRUCT_TIME_FIELDS; ++i) {
        t->items[i] = items[i];
    }
    return ov_obj_from_ptr(t);
}

static ov_obj_t struct_time_make_new(const ov_obj_type_t *type, size_t n_args, size_t n_kw, const ov_obj_t *args) {
    ov_arg_check_num(n_args, n_kw, 1, 1, false);
    size_t len;
    ov_obj_t *items;
    ov_obj_get_array(args[0], &len, &items);
    ov_arg_validate_length(len, STRUCT_TIME_FIELDS, OV_QSTR_value);
    return struct_time_from_items(items);
}

static void struct_time_print(const ov_print_t *print, ov_obj_t self, ov_print_kind_t kind) {
    ov_obj_tuple_t *t = ov_obj_to_ptr<ov_obj_tuple_t>(self);
    ov_print_str(print, "time.struct_time(");
    for (size_t i = 0; i < t->len; ++i) {
        if (i > 0) {
            ov_print_str(print, ", ");
        }
        ov_printf(print, "%q=", struct_time_fields[i]);
        ov_obj_print_helper(print, t->items[i], PRINT_REPR);
    }
    ov_print_str(print, ")");
}

static void struct_time_attr(ov_obj_t self, qstr attr, ov_obj_t *dest) {
    if (dest[0] != OV_NO_OBJECT) {
        ov_raise_AttributeError("readonly attribute");
    }
    for (size_t i = 0; i < STRUCT_TIME_FIELDS; ++i) {
        if (struct_time_fields[i] == attr) {
            dest[0] = ov_obj_to_ptr<ov_obj_tuple_t>(self)->items[i];
            return;
        }
    }
    dest[1] = OV_MARKER_OBJECT; // the tuple's methods
}

OV_DEFINE_CONST_OBJ_TYPE(time_struct_time_type, OV_QSTR_struct_time, OV_TYPEBIT_EQ_ANY_TYPE, make_new,
                         struct_time_make_new, print, struct_time_print, unary_op, ov_obj_tuple_unary_op, binary_op,
                         ov_obj_tuple_binary_op, attr, struct_time_attr, subscr, ov_obj_tuple_subscr, iter,
                         ov_obj_tuple_getiter, parent, &ov_type_tuple);

// --- clocks and sleep -----------------------------------------------------------

static ov_obj_t time_monotonic() { return ov_obj_new_float((ov_float_t)common_hal_time_monotonic_ms() / 1000.0f); }
static OV_DEFINE_CONST_FUN_OBJ_0(time_monotonic_obj, time_monotonic);

static ov_obj_t time_monotonic_ns() { return ov_obj_new_int_from_ull(common_hal_time_monotonic_ns()); }
static OV_DEFINE_CONST_FUN_OBJ_0(time_monotonic_ns_obj, time_monotonic_ns);

static ov_obj_t time_sleep(ov_obj_t seconds_in) {
    // NaN and negative lengths fail the >= 0 test.
    ov_float_t seconds = ov_arg_validate_obj_float_non_negative(seconds_in, 0.0f, OV_QSTR_seconds);
    ov_float_t ms = seconds * 1000.0f + 0.5f;
    // 2^32 ms is the first length the delay cannot take (about 49.7 days).
    if (!(ms < 4294967296.0f)) {
        ov_raise_OverflowError_varg("%q out of range", OV_QSTR_seconds);
    }
    common_hal_time_delay_ms((uint32_t)ms);
    // CTRL-C or a reload ended the sleep early: raise it here, at the call.
    ov_handle_pending(OV_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS);
    return ov_const_none;
}
static OV_DEFINE_CONST_FUN_OBJ_1(time_sleep_obj, time_sleep);

[[noreturn]] static void raise_no_rtc() { ov_raise_RuntimeError("RTC is not supported on this board"); }

static ov_obj_t time_time() { raise_no_rtc(); }
static OV_DEFINE_CONST_FUN_OBJ_0(time_time_obj, time_time);

// --- calendar ---------------------------------------------------------------------

// An int (or a float, truncated) as 64 bits; false when it is wider.
static bool timestamp_value(ov_obj_t o, int64_t *out) {
    if (ov_obj_is_float(o)) {
        o = ov_obj_new_int_from_float(ov_obj_float_value(o)); // NaN and infinities raise
    }
    if (!ov_obj_is_type(o, &ov_type_int)) {
        *out = ov_obj_get_int(o); // small ints and bools; TypeError for the rest
        return true;
    }
    uint8_t buf[8];
    if (!ov_obj_int_to_bytes_impl(o, false, true, sizeof buf, buf)) {
        return false;
    }
    uint64_t v = 0;
    for (size_t i = sizeof buf; i-- > 0;) {
        v = (v << 8) | buf[i];
    }
    *out = (int64_t)v;
    return true;
}

static ov_obj_t time_localtime(size_t n_args, const ov_obj_t *args) {
    if (n_args == 0 || args[0] == ov_const_none) {
        raise_no_rtc();
    }
    int64_t secs = 0;
    // Before 2000 is refused, as is anything the 32-bit calendar would wrap.
    if (!timestamp_value(args[0], &secs) || secs < 946684800 || secs > (int64_t)UINT32_MAX) {
        ov_raise_OverflowError_varg("timestamp out of range for platform time_t");
    }
    timeutils_struct_time_t tm;
    timeutils_seconds_since_1970_to_struct_time((uint32_t)secs, &tm);
    const ov_obj_t items[STRUCT_TIME_FIELDS] = {
        ov_obj_new_small_int(tm.tm_year), ov_obj_new_small_int(tm.tm_mon),  ov_obj_new_small_int(tm.tm_mday),
        ov_obj_new_small_int(tm.tm_hour), ov_obj_new_small_int(tm.tm_min),  ov_obj_new_small_int(tm.tm_sec),
        ov_obj_new_small_int(tm.tm_wday), ov_obj_new_small_int(tm.tm_yday), ov_obj_new_small_int(-1),
    };
    return struct_time_from_items(items);
}
static OV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(time_localtime_obj, 0, 1, time_localtime);

static ov_obj_t time_mktime(ov_obj_t t) {
    if (!ov_obj_is_tuple_compatible(t)) {
        ov_raise_TypeError("Tuple or struct_time argument required");
    }
    size_t len;
    ov_obj_t *items;
    ov_obj_tuple_get(t, &len, &items);
    if (len != STRUCT_TIME_FIELDS) {
        ov_arg_error_num_positional(STRUCT_TIME_FIELDS, len);
    }
    ov_int_t year = ov_obj_get_int(items[0]);
    if (year < 2000) {
        ov_raise_OverflowError_varg("%q out of range", OV_QSTR_tm_year);
    }
    int64_t secs = timeutils_mktime_1970(year, ov_obj_get_int(items[1]), ov_obj_get_int(items[2]),
                                         ov_obj_get_int(items[3]), ov_obj_get_int(items[4]), ov_obj_get_int(items[5]));
    // The seconds must come back through localtime's 32-bit calendar.
    if (secs < 0 || secs > (int64_t)UINT32_MAX) {
        ov_raise_OverflowError_varg("timestamp out of range for platform time_t");
    }
    return ov_obj_new_int_from_ull((uint64_t)secs);
}
static OV_DEFINE_CONST_FUN_OBJ_1(time_mktime_obj, time_mktime);

static const ov_rom_map_elem_t time_module_globals_table[] = {
    {OV_ROM_QSTR(OV_QSTR___name__), OV_ROM_QSTR(OV_QSTR_time)},
    {OV_ROM_QSTR(OV_QSTR_monotonic), OV_ROM_PTR(&time_monotonic_obj)},
    {OV_ROM_QSTR(OV_QSTR_monotonic_ns), OV_ROM_PTR(&time_monotonic_ns_obj)},
    {OV_ROM_QSTR(OV_QSTR_sleep), OV_ROM_PTR(&time_sleep_obj)},
    {OV_ROM_QSTR(OV_QSTR_time), OV_ROM_PTR(&time_time_obj)},
    {OV_ROM_QSTR(OV_QSTR_localtime), OV_ROM_PTR(&time_localtime_obj)},
    {OV_ROM_QSTR(OV_QSTR_mktime), OV_ROM_PTR(&time_mktime_obj)},
    {OV_ROM_QSTR(OV_QSTR_struct_time), OV_ROM_PTR(&time_struct_time_type)},
};
static OV_DEFINE_CONST_DICT(time_module_globals, time_module_globals_table);

extern const ov_obj_module_t ov_module_time;
const ov_obj_module_t ov_module_time = {{&ov_type_module}, (ov_obj_dict_t *)&time_module_globals};
OV_REGISTER_MODULE(OV_QSTR_time, ov_module_time);
