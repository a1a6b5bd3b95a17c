// ovy-cross: the cross-compiler's command line.  Each mode reads one source
// file from the host and runs one stage of the compiler over it inside a
// private interpreter state (tools/cross_vm.h).
//
//   ovy-cross --tokens FILE    the token stream, one token a line
//   ovy-cross --parse FILE     the parse tree of the file (file input)
//   ovy-cross --dis FILE       the compiled module, disassembled (py/showbc.cpp)
//   ovy-cross --raw FILE       the compiled module's tables and code blocks in hex
//   ovy-cross --scopes FILE    every scope's identifiers after local numbering
//   ovy-cross FILE -o OUT.ovy  the compiled module as a .ovy file (tools/ovy_write.h)
//
// --dis of a FILE ending in ".ovy" loads the compiled file (checking it as
// import would) and disassembles that instead of compiling source.
//
// Exit status: 0 success; 1 the source has an error (reported on stderr the
// way the system reports an uncaught exception); 2 usage error or an
// unreadable file (one line on stderr).
//
// Token dump, one line per token:
//
//   LINE:COLUMN KIND [VALUE]
//
// KIND is the token kind's name without its OV_TOKEN_ prefix (NAME, KW_IF,
// OP_PLUS, DEL_PAREN_OPEN, ...).  VALUE is present for NAME, INTEGER and
// FLOAT_OR_IMAG (the text as lexed) and for STRING ("...") and BYTES
// (b"..."), the decoded value.  Every byte outside printable ASCII, and
// the quote and backslash, is escaped (\\ \" \n \r \t, else \xNN), so the
// output is ASCII whatever the source holds.  The dump ends with the END
// token.  On a lexical error the offending token is the last line printed.
//
// Tree dump (--parse): the form of ov_parse_node_print (py/parse.h), one
// node a line, two spaces of indentation per depth: "RULE @LINE" for a
// struct node with its children below, "null", "int V", "id NAME",
// "str '...'", "tok KIND", and "const_object @LINE" followed by its object.
//
// Disassembly (--dis): the form of ov_bc_print_raw_code (py/bc.h): per
// function its name, decoded prelude, parameter names, cells, line table
// and one instruction a line with jump targets as offsets; nested functions
// follow, indented.  A jump that does not land on an instruction start
// makes the exit status 1.
//
// Raw dump (--raw), for checking the format from outside:
//   qstr INDEX TEXT           one line per qstr-table entry (TEXT escaped)
//   obj INDEX REPR            one line per object-table entry
//   code PATH HEX             one line per code block, depth first; PATH is
//                             the child indices from the module ("0", "0.2")
//
// Scope dump (--scopes): the form of scope_print (py/scope.h).
//
// Adding a mode: write `static int mode_NAME(const cross_source_t &src)`
// (it runs inside the interpreter state; return the exit status) and add a
// row to `cross_modes`.
//
// Invariant: nothing the compiler raises escapes a mode: every stage runs
// under cross_vm_run, and the process exit status follows the rules above.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "py/bc.h"
#include "py/compile.h"
#include "py/gc.h"
#include "py/emitglue.h"
#include "py/lexer.h"
#include "py/parse.h"
#include "py/objexcept.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "py/persistentcode.h"
#include "tools/cross_vm.h"
#include "tools/ovy_write.h"

namespace {

enum : int { EXIT_OK = 0, EXIT_SOURCE_ERROR = 1, EXIT_USAGE = 2 };

struct cross_source_t {
    const char *path; // as given on the command line; the source name in messages
    std::string text; // the file's bytes
};

// --- output helpers ---------------------------------------------------------------

void print_escaped(FILE *out, const char *s, size_t len) {
    for (size_t i = 0; i < len; ++i) {
        uint8_t c = (uint8_t)s[i];
        switch (c) {
            case '\\': fputs("\\\\", out); break;
            case '"': fputs("\\\"", out); break;
            case '\n': fputs("\\n", out); break;
            case '\r': fputs("\\r", out); break;
            case '\t': fputs("\\t", out); break;
            default:
                if (c >= 0x20 && c < 0x7f) {
                    fputc(c, out);
                } else {
                    fprintf(out, "\\x%02x", c);
                }
        }
    }
}

// --- --tokens ---------------------------------------------------------------------

struct tokens_step_t {
    const cross_source_t *src;
    int status;
};

// The exception the parser will raise for an error token (with the same
// traceback entry: source name, token line, no block), or NULL for a good token.
ov_obj_t token_error(const ov_lexer_t *lex, bool first) {
    const ov_obj_type_t *type = &ov_type_SyntaxError;
    ov_rom_error_text_t msg = OV_ERROR_TEXT("invalid syntax");
    switch (lex->tok_kind) {
        case OV_TOKEN_INVALID:
        case OV_TOKEN_LONELY_STRING_OPEN:
        case OV_TOKEN_MALFORMED_FSTRING: break;
        case OV_TOKEN_DEDENT_MISMATCH:
            type = &ov_type_IndentationError;
            msg = OV_ERROR_TEXT("unindent doesn't match any outer indent level");
            break;
        case OV_TOKEN_INDENT:
            if (!first) {
                return OV_NO_OBJECT;
            }
            // Only an indented first line makes the first token INDENT.
            type = &ov_type_IndentationError;
            msg = OV_ERROR_TEXT("unexpected indent");
            break;
        default: return OV_NO_OBJECT;
    }
    ov_obj_t exc = ov_obj_new_exception_msg(type, msg);
    ov_obj_exception_add_traceback(exc, lex->source_name, lex->tok_line, 0);
    return exc;
}

void tokens_step(void *arg) {
    tokens_step_t *step = (tokens_step_t *)arg;
    const cross_source_t *src = step->src;
    qstr name = qstr_from_str(src->path);
    ov_lexer_t *lex = ov_lexer_new_from_str_len(name, src->text.data(), src->text.size(), 0);
    for (bool first = true;; first = false) {
        ov_token_kind_t kind = lex->tok_kind;
        printf("%u:%u %s", (unsigned)lex->tok_line, (unsigned)lex->tok_column, ov_token_kind_name(kind));
        switch (kind) {
            case OV_TOKEN_NAME:
            case OV_TOKEN_INTEGER:
            case OV_TOKEN_FLOAT_OR_IMAG:
                fputc(' ', stdout);
                print_escaped(stdout, lex->vstr.buf, lex->vstr.len);
                break;
            case OV_TOKEN_STRING:
            case OV_TOKEN_BYTES:
                fputs(kind == OV_TOKEN_BYTES ? " b\"" : " \"", stdout);
                print_escaped(stdout, lex->vstr.buf, lex->vstr.len);
                fputc('"', stdout);
                break;
            default: break;
        }
        fputc('\n', stdout);

        ov_obj_t exc = token_error(lex, first);
        if (exc != OV_NO_OBJECT) {
            ov_lexer_free(lex);
            fflush(stdout);
            cross_vm_print_exception(stderr, exc);
            step->status = EXIT_SOURCE_ERROR;
            return;
        }
        if (kind == OV_TOKEN_END) {
            break;
        }
        ov_lexer_to_next(lex);
    }
    ov_lexer_free(lex);
    step->status = EXIT_OK;
}

int mode_tokens(const cross_source_t &src) {
    tokens_step_t step = {&src, EXIT_OK};
    ov_obj_t exc = OV_NO_OBJECT;
    if (!cross_vm_run(tokens_step, &step, &exc)) {
        fflush(stdout);
        cross_vm_print_exception(stderr, exc);
        return EXIT_SOURCE_ERROR;
    }
    return step.status;
}

// --- --parse ----------------------------------------------------------------------

void parse_step(void *arg) {
    const cross_source_t *src = (const cross_source_t *)arg;
    ov_lexer_t *lex = ov_lexer_new_from_str_len(qstr_from_str(src->path), src->text.data(), src->text.size(), 0);
    ov_parse_tree_t tree = ov_parse(lex, OV_PARSE_FILE_INPUT); // frees the lexer
    ov_print_t print = cross_vm_file_print(stdout);
    ov_parse_node_print(&print, tree.root, 0);
    ov_parse_tree_clear(&tree);
}

int mode_parse(const cross_source_t &src) {
    ov_obj_t exc = OV_NO_OBJECT;
    if (!cross_vm_run(parse_step, (void *)&src, &exc)) {
        fflush(stdout);
        cross_vm_print_exception(stderr, exc);
        return EXIT_SOURCE_ERROR;
    }
    return EXIT_OK;
}

// --- --dis, --raw, --scopes ------------------------------------------------------------

struct compile_step_t {
    const cross_source_t *src;
    enum { DIS, RAW, SCOPES, WRITE } what;
    int status;
    std::string *output; // WRITE: the file's bytes
};

bool has_ovy_suffix(const char *path) {
    size_t n = strlen(path);
    return n >= 4 && strcmp(path + n - 4, ".ovy") == 0;
}

void print_raw_tree(const ov_raw_code_t *rc, const std::string &path) {
    printf("code %s ", path.c_str());
    for (size_t i = 0; i < rc->fun_data_len; ++i) {
        printf("%02x", rc->fun_data[i]);
    }
    fputc('\n', stdout);
    for (size_t i = 0; i < rc->n_children; ++i) {
        print_raw_tree(rc->children[i], path + "." + std::to_string(i));
    }
}

void compile_step(void *arg) {
    compile_step_t *step = (compile_step_t *)arg;
    const cross_source_t *src = step->src;
    qstr name = qstr_from_str(src->path);
    ov_module_context_t *context = ov_module_context_new(nullptr);
    ov_print_t print = cross_vm_file_print(stdout);
    const ov_raw_code_t *rc;
    if (step->what == compile_step_t::DIS && has_ovy_suffix(src->path)) {
        ov_compiled_module_t cm = {context, nullptr};
        ov_raw_code_load_mem((const uint8_t *)src->text.data(), src->text.size(), &cm);
        rc = cm.rc;
    } else {
        ov_lexer_t *lex = ov_lexer_new_from_str_len(name, src->text.data(), src->text.size(), 0);
        ov_parse_tree_t tree = ov_parse(lex, OV_PARSE_FILE_INPUT); // frees the lexer
        rc = ov_compile_to_raw_code(&tree, name, false, context,
                                    step->what == compile_step_t::SCOPES ? &print : nullptr);
    }
    const ov_module_constants_t *k = &context->constants;
    if (step->what == compile_step_t::WRITE) {
        std::string error;
        if (!ovy_write_module(context, rc, step->output, &error)) {
            fprintf(stderr, "ovy-cross: %s: %s\n", src->path, error.c_str());
            step->status = EXIT_SOURCE_ERROR;
        }
    } else if (step->what == compile_step_t::DIS) {
        step->status = ov_bc_print_raw_code(&print, rc, k->qstr_table, k->n_qstr, k->obj_table, k->n_obj)
                           ? EXIT_OK
                           : EXIT_SOURCE_ERROR;
    } else if (step->what == compile_step_t::RAW) {
        for (size_t i = 0; i < k->n_qstr; ++i) {
            size_t len;
            const uint8_t *data = qstr_data(k->qstr_table[i], &len);
            printf("qstr %u ", (unsigned)i);
            print_escaped(stdout, (const char *)data, len);
            fputc('\n', stdout);
        }
        for (size_t i = 0; i < k->n_obj; ++i) {
            printf("obj %u ", (unsigned)i);
            fflush(stdout);
            ov_obj_print_helper(&print, k->obj_table[i], PRINT_REPR);
            fputc('\n', stdout);
        }
        print_raw_tree(rc, "0");
    }
}

int run_compile(const cross_source_t &src, int what, std::string *output = nullptr) {
    compile_step_t step = {&src, (decltype(step.what))what, EXIT_OK, output};
    ov_obj_t exc = OV_NO_OBJECT;
    if (!cross_vm_run(compile_step, &step, &exc)) {
        fflush(stdout);
        cross_vm_print_exception(stderr, exc);
        return EXIT_SOURCE_ERROR;
    }
    return step.status;
}

int mode_dis(const cross_source_t &src) { return run_compile(src, compile_step_t::DIS); }
int mode_raw(const cross_source_t &src) { return run_compile(src, compile_step_t::RAW); }
int mode_scopes(const cross_source_t &src) { return run_compile(src, compile_step_t::SCOPES); }

// --- the command line ---------------------------------------------------------------

struct cross_mode_t {
    const char *flag;
    const char *what;                      // for the usage line
    int (*run)(const cross_source_t &src); // runs inside the interpreter state
};

const cross_mode_t cross_modes[] = {
    {"--tokens", "print the token stream", mode_tokens},
    {"--parse", "print the parse tree", mode_parse},
    {"--dis", "print the compiled module disassembled", mode_dis},
    {"--raw", "print the compiled module's tables and code in hex", mode_raw},
    {"--scopes", "print the scopes after name resolution", mode_scopes},
};

int usage(const char *why) {
    std::string modes;
    for (const cross_mode_t &m : cross_modes) {
        modes += modes.empty() ? "" : "|";
        modes += m.flag;
    }
    fprintf(stderr, "ovy-cross: %s; usage: ovy-cross {%s} FILE | ovy-cross FILE -o OUT.ovy\n", why, modes.c_str());
    return EXIT_USAGE;
}

bool read_file(const char *path, std::string *out) {
    FILE *f = fopen(path, "rb");
    if (f == nullptr) {
        return false;
    }
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), f)) > 0) {
        out->append(buf, n);
    }
    bool ok = !ferror(f);
    fclose(f);
    return ok;
}

// ovy-cross FILE -o OUT (or -o OUT FILE): compiles and writes OUT only when all went well.
int write_main(const char *in_path, const char *out_path) {
    cross_source_t src = {in_path, {}};
    if (!read_file(src.path, &src.text)) {
        fprintf(stderr, "ovy-cross: cannot read %s: %s\n", src.path, strerror(errno));
        return EXIT_USAGE;
    }
    if (!cross_vm_init()) {
        return EXIT_USAGE;
    }
    std::string out;
    int status = run_compile(src, compile_step_t::WRITE, &out);
    fflush(stdout);
    cross_vm_deinit();
    if (status != EXIT_OK) {
        return status;
    }
    FILE *f = fopen(out_path, "wb");
    if (f == nullptr) {
        fprintf(stderr, "ovy-cross: cannot write %s: %s\n", out_path, strerror(errno));
        return EXIT_USAGE;
    }
    bool ok = fwrite(out.data(), 1, out.size(), f) == out.size();
    ok = fclose(f) == 0 && ok;
    if (!ok) {
        fprintf(stderr, "ovy-cross: cannot write %s: %s\n", out_path, strerror(errno));
        remove(out_path);
        return EXIT_USAGE;
    }
    return EXIT_OK;
}

} // namespace

int main(int argc, char **argv) {
    if (argc == 4 && strcmp(argv[2], "-o") == 0) {
        return write_main(argv[1], argv[3]);
    }
    if (argc == 4 && strcmp(argv[1], "-o") == 0) {
        return write_main(argv[3], argv[2]);
    }
    if (argc != 3) {
        return usage("expected a mode and one file");
    }
    const cross_mode_t *mode = nullptr;
    for (const cross_mode_t &m : cross_modes) {
        if (strcmp(argv[1], m.flag) == 0) {
            mode = &m;
        }
    }
    if (mode == nullptr) {
        return usage((std::string("unknown mode ") + argv[1]).c_str());
    }

    cross_source_t src = {argv[2], {}};
    if (!read_file(src.path, &src.text)) {
        fprintf(stderr, "ovy-cross: cannot read %s: %s\n", src.path, strerror(errno));
        return EXIT_USAGE;
    }

    if (!cross_vm_init()) {
        return EXIT_USAGE;
    }
    int status = mode->run(src);
    fflush(stdout);
    cross_vm_deinit();
    return status;
}
