// ovy-cross: the cross-compiler's command line.  Each mode reads one source
// file from the host and runs one stage of the compiler over it inside a
// private interpreter state (tools/cross_vm.h).
//
//   ovy-cross --tokens FILE    the token stream, one token a line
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

#include "py/lexer.h"
#include "py/objexcept.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "tools/cross_vm.h"

namespace {

enum : int { EXIT_OK = 0, EXIT_SOURCE_ERROR = 1, EXIT_USAGE = 2 };

struct cross_source_t {
    const char *path;    // as given on the command line; the source name in messages
    std::string text;    // the file's bytes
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
    const char *msg = "invalid syntax";
    switch (lex->tok_kind) {
        case OV_TOKEN_INVALID:
        case OV_TOKEN_LONELY_STRING_OPEN:
        case OV_TOKEN_MALFORMED_FSTRING:
            break;
        case OV_TOKEN_DEDENT_MISMATCH:
            type = &ov_type_IndentationError;
            msg = "unindent doesn't match any outer indent level";
            break;
        case OV_TOKEN_INDENT:
            if (!first) {
                return OV_NO_OBJECT;
            }
            // Only an indented first line makes the first token INDENT.
            type = &ov_type_IndentationError;
            msg = "unexpected indent";
            break;
        default:
            return OV_NO_OBJECT;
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
            default:
                break;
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

// --- the command line ---------------------------------------------------------------

struct cross_mode_t {
    const char *flag;
    const char *what;                        // for the usage line
    int (*run)(const cross_source_t &src);   // runs inside the interpreter state
};

const cross_mode_t cross_modes[] = {
    {"--tokens", "print the token stream", mode_tokens},
};

int usage(const char *why) {
    std::string modes;
    for (const cross_mode_t &m : cross_modes) {
        modes += modes.empty() ? "" : "|";
        modes += m.flag;
    }
    fprintf(stderr, "ovy-cross: %s; usage: ovy-cross {%s} FILE\n", why, modes.c_str());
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

}  // namespace

int main(int argc, char **argv) {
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
