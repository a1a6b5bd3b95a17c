// Fuzz target: MessagePack input through msgpack.unpackb (first byte 0) or,
// for any other first byte, value after value through msgpack.unpack on a
// BytesIO stream (the chunked reading path).
//
// Every input gives values or raises an error bad input may give:
// ValueError (UnicodeError too) for malformed or truncated data, EOFError
// where the data ends before a value, TypeError for an unhashable map key,
// RuntimeError at the stack check, MemoryError.  A value that packs again
// (integers past the small-int range have no encoding: ValueError) must
// read back from its packed form, and that must pack to as many bytes.
// Anything else aborts, which the fuzzer reports.
//
// Registered in tests/fuzz/CMakeLists.txt as
//   tw_fuzz_target(msgpack CORPUS msgpack HEADERS extmod/modmsgpack.h)
#include <cstdio>
#include <cstdlib>

#include "extmod/modmsgpack.h"
#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/objstr.h"
#include "py/objstringio.h"
#include "py/runtime.h"
#include "tests/fuzz/fuzz_vm.h"

namespace {

// At most this many values from one stream input.
constexpr int STREAM_VALUES = 64;

[[noreturn]] void fail(const char *what) {
    fprintf(stderr, "msgpack_fuzz: %s\n", what);
    abort();
}

bool is_exception(ov_obj_t exc, const ov_obj_type_t *type) { return ov_obj_exception_match(exc, (ov_const_obj_t)type); }

// Bad input may end reading with these besides ValueError and MemoryError.
bool is_reading_error(ov_obj_t exc) {
    return is_exception(exc, &ov_type_EOFError) || is_exception(exc, &ov_type_TypeError) ||
           is_exception(exc, &ov_type_RuntimeError);
}

void check_repack(ov_obj_t value) {
    nlr_buf_t nlr;
    ov_obj_t packed;
    if (nlr_push(&nlr) == 0) {
        packed = extmod_msgpack_packb(value);
        nlr_pop();
    } else {
        ov_obj_t exc = nlr.ret_val;
        // No encoding for a big integer; or deeper than packing's stack allows.
        if (is_exception(exc, &ov_type_ValueError) || is_exception(exc, &ov_type_RuntimeError) ||
            is_exception(exc, &ov_type_MemoryError)) {
            return;
        }
        nlr_jump(exc);
    }
    if (nlr_push(&nlr) == 0) {
        ov_obj_t again = extmod_msgpack_packb(extmod_msgpack_unpackb(packed));
        nlr_pop();
        if (ov_obj_str_get_len(again) != ov_obj_str_get_len(packed)) {
            fail("a packed value reads back as another length");
        }
    } else {
        if (is_exception(nlr.ret_val, &ov_type_MemoryError)) {
            return;
        }
        cross_vm_print_exception(stderr, nlr.ret_val);
        fail("what the packer wrote does not read back");
    }
}

void unpack_once(void *arg) {
    fuzz_input_t *in = (fuzz_input_t *)arg;
    if (in->size == 0) {
        return;
    }
    ov_obj_t data = ov_obj_new_bytes(in->data + 1, in->size - 1);
    bool whole = in->data[0] == 0;
    ov_obj_t stream = whole ? OV_NO_OBJECT : ov_call_function_1(ov_obj_from_ptr(&ov_type_bytesio), data);
    for (int i = 0; i < (whole ? 1 : STREAM_VALUES); ++i) {
        nlr_buf_t nlr;
        ov_obj_t value;
        if (nlr_push(&nlr) == 0) {
            value = whole ? extmod_msgpack_unpackb(data) : extmod_msgpack_unpack(stream);
            nlr_pop();
        } else {
            if (is_reading_error(nlr.ret_val)) {
                return;
            }
            nlr_jump(nlr.ret_val);
        }
        check_repack(value);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz_vm_run_input("msgpack_fuzz", unpack_once, data, size);
    return 0;
}
