// Fuzz target: arbitrary bytes as Python source, lexed, parsed and compiled
// to bytecode, which is then disassembled.
//
// The first byte picks the input kind (single, file, eval input), the rest
// is the source.  Compilation must end, either with a module whose every
// code block disassembles cleanly (valid opcodes, every jump on an
// instruction start, operands inside the module's tables) or with one of
// the exceptions bad source may cause: SyntaxError (and IndentationError),
// RuntimeError (nesting past the machine stack, a jump past the long
// form), NotImplementedError, OverflowError and MemoryError.  An internal
// compiler error aborts, and so does anything else; the fuzzer reports it.
//
// Built like the parser's target: with clang's libFuzzer (compile_fuzz),
// and with the plain driver of fuzz_replay_main.cpp (compile_fuzz_replay) that
// feeds the files and folders named on its command line, or stdin, through
// the same entry point.
#include <cstdio>
#include <cstdlib>

#include "py/bc.h"
#include "py/compile.h"
#include "py/emitglue.h"
#include "py/gc.h"
#include "py/lexer.h"
#include "py/objexcept.h"
#include "py/parse.h"
#include "py/runtime.h"
#include "tools/cross_vm.h"

namespace {

struct fuzz_input_t {
    const uint8_t *data;
    size_t size;
};

[[noreturn]] void fail(const char *what) {
    fprintf(stderr, "compile_fuzz: %s\n", what);
    abort();
}

void discard_strn(void *, const char *, size_t) {}

void compile_input(void *arg) {
    fuzz_input_t *in = (fuzz_input_t *)arg;
    ov_parse_input_kind_t kind = OV_PARSE_FILE_INPUT;
    const uint8_t *src = in->data;
    size_t len = in->size;
    if (len > 0) {
        kind = (ov_parse_input_kind_t)(src[0] % 3);
        ++src;
        --len;
    }
    ov_lexer_t *lex = ov_lexer_new_from_str_len(OV_QSTR__lt_stdin_gt_, (const char *)src, len, 0);
    ov_parse_tree_t tree = ov_parse(lex, kind); // frees the lexer
    ov_module_context_t *context = ov_module_context_new(nullptr);
    ov_raw_code_t *rc =
        ov_compile_to_raw_code(&tree, OV_QSTR__lt_stdin_gt_, kind == OV_PARSE_SINGLE_INPUT, context, nullptr);
    if (tree.chunk != nullptr) {
        fail("the parse tree was not freed");
    }
    ov_print_t print = {nullptr, discard_strn};
    const ov_module_constants_t *k = &context->constants;
    if (!ov_bc_print_raw_code(&print, rc, k->qstr_table, k->n_qstr, k->obj_table, k->n_obj)) {
        fail("compiled code does not disassemble cleanly");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const bool ready = cross_vm_init();
    if (!ready) {
        abort();
    }
    // deep nesting must meet the compiler's stack check, not the guard page
    ov_stack_set_limit(512 * 1024);
    fuzz_input_t in = {data, size};
    ov_obj_t exc = OV_NO_OBJECT;
    if (!cross_vm_run(compile_input, &in, &exc)) {
        if (!ov_obj_exception_match(exc, (ov_const_obj_t)&ov_type_SyntaxError) &&
            !ov_obj_exception_match(exc, (ov_const_obj_t)&ov_type_RuntimeError) &&
            !ov_obj_exception_match(exc, (ov_const_obj_t)&ov_type_NotImplementedError) &&
            !ov_obj_exception_match(exc, (ov_const_obj_t)&ov_type_OverflowError) &&
            !ov_obj_exception_match(exc, (ov_const_obj_t)&ov_type_MemoryError)) {
            cross_vm_print_exception(stderr, exc);
            fail("unexpected exception");
        }
    }
    gc_collect();
    return 0;
}
