// Running a piece of module code in a test: compile and call it in the
// thread's current globals, and read the global `out` it leaves.
#pragma once

#include <string>

#include "py/compile.h"
#include "py/lexer.h"
#include "py/map.h"
#include "py/nlr.h"
#include "py/objdict.h"
#include "py/parse.h"
#include "py/runtime.h"
#include "py/state.h"
#include "tests/unit/text_of.h"

// Runs src as module code; "" or the uncaught exception as "Type: message".
// The exception object itself goes to *exc when asked.
inline std::string exec_module_code(const std::string &src, ov_obj_t *exc = nullptr) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        ov_lexer_t *lex = ov_lexer_new_from_str_len(OV_QSTR__lt_stdin_gt_, src.data(), src.size(), 0);
        ov_parse_tree_t tree = ov_parse(lex, OV_PARSE_FILE_INPUT);
        ov_call_function_0(ov_compile(&tree, OV_QSTR__lt_stdin_gt_, false));
        nlr_pop();
        return "";
    }
    if (exc != nullptr) {
        *exc = nlr.ret_val;
    }
    return describe_exception(nlr.ret_val);
}

// Runs src; the repr of the global `out` it leaves ("<no out>" without
// one), or the uncaught exception as "Type: message".
inline std::string run_for_out(const std::string &src, ov_obj_t *exc = nullptr) {
    std::string raised = exec_module_code(src, exc);
    if (!raised.empty()) {
        return raised;
    }
    ov_map_elem_t *elem =
        ov_map_lookup(&ov_state_ctx.roots.dict_globals->map, ov_obj_new_qstr(qstr_from_str("out")), OV_MAP_LOOKUP);
    return elem == nullptr ? "<no out>" : repr(elem->value);
}
