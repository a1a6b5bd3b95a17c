// The parser against small programs: each case parses a snippet and
// compares the tree dump (the form ov_parse_node_print writes), or the
// exception it raises as "Type: message @line".
//
// Invariant of the fixture: every parse frees its lexer (ov_parse does) and
// its tree (the helper clears it), so a case never leaks into the next.
#include <cmath>
#include <string>

#include "py/lexer.h"
#include "py/misc.h"
#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/objstr.h"
#include "py/ovinit.h"
#include "py/parse.h"
#include "py/parsenum.h"
#include "py/runtime.h"
#include "py/vstr.h"
#include "tests/unit/vm_fixture.h"

namespace {

class ParseTest : public VmFixture {
  protected:
    size_t heap_bytes() const override { return 128 * 1024; }
    void SetUp() override {
        VmFixture::SetUp();
        ov_exceptions_init();
    }
};

void string_print_strn(void *data, const char *str, size_t len) { ((std::string *)data)->append(str, len); }

// "Type: message @line" of an exception.
std::string describe_exception(ov_obj_t exc) {
    ov_obj_exception_t *e = ov_obj_exception_get_native(exc);
    std::string out = qstr_str(e->base.type->name);
    if (e->args->len > 0 && ov_obj_is_str(e->args->items[0])) {
        size_t len;
        const uint8_t *data = ov_obj_str_get_data(e->args->items[0], &len);
        out += ": " + std::string((const char *)data, len);
    }
    size_t n;
    size_t *tb;
    ov_obj_exception_get_traceback(exc, &n, &tb);
    if (n >= 3) {
        out += " @" + std::to_string(tb[1]);
    }
    return out;
}

// The dump of src's tree, or the exception it raised.
std::string parse(const std::string &src, ov_parse_input_kind_t kind = OV_PARSE_FILE_INPUT) {
    std::string out;
    ov_print_t print = {&out, string_print_strn};
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        ov_lexer_t *lex = ov_lexer_new_from_str_len(OV_QSTR__lt_stdin_gt_, src.data(), src.size(), 0);
        ov_parse_tree_t tree = ov_parse(lex, kind);
        ov_parse_node_print(&print, tree.root, 0);
        ov_parse_tree_clear(&tree);
        nlr_pop();
        return out;
    }
    return describe_exception(nlr.ret_val);
}

TEST_F(ParseTest, Scratch) {
    const char *srcs[] = {SCRATCH};
    for (const char *s : srcs) {
        printf("=== %s\n%s", s, parse(s).c_str());
    }
}

}  // namespace
