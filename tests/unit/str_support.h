// Shared helpers of the str/bytes and formatting tests: a live heap,
// value descriptions that become objects only when a case runs (so that no
// heap pointer is kept where the collector cannot see it), method calls
// through the runtime, printing to std::string and catching raises.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "py/map.h"
#include "py/nlr.h"
#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objlist.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/print.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "tests/unit/vm_fixture.h"

class StrFixture : public VmFixture {
  protected:
    size_t heap_bytes() const override { return 128 * 1024; }
};

namespace strtest {

// A value to build: None, bool, int, float, str, bytes, list, tuple, dict (pairs).
struct V {
    char kind;
    long i = 0;
    std::string text;
    std::vector<V> items;
    double f = 0;
};

inline V N() { return {'N'}; }
inline V Bo(bool b) { return {'b', b}; }
inline V I(long v) { return {'i', v}; }
inline V S(const std::string &s) { return {'s', 0, s}; }
inline V B(const std::string &s) { return {'y', 0, s}; }
inline V F(double f) {
    V v{'f'};
    v.f = f;
    return v;
}
inline V L(std::vector<V> items) { return {'l', 0, "", std::move(items)}; }
inline V T(std::vector<V> items) { return {'t', 0, "", std::move(items)}; }
inline V D(std::vector<V> kv) { return {'d', 0, "", std::move(kv)}; } // key, value, key, value ...

inline ov_obj_t make(const V &v) {
    switch (v.kind) {
        case 'N': return ov_const_none;
        case 'b': return ov_obj_new_bool(v.i != 0);
        case 'i': return ov_obj_new_small_int((ov_int_t)v.i);
        case 'f': return ov_obj_new_float((ov_float_t)v.f);
        case 's': return ov_obj_new_str(v.text.data(), v.text.size());
        case 'y': return ov_obj_new_bytes((const uint8_t *)v.text.data(), v.text.size());
        case 'd': {
            ov_obj_t d = ov_obj_new_dict(0);
            for (size_t k = 0; k + 1 < v.items.size(); k += 2) {
                ov_obj_t key = make(v.items[k]);
                ov_obj_dict_store(d, key, make(v.items[k + 1]));
            }
            return d;
        }
        default: {
            // Items live in a list first: a heap object the collector sees.
            ov_obj_t list = ov_obj_new_list(0, nullptr);
            for (const V &item : v.items) {
                ov_obj_list_append(list, make(item));
            }
            if (v.kind == 'l') {
                return list;
            }
            size_t n;
            ov_obj_t *items;
            ov_obj_list_get(list, &n, &items);
            return ov_obj_new_tuple(n, items);
        }
    }
}

inline void append_to_string(void *data, const char *s, size_t n) { ((std::string *)data)->append(s, n); }

inline std::string printed(ov_obj_t o, ov_print_kind_t kind) {
    std::string out;
    ov_print_t p = {&out, append_to_string};
    ov_obj_print_helper(&p, o, kind);
    return out;
}
inline std::string repr(ov_obj_t o) { return printed(o, PRINT_REPR); }

inline std::string text_of(ov_obj_t s) {
    size_t len;
    const uint8_t *d = ov_obj_str_get_data(s, &len);
    return std::string((const char *)d, len);
}

template <typename F>
ov_obj_t raised_by(F f) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        f();
        nlr_pop();
        return OV_NO_OBJECT;
    }
    return nlr.ret_val;
}

// The message of an exception ("" when it has no arguments).
inline std::string message_of(ov_obj_t exc) {
    ov_obj_t v = ov_obj_exception_get_value(exc);
    if (v == ov_const_none) {
        return "";
    }
    return ov_obj_is_str(v) ? text_of(v) : repr(v);
}

// self.name(*args, **kw) through the attribute and call machinery.
inline ov_obj_t call_method(ov_obj_t self, const char *name, const ov_obj_t *args, size_t n_args,
                            const ov_obj_t *kw = nullptr, size_t n_kw = 0) {
    ov_obj_t buf[2 + 16];
    ov_load_method(self, qstr_from_str(name), buf);
    for (size_t i = 0; i < n_args; ++i) {
        buf[2 + i] = args[i];
    }
    for (size_t i = 0; i < 2 * n_kw; ++i) {
        buf[2 + n_args + i] = kw[i];
    }
    return ov_call_method_n_kw(n_args, n_kw, buf);
}

// The same with described arguments, built now.
inline ov_obj_t call_method_v(const V &self, const char *name, const std::vector<V> &args) {
    ov_obj_t s = make(self);
    ov_obj_t argv[8];
    for (size_t i = 0; i < args.size(); ++i) {
        argv[i] = make(args[i]);
    }
    return call_method(s, name, argv, args.size());
}

} // namespace strtest

// The body must raise exactly type t with message msg.
#define EXPECT_RAISES_MSG(t, msg, body)                                      \
    do {                                                                     \
        ov_obj_t exc_ = strtest::raised_by([&] { body; });                   \
        ASSERT_NE(exc_, OV_NO_OBJECT) << "nothing raised";                   \
        EXPECT_EQ(ov_obj_get_type(exc_), &(t)) << ov_obj_get_type_str(exc_); \
        EXPECT_EQ(strtest::message_of(exc_), std::string(msg));              \
    } while (0)
