// Helpers shared by the sequence tests: values from C++ literals, the
// printed form of a value, calling a built-in method through its type's
// method table, and catching what a call raises.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <utility>

#include "py/map.h"
#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/objlist.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/print.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "tests/unit/vm_fixture.h"

namespace seqtest {

inline ov_obj_t I(ov_int_t v) { return ov_obj_new_small_int(v); }
inline ov_obj_t Q(const char *s) { return ov_obj_new_qstr(qstr_from_str(s)); }
inline ov_obj_t T(std::initializer_list<ov_obj_t> items) { return ov_obj_new_tuple(items.size(), items.begin()); }
inline ov_obj_t L(std::initializer_list<ov_obj_t> items) { return ov_obj_new_list(items.size(), items.begin()); }
// The list 0, 1, ..., n-1.
inline ov_obj_t range_list(int n) {
    ov_obj_t l = ov_obj_new_list(0, nullptr);
    for (int i = 0; i < n; ++i) {
        ov_obj_list_append(l, I(i));
    }
    return l;
}

inline void append_to_string(void *data, const char *s, size_t n) { ((std::string *)data)->append(s, n); }

inline std::string repr(ov_obj_t o) {
    std::string out;
    ov_print_t p = {&out, append_to_string};
    ov_obj_print_helper(&p, o, PRINT_REPR);
    return out;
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

// "Type: message" of what f raises ("Type" alone without a message; "" when nothing is raised).
template <typename F>
std::string raise_text(F f) {
    ov_obj_t exc = raised_by(f);
    if (exc == OV_NO_OBJECT) {
        return "";
    }
    std::string out = qstr_str(ov_obj_get_type(exc)->name);
    ov_obj_t v = ov_obj_exception_get_value(exc);
    if (v != ov_const_none) {
        size_t len;
        const uint8_t *d = ov_obj_str_get_data(v, &len);
        out += ": " + std::string((const char *)d, len);
    }
    return out;
}

// obj.name(*args, **kwargs), the method found as the runtime finds it.
inline ov_obj_t call(ov_obj_t obj, const char *name, std::initializer_list<ov_obj_t> args = {},
                     std::initializer_list<std::pair<const char *, ov_obj_t>> kwargs = {}) {
    // A plain array on the stack: a raise jumps over destructors, and the
    // collector must see the arguments.
    ov_obj_t a[16];
    size_t n = 2;
    ov_load_method(obj, qstr_from_str(name), a);
    for (ov_obj_t arg : args) {
        a[n++] = arg;
    }
    for (auto &kw : kwargs) {
        a[n++] = Q(kw.first);
        a[n++] = kw.second;
    }
    return ov_call_method_n_kw(args.size(), kwargs.size(), a);
}

// type(*args): the constructor through the make_new slot.
inline ov_obj_t make(const ov_obj_type_t *type, std::initializer_list<ov_obj_t> args,
                     std::initializer_list<std::pair<const char *, ov_obj_t>> kwargs = {}) {
    ov_obj_t a[16];
    size_t n = 0;
    for (ov_obj_t arg : args) {
        a[n++] = arg;
    }
    for (auto &kw : kwargs) {
        a[n++] = Q(kw.first);
        a[n++] = kw.second;
    }
    return OV_OBJ_TYPE_GET_SLOT(type, make_new)(type, args.size(), kwargs.size(), a);
}

// Everything an iterable yields, printed as a list.
inline std::string drain(ov_obj_t iterable) {
    ov_obj_t l = ov_obj_new_list(0, nullptr);
    ov_obj_list_extend(l, iterable);
    return repr(l);
}

// A heap large enough for the big sorts and self-assignments.
class SeqFixture : public VmFixture {
  protected:
    size_t heap_bytes() const override { return 256 * 1024; }
    void SetUp() override {
        VmFixture::SetUp();
        ov_exceptions_init();
    }
};

} // namespace seqtest
