// Fuzz target: arbitrary console bytes typed into the line editor, the way
// the friendly prompt drives it (Enter, the continuation test, "... " lines,
// CTRL-C abandoning a statement), with history and completion live; or,
// when the first byte is 0xFE, sent as a raw-paste transfer that the
// lexer and parser pull through the flow-controlled console reader.
//
// Editor: after every byte the cursor must lie within the line it owns
// (orig_line_len <= cursor_pos <= length), never inside a finished
// multi-byte character, and the bytes before orig_line_len must be the ones
// the caller left there; the only exception allowed is MemoryError, and
// only for an input large enough to fill the heap.
// Raw paste: the reader ends closed, acknowledges the end exactly once,
// grants no more windows than the bytes it took, and never reads past the
// transfer's CTRL-C or CTRL-D; the parse may fail only with a syntax error,
// KeyboardInterrupt (the CTRL-C), NotImplementedError or, on a large input,
// MemoryError.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "py/gc.h"
#include "py/objexcept.h"
#include "py/runtime.h"
#include "py/vstr.h"
#include "py/lexer.h"
#include "py/parse.h"
#include "shared/readline/readline.h"
#include "shared/runtime/pyexec.h"
#include "tools/cross_vm.h"

namespace {

struct fuzz_input_t {
    const uint8_t *data;
    size_t size;
};

void sink(const char *, size_t) {}
int no_input() { return 0x04; }

[[noreturn]] void fail(const char *what, size_t at) {
    fprintf(stderr, "readline_fuzz: %s (input byte %u, cursor %u, orig %u, len %u)\n", what, (unsigned)at,
            (unsigned)rl.cursor_pos, (unsigned)rl.orig_line_len, rl.line ? (unsigned)rl.line->len : 0u);
    abort();
}

void type_all(void *arg) {
    fuzz_input_t *in = (fuzz_input_t *)arg;
    vstr_t line;
    vstr_init(&line, 16);
    readline_init0();
    readline_init(&line, ">>> ");
    // The caller's earlier lines, to compare against.
    vstr_t kept;
    vstr_init(&kept, 16);
    for (size_t i = 0; i < in->size; ++i) {
        int r = readline_process_char(in->data[i]);
        if (rl.cursor_pos < rl.orig_line_len || rl.cursor_pos > line.len) {
            fail("cursor outside the line", i);
        }
        if (rl.utf8_cont_expected == 0 && rl.cursor_pos < line.len && (line.buf[rl.cursor_pos] & 0xC0) == 0x80) {
            fail("cursor inside a character", i);
        }
        if (line.len < kept.len || memcmp(line.buf, kept.buf, kept.len) != 0) {
            fail("earlier lines changed", i);
        }
        if (r == READLINE_CONTINUE) {
            continue;
        }
        if (r == READLINE_ENTER && ov_repl_continue_with_input(vstr_null_terminated_str(&line))) {
            vstr_add_byte(&line, '\n');
        } else {
            line.len = 0;
        }
        readline_init(&line, line.len == 0 ? ">>> " : "... ");
        kept.len = 0;
        vstr_add_strn(&kept, line.buf, rl.orig_line_len);
    }
}

// The raw-paste console: the transfer's bytes, then CTRL-D for ever.
struct paste_console_t {
    const uint8_t *data;
    size_t size;
    size_t pos;
    size_t grants; // 0x01 bytes written
    size_t ends;   // 0x04 bytes written
} pc;
int paste_rx() { return pc.pos < pc.size ? pc.data[pc.pos++] : (++pc.pos, 0x04); }
void paste_tx(const char *s, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        pc.grants += s[i] == 0x01;
        pc.ends += s[i] == 0x04;
    }
}

void paste_parse(void *arg) {
    ov_reader_t reader = {arg, ov_reader_stdin_readbyte, ov_reader_stdin_close};
    ov_lexer_t *lex = ov_lexer_new(OV_QSTR__lt_stdin_gt_, reader);
    ov_parse_tree_t tree = ov_parse(lex, OV_PARSE_FILE_INPUT);
    ov_parse_tree_clear(&tree);
}

void fuzz_raw_paste(const uint8_t *data, size_t size) {
    pc = {data, size, 0, 0, 0};
    readline_io = {paste_rx, paste_tx};
    ov_reader_stdin_t st = {false, 128, 128};
    ov_obj_t exc = OV_NO_OBJECT;
    if (!cross_vm_run(paste_parse, &st, &exc)) {
        bool may_run_out = size >= CROSS_VM_DEFAULTS.heap_bytes / 16;
        if (!ov_obj_exception_match(exc, (ov_const_obj_t)&ov_type_SyntaxError) &&
            !ov_obj_exception_match(exc, (ov_const_obj_t)&ov_type_KeyboardInterrupt) &&
            !ov_obj_exception_match(exc, (ov_const_obj_t)&ov_type_NotImplementedError) &&
            !(may_run_out && ov_obj_exception_match(exc, (ov_const_obj_t)&ov_type_MemoryError))) {
            cross_vm_print_exception(stderr, exc);
            fail("unexpected exception from a raw paste", pc.pos);
        }
        // The parser's own error path closes the reader; a raise from the
        // reader itself leaves that to the caller, as the executor does.
        ov_reader_stdin_close(&st);
    }
    size_t end = 0;
    while (end < size && data[end] != 0x03 && data[end] != 0x04) {
        ++end;
    }
    if (!st.eof || pc.ends != 1) {
        fail("raw paste not ended exactly once", pc.pos);
    }
    if (pc.pos > end + 1) {
        fail("raw paste read past its end", pc.pos);
    }
    if (pc.grants > end / 128) {
        fail("more windows granted than bytes taken", pc.pos);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const bool ready = cross_vm_init();
    if (!ready) {
        abort();
    }
    if (size > 0 && data[0] == 0xFE) {
        fuzz_raw_paste(data + 1, size - 1);
        readline_io = {no_input, sink};
        gc_collect();
        return 0;
    }
    readline_io = {no_input, sink};
    fuzz_input_t in = {data, size};
    ov_obj_t exc = OV_NO_OBJECT;
    if (!cross_vm_run(type_all, &in, &exc)) {
        bool may_run_out = size >= CROSS_VM_DEFAULTS.heap_bytes / 64;
        if (!(may_run_out && ov_obj_exception_match(exc, (ov_const_obj_t)&ov_type_MemoryError))) {
            cross_vm_print_exception(stderr, exc);
            fail("unexpected exception", 0);
        }
    }
    readline_init0();
    gc_collect();
    return 0;
}
