// Fuzz target: json.loads of arbitrary bytes.
//
// Every input must give a value or raise ValueError (MemoryError for input
// that nests past the test heap); a value must print back in the JSON kind
// as valid UTF-8 (strings the reader builds are never broken UTF-8).
// Anything else aborts, which the fuzzer reports.
//
// Registered in tests/fuzz/CMakeLists.txt as
//   tw_fuzz_target(json CORPUS json HEADERS extmod/modjson.h)
#include <cstdio>
#include <cstdlib>

#include "extmod/modjson.h"
#include "py/gc.h"
#include "py/objexcept.h"
#include "py/objstr.h"
#include "py/print.h"
#include "py/runtime.h"
#include "py/unicode.h"
#include "py/vstr.h"
#include "tests/fuzz/fuzz_vm.h"
#include "tools/cross_vm.h"

namespace {

[[noreturn]] void fail(const char *what) {
    fprintf(stderr, "json_fuzz: %s\n", what);
    abort();
}

void loads_once(void *arg) {
    fuzz_input_t *in = (fuzz_input_t *)arg;
    ov_obj_t text = ov_obj_new_bytes(in->data, in->size);
    ov_obj_t v = extmod_json_loads(text);
    ov_print_ext_t print;
    print.item_separator = ",";
    print.key_separator = ":";
    vstr_t vstr;
    vstr_init_print(&vstr, 8, &print.base);
    ov_obj_print_helper(&print.base, v, PRINT_JSON);
    if (!utf8_check((const uint8_t *)vstr.buf, vstr.len)) {
        fail("a loaded value prints as broken UTF-8");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz_vm_run_input("json_fuzz", loads_once, data, size);
    return 0;
}
