// Fuzz target: struct.unpack_from with an arbitrary format over arbitrary
// bytes.  Input: one byte n, n bytes of format (fewer when the input ends),
// one byte of signed offset, then the buffer.
//
// Every input gives a tuple or raises ValueError (bad codes, formats too
// large) or RuntimeError (buffer too small; offsets outside it).  A tuple
// must pack again under the same format, and what that packs to must
// unpack and pack to the same bytes (values are a fixed point after one
// round).  Anything else aborts, which the fuzzer reports.
//
// Registered in tests/fuzz/CMakeLists.txt as
//   tw_fuzz_target(struct CORPUS struct HEADERS extmod/modstruct.h)
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "extmod/modstruct.h"
#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "tests/fuzz/fuzz_vm.h"

namespace {

[[noreturn]] void fail(const char *what) {
    fprintf(stderr, "struct_fuzz: %s\n", what);
    abort();
}

void unpack_once(void *arg) {
    fuzz_input_t *in = (fuzz_input_t *)arg;
    if (in->size == 0) {
        return;
    }
    size_t n = in->data[0];
    size_t pos = 1;
    size_t fmt_len = n < in->size - pos ? n : in->size - pos;
    ov_obj_t fmt = ov_obj_new_bytes(in->data + pos, fmt_len);
    pos += fmt_len;
    ov_int_t offset = 0;
    if (pos < in->size) {
        offset = (int8_t)in->data[pos++];
    }
    ov_obj_t buffer = ov_obj_new_bytes(in->data + pos, in->size - pos);
    nlr_buf_t nlr;
    ov_obj_t values;
    if (nlr_push(&nlr) == 0) {
        values = extmod_struct_unpack_from(fmt, buffer, offset);
        nlr_pop();
    } else {
        if (ov_obj_exception_match(nlr.ret_val, (ov_const_obj_t)&ov_type_RuntimeError)) {
            return;
        }
        nlr_jump(nlr.ret_val); // ValueError and MemoryError pass; others abort
    }
    if (nlr_push(&nlr) == 0) {
        ov_obj_t packed = extmod_struct_pack(fmt, values);
        ov_obj_t again = extmod_struct_pack(fmt, extmod_struct_unpack_from(fmt, packed, 0));
        nlr_pop();
        size_t len1, len2;
        const uint8_t *p1 = ov_obj_str_get_data(packed, &len1);
        const uint8_t *p2 = ov_obj_str_get_data(again, &len2);
        if (len1 != len2 || memcmp(p1, p2, len1) != 0) {
            fail("values are not a fixed point of pack and unpack");
        }
    } else {
        if (ov_obj_exception_match(nlr.ret_val, (ov_const_obj_t)&ov_type_MemoryError)) {
            return;
        }
        cross_vm_print_exception(stderr, nlr.ret_val);
        fail("unpacked values do not pack again");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz_vm_run_input("struct_fuzz", unpack_once, data, size);
    return 0;
}
