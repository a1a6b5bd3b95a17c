// Fuzz target: zlib.decompress of arbitrary bytes.
//
// The first byte picks the wbits (zlib with the header's window or a fixed
// one, raw Deflate, gzip, either header, and values the decoder refuses);
// the rest is the stream.  Every input must give a bytearray or raise
// ValueError (MemoryError when the output outgrows the test heap);
// anything else aborts, which the fuzzer reports.
//
// Registered in tests/fuzz/CMakeLists.txt as
//   tw_fuzz_target(zlib CORPUS zlib HEADERS shared-module/zlib/__init__.h)
#include <cstdio>
#include <cstdlib>

#include "py/objarray.h"
#include "shared-module/zlib/__init__.h"
#include "tests/fuzz/fuzz_vm.h"

namespace {

const int wbits_choices[] = {0, 15, 9, 12, -15, -9, 31, 25, 47, 40, 8, 16, 7, -8, 48, 100};

void decompress_once(void *arg) {
    fuzz_input_t *in = (fuzz_input_t *)arg;
    if (in->size == 0) {
        return;
    }
    int wbits = wbits_choices[in->data[0] % (sizeof wbits_choices / sizeof wbits_choices[0])];
    ov_obj_t out = common_hal_zlib_decompress(in->data + 1, in->size - 1, wbits);
    if (!ov_obj_is_bytearray(out)) {
        fprintf(stderr, "zlib_fuzz: the result is not a bytearray\n");
        abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz_vm_run_input("zlib_fuzz", decompress_once, data, size);
    return 0;
}
