// Fuzz target: arbitrary bytes as a str.format template or a % template
// (str or bytes), formatted against a fixed set of arguments.
//
// Every input must either format or raise one of the exceptions a bad
// template can cause (ValueError, TypeError, KeyError, IndexError,
// OverflowError, NotImplementedError, MemoryError for huge widths, and
// RuntimeError from the nesting depth check); a str result must be valid
// UTF-8.  Anything else aborts, which the fuzzer reports.
//
// The first input byte picks the form: bit 0 clear str.format, set %;
// bit 1 (for %) a bytes template; bit 2 (for %) a dict instead of a tuple.
// The rest is the template.
//
// Built two ways: with clang's libFuzzer (format_fuzz), and with
// the plain driver of fuzz_replay_main.cpp (format_fuzz_replay) that feeds the
// files and folders named on its command line, or stdin, through the same
// entry point.
#include <cstdio>
#include <cstdlib>

#include "py/gc.h"
#include "py/map.h"
#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "py/unicode.h"
#include "tools/cross_vm.h"

namespace {

struct fuzz_input_t {
    const uint8_t *data;
    size_t size;
};

[[noreturn]] void fail(const char *what) {
    fprintf(stderr, "format_fuzz: %s\n", what);
    abort();
}

ov_obj_t str_of(const char *s) { return ov_obj_new_str(s, strlen(s)); }

void format_once(void *arg) {
    fuzz_input_t *in = (fuzz_input_t *)arg;
    uint8_t mode = in->size > 0 ? in->data[0] : 0;
    const uint8_t *tmpl = in->data + (in->size > 0 ? 1 : 0);
    size_t len = in->size > 0 ? in->size - 1 : 0;
    bool percent = mode & 1;
    bool as_bytes = percent && (mode & 2);
    if (!as_bytes && !utf8_check(tmpl, len)) {
        return; // a str template is valid text by construction
    }

    ov_obj_t items[] = {
        ov_obj_new_small_int(1), ov_obj_new_small_int(-7),       str_of("ab"),
        str_of("\xc3\xa9"),      ov_obj_new_float(2.5f),         ov_obj_new_bytes((const uint8_t *)"x", 1),
        ov_const_none,           ov_obj_new_small_int(0x10FFFF), ov_obj_new_small_int(OV_SMALL_INT_MAX),
    };
    ov_obj_t dict = ov_obj_new_dict(2);
    ov_obj_dict_store(dict, ov_obj_new_qstr(qstr_from_str("a")), ov_obj_new_small_int(1));
    ov_obj_dict_store(dict, ov_obj_new_qstr(qstr_from_str("b")), str_of("x"));

    ov_obj_t result;
    if (percent) {
        ov_obj_t pattern = as_bytes ? ov_obj_new_bytes(tmpl, len) : ov_obj_new_str((const char *)tmpl, len);
        ov_obj_t rhs = (mode & 4) ? dict : ov_obj_new_tuple(OV_ARRAY_SIZE(items), items);
        result = ov_obj_str_binary_op(OV_BINARY_OP_MODULO, pattern, rhs);
    } else {
        ov_obj_t args[1 + OV_ARRAY_SIZE(items)];
        args[0] = ov_obj_new_str((const char *)tmpl, len);
        for (size_t i = 0; i < OV_ARRAY_SIZE(items); ++i) {
            args[1 + i] = items[i];
        }
        result = ov_obj_str_format(OV_ARRAY_SIZE(args), args, ov_obj_dict_get_map(dict));
    }
    size_t rlen;
    const uint8_t *rdata = ov_obj_str_get_data(result, &rlen);
    if (ov_obj_is_str(result) && !utf8_check(rdata, rlen)) {
        fail("a str result that is not UTF-8");
    }
    if (ov_obj_is_bytes(result) != as_bytes) {
        fail("result of the wrong type");
    }
}

bool is_clean_error(ov_obj_t exc) {
    static const ov_obj_type_t *const allowed[] = {
        &ov_type_ValueError,    &ov_type_TypeError,           &ov_type_KeyError,    &ov_type_IndexError,
        &ov_type_OverflowError, &ov_type_NotImplementedError, &ov_type_MemoryError, &ov_type_RuntimeError,
    };
    for (const ov_obj_type_t *t : allowed) {
        if (ov_obj_exception_match(exc, (ov_const_obj_t)t)) {
            return true;
        }
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const bool ready = cross_vm_init();
    if (!ready) {
        abort();
    }
    fuzz_input_t in = {data, size};
    ov_obj_t exc = OV_NO_OBJECT;
    if (!cross_vm_run(format_once, &in, &exc) && !is_clean_error(exc)) {
        cross_vm_print_exception(stderr, exc);
        fail("unexpected exception");
    }
    gc_collect();
    return 0;
}
