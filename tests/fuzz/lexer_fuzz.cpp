// Fuzz target: arbitrary bytes as Python source, lexed to the end.
//
// The lexer must reach END for every input, in a number of tokens bounded
// by the input's size, keeping its own invariants on the way; the only
// exceptions it may raise are NotImplementedError (a \N escape) and, for a
// large input, MemoryError.  Anything else aborts, which the fuzzer reports.
//
// Built two ways: with clang's libFuzzer (lexer_fuzz, for fuzzing), and
// with the plain driver of fuzz_replay_main.cpp (lexer_fuzz_replay) that feeds
// the files and folders named on its command line, or stdin, through the
// same entry point; ctest replays the committed corpus with it.
#include <cstdio>
#include <cstdlib>

#include "py/gc.h"
#include "py/lexer.h"
#include "py/objexcept.h"
#include "py/runtime.h"
#include "tools/cross_vm.h"

namespace {

struct fuzz_input_t {
    const uint8_t *data;
    size_t size;
};

[[noreturn]] void fail(const char *what, const ov_lexer_t *lex) {
    fprintf(stderr, "lexer_fuzz: %s (token %u at %u:%u)\n", what, lex ? (unsigned)lex->tok_kind : 0u,
            lex ? (unsigned)lex->tok_line : 0u, lex ? (unsigned)lex->tok_column : 0u);
    abort();
}

void check_invariants(const ov_lexer_t *lex) {
    if (lex->tok_kind >= OV_TOKEN_NUM_KINDS) {
        fail("bad token kind", lex);
    }
    // chr2 may still be a CR: it is folded as it moves into chr1.
    for (unichar c : {lex->chr0, lex->chr1, lex->chr2}) {
        if (c < -1 || c > 255) {
            fail("bad look-ahead character", lex);
        }
    }
    if (lex->chr0 == '\r' || lex->chr1 == '\r') {
        fail("CR not folded", lex);
    }
    if (lex->num_indent_level < 1 || lex->num_indent_level > lex->alloc_indent_level || lex->indent_level[0] != 0) {
        fail("bad indent stack", lex);
    }
    if (lex->vstr.len > lex->vstr.alloc || lex->fstring_args.len > lex->fstring_args.alloc ||
        lex->fstring_args_idx > lex->fstring_args.len) {
        fail("bad byte string", lex);
    }
}

void lex_to_end(void *arg) {
    fuzz_input_t *in = (fuzz_input_t *)arg;
    ov_lexer_t *lex = ov_lexer_new_from_str_len(OV_QSTR__lt_stdin_gt_, (const char *)in->data, in->size, 0);
    // Every token but INDENT/DEDENT/END consumes a character of the source
    // or of injected f-string text, which is at most a few times the source.
    size_t limit = 64 * (in->size + 16);
    for (size_t n = 0;; ++n) {
        check_invariants(lex);
        if (lex->tok_kind == OV_TOKEN_END) {
            break;
        }
        if (n > limit) {
            fail("no END after many tokens", lex);
        }
        ov_lexer_to_next(lex);
    }
    ov_lexer_free(lex);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const bool ready = cross_vm_init();
    if (!ready) {
        abort();
    }
    fuzz_input_t in = {data, size};
    ov_obj_t exc = OV_NO_OBJECT;
    if (!cross_vm_run(lex_to_end, &in, &exc)) {
        // A lexer needs a few times its input in heap: running out on a
        // small input means something grows without bound.
        bool may_run_out = size >= CROSS_VM_DEFAULTS.heap_bytes / 16;
        if (!ov_obj_exception_match(exc, (ov_const_obj_t)&ov_type_NotImplementedError) &&
            !(may_run_out && ov_obj_exception_match(exc, (ov_const_obj_t)&ov_type_MemoryError))) {
            cross_vm_print_exception(stderr, exc);
            fail("unexpected exception", nullptr);
        }
    }
    gc_collect();
    return 0;
}
