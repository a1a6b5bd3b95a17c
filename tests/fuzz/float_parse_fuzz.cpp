// Fuzz target: float() and complex() of arbitrary text.
//
// Every input must either give a value or raise ValueError, and the
// parser's quiet form (no raise, no allocation) must accept exactly the
// texts float() accepts, with the same value.  A float result must print (repr) as text that reads back as the same stored
// value, and every style and precision must stay inside a 19-byte buffer.
// Anything else aborts, which the fuzzer reports.
//
// The first input byte picks the constructor: bit 0 clear float, set
// complex (the text as str then, so only valid UTF-8 is tried).
//
// Registered in tests/fuzz/CMakeLists.txt as
//   tw_fuzz_target(float_parse CORPUS float_parse SOURCES py/parsenum.cpp py/formatfloat.cpp
//                  HEADERS py/parsenum.h py/objfloat.h)
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "py/gc.h"
#include "py/objcomplex.h"
#include "py/objexcept.h"
#include "py/objfloat.h"
#include "py/objstr.h"
#include "py/parsenum.h"
#include "py/print.h"
#include "py/runtime.h"
#include "py/unicode.h"
#include "tools/cross_vm.h"

namespace {

struct fuzz_input_t {
    const uint8_t *data;
    size_t size;
    bool quiet_ok; // the quiet parser took the text (float mode)
};

[[noreturn]] void fail(const char *what) {
    fprintf(stderr, "float_parse_fuzz: %s\n", what);
    abort();
}

void check_float(ov_obj_t v) {
    ov_float_t f = ov_obj_float_value(v);
    char buf[40];
    int n = ov_format_float(f, buf, 33, 'g', 99, 0);
    if (n <= 0 || n >= 33 || buf[n] != 0) {
        fail("repr length");
    }
    if (ov_parse_num_decimal(buf, (size_t)n, false, false, nullptr) != v) {
        fprintf(stderr, "repr %s\n", buf);
        fail("repr does not read back");
    }
    for (char style : {'e', 'f', 'g', 'E', 'F', 'G'}) {
        for (int prec : {-1, 0, 3, 9, 17, 40}) {
            memset(buf, 'X', sizeof(buf));
            n = ov_format_float(f, buf, 19, style, prec, '+');
            if (n < 0 || n >= 19 || buf[n] != 0 || buf[19] != 'X') {
                fail("format overran its buffer");
            }
        }
    }
}

void parse_once(void *arg) {
    fuzz_input_t *in = (fuzz_input_t *)arg;
    uint8_t mode = in->size > 0 ? in->data[0] : 0;
    const uint8_t *text = in->data + (in->size > 0 ? 1 : 0);
    size_t len = in->size > 0 ? in->size - 1 : 0;
    if (mode & 1) {
        if (!utf8_check(text, len)) {
            return;
        }
        ov_obj_t s = ov_obj_new_str((const char *)text, len);
        ov_obj_t c = ov_call_function_n_kw(ov_obj_from_ptr(&ov_type_complex), 1, 0, &s);
        if (!ov_obj_is_type(c, &ov_type_complex)) {
            fail("complex() gave another type");
        }
        ov_float_t re, im;
        ov_obj_complex_get(c, &re, &im);
        check_float(ov_obj_new_float(re));
        check_float(ov_obj_new_float(im));
        return;
    }
    ov_float_t quiet = 0;
    in->quiet_ok = ov_parse_num_float((const char *)text, len, &quiet);
    ov_obj_t b = ov_obj_new_bytes(text, len);
    ov_obj_t v = ov_call_function_n_kw(ov_obj_from_ptr(&ov_type_float), 1, 0, &b);
    if (!ov_obj_is_float(v)) {
        fail("float() gave another type");
    }
    if (!in->quiet_ok || ov_obj_new_float(quiet) != v) {
        fail("the quiet parser disagrees with float()");
    }
    check_float(v);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const bool ready = cross_vm_init();
    if (!ready) {
        abort();
    }
    fuzz_input_t in = {data, size, false};
    ov_obj_t exc = OV_NO_OBJECT;
    if (!cross_vm_run(parse_once, &in, &exc)) {
        if (!ov_obj_exception_match(exc, (ov_const_obj_t)&ov_type_ValueError)) {
            cross_vm_print_exception(stderr, exc);
            fail("unexpected exception");
        }
        if (in.quiet_ok) {
            fail("the quiet parser took a text float() refuses");
        }
    }
    gc_collect();
    return 0;
}
