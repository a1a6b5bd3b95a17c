// Fuzz target: arbitrary bytes as a .ovy file through the loader and its
// verifier.
//
// Loading must end, either with a module whose every code block
// disassembles cleanly (the verifier let nothing through that the
// disassembler finds wrong) or with ValueError (a bad file) or MemoryError.
// Nothing loaded is run.  The corpus holds valid files written by
// ovy-cross, so the fuzzer's truncations and mutations start from real
// layouts.
#include <cstdio>
#include <cstdlib>

#include "py/bc.h"
#include "py/emitglue.h"
#include "py/gc.h"
#include "py/objexcept.h"
#include "py/persistentcode.h"
#include "py/runtime.h"
#include "tests/fuzz/fuzz_vm.h"
#include "tools/cross_vm.h"

namespace {

[[noreturn]] void fail(const char *what) {
    fprintf(stderr, "ovy_load_fuzz: %s\n", what);
    abort();
}

void discard_strn(void *, const char *, size_t) {}

void load_input(void *arg) {
    fuzz_input_t *in = (fuzz_input_t *)arg;
    ov_compiled_module_t cm = {ov_module_context_new(nullptr), nullptr};
    ov_raw_code_load_mem(in->data, in->size, &cm);
    ov_print_t print = {nullptr, discard_strn};
    const ov_module_constants_t *k = &cm.context->constants;
    if (!ov_bc_print_raw_code(&print, cm.rc, k->qstr_table, k->n_qstr, k->obj_table, k->n_obj)) {
        fail("a loaded module does not disassemble cleanly");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz_vm_run_input("ovy_load_fuzz", load_input, data, size);
    return 0;
}
