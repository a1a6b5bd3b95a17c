// Fuzz target: arbitrary bytes as Python source, lexed and parsed.
//
// The first byte picks the input kind (single, file, eval input), the rest
// is the source.  The parse must end, either with a tree or with one of the
// exceptions bad source may cause: SyntaxError (and IndentationError),
// NotImplementedError (a \N escape, an imaginary literal until complex
// numbers exist), OverflowError (an integer literal beyond the small-int
// range until big integers exist) and MemoryError.  A tree must be well
// formed: every struct node lies inside one of the tree's chunks, has a
// known rule number, and a const_object node holds exactly one object.
// Anything else aborts, which the fuzzer reports.
//
// Built like the lexer's target: with clang's libFuzzer (parse_fuzz), and
// with the plain driver of fuzz_replay_main.cpp (parse_fuzz_replay) that feeds the
// files and folders named on its command line, or stdin, through the same
// entry point; ctest replays the committed corpus with it.
#include <cstdio>
#include <cstdlib>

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
    fprintf(stderr, "parse_fuzz: %s\n", what);
    abort();
}

bool in_tree_chunks(const ov_parse_tree_t *tree, const void *p, size_t size) {
    for (const ov_parse_chunk_t *c = tree->chunk; c != nullptr; c = c->union_.next) {
        if ((const uint8_t *)p >= c->data && (const uint8_t *)p + size <= c->data + c->alloc) {
            return true;
        }
    }
    return false;
}

void check_node(const ov_parse_tree_t *tree, ov_parse_node_t pn, size_t depth) {
    if (!ov_parse_node_is_struct(pn)) {
        if (ov_parse_node_is_token(pn) && ov_parse_node_leaf_arg(pn) >= OV_TOKEN_NUM_KINDS) {
            fail("token leaf of an unknown kind");
        }
        return;
    }
    if (depth > 100000) {
        fail("tree deeper than its input");
    }
    const ov_parse_node_struct_t *pns = ov_parse_node_struct(pn);
    if (!in_tree_chunks(tree, pns, sizeof(*pns)) ||
        !in_tree_chunks(tree, pns, sizeof(*pns) + ov_parse_node_struct_num_nodes(pns) * sizeof(ov_parse_node_t))) {
        fail("struct node outside the tree's chunks");
    }
    size_t kind = ov_parse_node_struct_kind(pns);
    if (kind >= OV_PARSE_NUM_RULES) {
        fail("struct node of an unknown rule");
    }
    if (kind == RULE_const_object) {
        if (ov_parse_node_struct_num_nodes(pns) != 1) {
            fail("const_object without exactly one object");
        }
        return; // its child is an object word, not a node
    }
    for (size_t i = 0; i < ov_parse_node_struct_num_nodes(pns); ++i) {
        check_node(tree, pns->nodes[i], depth + 1);
    }
}

void parse_input(void *arg) {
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
    check_node(&tree, tree.root, 0);
    ov_parse_tree_clear(&tree);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const bool ready = cross_vm_init();
    if (!ready) {
        abort();
    }
    fuzz_input_t in = {data, size};
    ov_obj_t exc = OV_NO_OBJECT;
    if (!cross_vm_run(parse_input, &in, &exc)) {
        if (!ov_obj_exception_match(exc, (ov_const_obj_t)&ov_type_SyntaxError) &&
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
