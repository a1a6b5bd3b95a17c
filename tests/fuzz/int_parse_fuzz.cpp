// Fuzz target: int() of arbitrary text in any base.
//
// The first input byte picks the base (its value mod 38: 0 = from the text,
// 1 and 37 invalid), the rest is the text, given to int() as bytes.  Every
// input must either give an int or raise ValueError (MemoryError for text
// too long for the heap).  An int must be small exactly when it fits the
// small range, and must print in its base as the text's own digits in
// canonical form (no whitespace, prefix, separators or leading zeros, lower
// case, the sign only when non-zero); that printed text must read back as
// an equal int.  Anything else aborts, which the fuzzer reports.
//
// Registered in tests/fuzz/CMakeLists.txt as
//   tw_fuzz_target(int_parse CORPUS int_parse SOURCES py/parsenum.cpp py/mpz.cpp
//                  HEADERS py/parsenum.h py/objint.h py/mpz.h)
// (py/objint.cpp defines a type record, which clang does not compile.)
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "py/gc.h"
#include "py/misc.h"
#include "py/objexcept.h"
#include "py/objint.h"
#include "py/objstr.h"
#include "py/parsenum.h"
#include "py/runtime.h"
#include "tests/fuzz/fuzz_vm.h"
#include "tools/cross_vm.h"

namespace {

[[noreturn]] void fail(const char *what) {
    fprintf(stderr, "int_parse_fuzz: %s\n", what);
    abort();
}

bool is_space(unsigned c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The canonical digits of text that parsed in `base`; sets *eff_base.
size_t canonical(const uint8_t *p, size_t n, int base, bool value_is_zero, char *out, int *eff_base) {
    size_t i = 0;
    while (i < n && is_space(p[i])) {
        ++i;
    }
    bool neg = false;
    if (i < n && (p[i] == '+' || p[i] == '-')) {
        neg = p[i] == '-';
        ++i;
    }
    int b = base;
    if (n - i >= 2 && p[i] == '0') {
        unsigned c = p[i + 1] | 0x20;
        int pb = c == 'x' ? 16 : c == 'o' ? 8 : c == 'b' ? 2 : 0;
        if (pb != 0 && (b == 0 || b == pb)) {
            b = pb;
            i += 2;
        }
    }
    if (b == 0) {
        b = 10; // also "0..." with only zeros, which prints as 0 in any base
    }
    *eff_base = b;
    size_t k = 0;
    if (neg && !value_is_zero) {
        out[k++] = '-';
    }
    size_t start = k;
    for (; i < n && !is_space(p[i]); ++i) {
        if (p[i] == '_') {
            continue;
        }
        char c = (char)(p[i] | ((p[i] >= 'A' && p[i] <= 'Z') ? 0x20 : 0));
        if (k == start && c == '0') {
            continue; // leading zero
        }
        out[k++] = c;
    }
    if (k == start) {
        out[k++] = '0';
    }
    out[k] = 0;
    return k;
}

void parse_input(void *arg) {
    fuzz_input_t *in = (fuzz_input_t *)arg;
    int base = 10;
    const uint8_t *text = in->data;
    size_t len = in->size;
    if (len > 0) {
        base = text[0] % 38;
        ++text;
        --len;
    }
    ov_obj_t args[2] = {ov_obj_new_bytes(text, len), ov_obj_new_small_int(base)};
    ov_obj_t v = OV_OBJ_TYPE_GET_SLOT(&ov_type_int, make_new)(&ov_type_int, 2, 0, args);
    if (!ov_obj_is_small_int(v) && !ov_obj_is_type(v, &ov_type_int)) {
        fail("not an int");
    }
    char *want = (char *)m_malloc_without_collect(len + 3);
    int eff_base;
    canonical(text, len, base, ov_obj_int_sign(v) == 0, want, &eff_base);
    char stack_buf[16];
    char *buf = stack_buf;
    size_t size = sizeof stack_buf;
    size_t n;
    char *got = ov_obj_int_formatted(&buf, &size, &n, v, (unsigned)eff_base, nullptr, 'a', 0);
    if (strlen(got) != n || strcmp(got, want) != 0) {
        fprintf(stderr, "base %d: printed %.80s, text digits %.80s\n", eff_base, got, want);
        fail("printed form differs from the text");
    }
    bool small_range = ov_obj_int_bit_length(v) <= 30 || (ov_obj_int_sign(v) < 0 && ov_obj_int_bit_length(v) == 31 &&
                                                          ov_obj_int_get_truncated(v) == OV_SMALL_INT_MIN);
    if (small_range != ov_obj_is_small_int(v)) {
        fail("small exactly when it fits: broken");
    }
    ov_obj_t back = ov_parse_num_integer(got, n, eff_base, nullptr);
    if (!ov_obj_equal(back, v)) {
        fail("printed text reads back as another value");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz_vm_run_input("int_parse_fuzz", parse_input, data, size);
    return 0;
}
