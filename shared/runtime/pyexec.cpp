// Running code and the two console modes.
//
// parse_compile_execute is the one place where source becomes running code;
// the friendly REPL (prompts, line editing, paste mode) and the raw REPL
// (no echo, "OK", 0x04 framing, raw-paste flow control) feed it.
//
// Invariant: every step that can raise (reading the console, growing a
// buffer, compiling, running) happens under a handler of this file, so no
// exception reaches the supervisor: a MemoryError while a statement is being
// typed or sent is reported and the prompt comes back.
#include "shared/runtime/pyexec.h"

#include <cstring>

#include "py/compile.h"
#include "py/gc.h"
#include "py/lexer.h"
#include "py/misc.h"
#include "py/nlr.h"
#include "py/objdict.h"
#include "py/objmodule.h"
#include "py/objexcept.h"
#include "py/objint.h"
#include "py/ovhal.h"
#include "py/print.h"
#include "py/qstr.h"
#include "py/reader.h"
#include "py/runtime.h"
#include "py/state.h"
#include "py/vmstate.h"
#include "py/vstr.h"
#include "py/version.h"
#include "shared/readline/readline.h"

pyexec_mode_kind_t pyexec_mode_kind = PYEXEC_MODE_FRIENDLY_REPL;

// --- console output -------------------------------------------------------------

static void tx(const char *s, size_t n) { readline_io.tx_strn(s, n); }
static void tx_str(const char *s) { tx(s, strlen(s)); }

// --- running code -----------------------------------------------------------------

// Typed code runs while a small block is held back from it; the block is
// handed back just before the next line is compiled.  So a line that uses
// up the heap (and keeps it, `y = [...]`) still leaves room to compile and
// run the next one (`del y`).  The block is a root of the state, so the
// collector keeps it.
constexpr size_t REPL_RESERVE_BYTES = 1024;

static void repl_reserve_release() {
    m_free(ov_state_ctx.roots.repl_reserve);
    ov_state_ctx.roots.repl_reserve = nullptr;
}

static void repl_reserve_take() {
    if (ov_state_ctx.roots.repl_reserve == nullptr) {
        ov_state_ctx.roots.repl_reserve = m_malloc_maybe(REPL_RESERVE_BYTES); // none left: the next line goes without
    }
}

// The REPL's globals: the __main__ namespace, made on first use in a run
// and registered in sys.modules as the module __main__.
static void ensure_main_globals() {
    if (ov_state_ctx.roots.dict_main == OV_NO_OBJECT) {
        ov_obj_t globals = ov_obj_new_dict(1);
        ov_obj_dict_store(globals, ov_obj_new_qstr(OV_QSTR___name__), ov_obj_new_qstr(OV_QSTR___main__));
        ov_state_ctx.roots.dict_main = globals;
        ov_module_get_builtin(OV_QSTR___main__, false);
    }
    ov_state_ctx.roots.dict_globals = ov_obj_to_ptr<ov_obj_dict_t>(ov_state_ctx.roots.dict_main);
    ov_state_ctx.roots.dict_locals = ov_obj_to_ptr<ov_obj_dict_t>(ov_state_ctx.roots.dict_main);
}

int pyexec_system_exit_status(ov_obj_t exc) {
    ov_obj_t value = ov_obj_exception_get_value(exc);
    int status;
    if (value == OV_NO_OBJECT || value == ov_const_none) {
        status = 0;
    } else if (ov_obj_is_small_int(value)) {
        status = (int)ov_obj_small_int_value(value);
    } else if (value == ov_const_false || value == ov_const_true) {
        status = value == ov_const_true;
    } else if (ov_obj_is_type(value, &ov_type_int)) {
        status = (int)ov_obj_int_get_truncated(value);
    } else {
        // The value's __str__ may raise: the run still ends with status 1.
        nlr_buf_t nlr;
        if (nlr_push(&nlr) == 0) {
            ov_obj_print_helper(&readline_cooked_print, value, PRINT_STR);
            nlr_pop();
        } else {
            ov_print_str(&readline_cooked_print, "<exception str() failed>");
        }
        ov_print_str(&readline_cooked_print, "\n");
        status = 1;
    }
    // Only the low byte: a status like 2048 must not pose as a reload.
    return status & 0xFF;
}

static void fill_result(pyexec_result_t *result, int code, ov_obj_t exc) {
    // A success leaves the rest as the caller set it.
    result->return_code = code;
    if (code == 0) {
        return;
    }
    result->exception = exc;
    result->exception_line = -1;
    result->exception_filename[0] = '\0';
    if (!ov_obj_is_exception_instance(exc)) {
        return;
    }
    size_t n;
    size_t *values;
    ov_obj_exception_get_traceback(exc, &n, &values);
    if (n >= 3) {
        // The first entry is where it was raised: (file, line, block).
        result->exception_line = (int)values[1];
        const char *name = qstr_str((qstr)values[0]);
        size_t len = strlen(name);
        len = len > 32 ? 32 : len;
        memcpy(result->exception_filename, name, len);
        result->exception_filename[len] = '\0';
    }
}

// The exit code for an exception that ended a run, printing it unless it
// asks for an exit or a reload.
static int report_exception(ov_obj_t exc) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) != 0) {
        return PYEXEC_EXCEPTION; // the report itself failed
    }
    int code;
    if (ov_obj_exception_match(exc, ov_obj_from_ptr(&ov_type_SystemExit))) {
        code = PYEXEC_FORCED_EXIT | pyexec_system_exit_status(exc);
    } else if (exc == ov_state_ctx.roots.ov_reload_exception && exc != OV_NO_OBJECT) {
        code = PYEXEC_RELOAD;
    } else {
        ov_obj_print_exception(&readline_cooked_print, exc);
        code = ov_obj_exception_match(exc, ov_obj_from_ptr(&ov_type_KeyboardInterrupt)) ? PYEXEC_KEYBOARD_INTERRUPT
                                                                                        : PYEXEC_EXCEPTION;
    }
    nlr_pop();
    return code;
}

// Compiles and runs the source; gives the exception that ended it, or
// OV_NO_OBJECT when it ran to the end.
static ov_obj_t compile_and_run(const void *source, ov_parse_input_kind_t input_kind, int exec_flags) {
    const bool is_repl = (exec_flags & EXEC_FLAG_IS_REPL) != 0;
    nlr_buf_t nlr;
    if (nlr_push(&nlr) != 0) {
        return nlr.ret_val;
    }
    ensure_main_globals();
    ov_lexer_t *lex;
    if (exec_flags & EXEC_FLAG_SOURCE_IS_VSTR) {
        const vstr_t *v = (const vstr_t *)source;
        lex = ov_lexer_new_from_str_len(OV_QSTR__lt_stdin_gt_, v->buf, v->len, 0);
    } else if (exec_flags & EXEC_FLAG_SOURCE_IS_READER) {
        lex = ov_lexer_new(OV_QSTR__lt_stdin_gt_, *(const ov_reader_t *)source);
    } else if (exec_flags & EXEC_FLAG_SOURCE_IS_FILENAME) {
        lex = ov_lexer_new_from_file(qstr_from_str((const char *)source));
    } else {
        lex = (ov_lexer_t *)source;
    }
    qstr source_name = lex->source_name;
    if (input_kind == OV_PARSE_FILE_INPUT) {
        ov_store_global(OV_QSTR___file__, ov_obj_new_qstr(source_name));
    }
    ov_parse_tree_t tree = ov_parse(lex, input_kind);
    ov_obj_t module_fun = ov_compile(&tree, source_name, (exec_flags & EXEC_FLAG_IS_REPL) != 0);
    if (input_kind == OV_PARSE_FILE_INPUT) {
        gc_collect(); // the parse tree is garbage now
    }
    if (is_repl) {
        repl_reserve_take();
    }
    if (!(exec_flags & EXEC_FLAG_NO_INTERRUPT)) {
        ov_hal_set_interrupt_char(3);
    }
    ov_call_function_0(module_fun);
    ov_hal_set_interrupt_char(-1);
    ov_handle_pending(OV_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS);
    nlr_pop();
    return OV_NO_OBJECT;
}

int parse_compile_execute(const void *source, ov_parse_input_kind_t input_kind, int exec_flags,
                          pyexec_result_t *result) {
    int code = 0;
    const bool is_repl = (exec_flags & EXEC_FLAG_IS_REPL) != 0;
    if (is_repl) {
        repl_reserve_release();
    }
    ov_obj_t exc = compile_and_run(source, input_kind, exec_flags);
    if (exc == OV_NO_OBJECT) {
        if (exec_flags & EXEC_FLAG_PRINT_EOF) {
            tx("\x04", 1);
        }
    } else {
        ov_hal_set_interrupt_char(-1);
        ov_handle_pending(OV_HANDLE_PENDING_CALLBACKS_AND_CLEAR_EXCEPTIONS);
        if (exec_flags & EXEC_FLAG_SOURCE_IS_READER) {
            // Closing twice is harmless; closing may wait for the console, which can raise.
            const ov_reader_t *reader = (const ov_reader_t *)source;
            nlr_buf_t inner;
            if (nlr_push(&inner) == 0) {
                reader->close(reader->data);
                nlr_pop();
            }
        }
        if (exec_flags & EXEC_FLAG_PRINT_EOF) {
            tx("\x04", 1);
        }
        code = report_exception(exc);
    }
    if (is_repl) {
        repl_reserve_take(); // also after a failed compile, or when the line freed memory
    }
    if (result != nullptr) {
        fill_result(result, code, exc);
    }
    if (exec_flags & EXEC_FLAG_PRINT_EOF) {
        tx("\x04", 1);
    }
    return code;
}

int pyexec_file(const char *filename, pyexec_result_t *result) {
    return parse_compile_execute(filename, OV_PARSE_FILE_INPUT, EXEC_FLAG_SOURCE_IS_FILENAME, result);
}

static bool is_memory_error(ov_obj_t exc) { return ov_obj_exception_match(exc, ov_obj_from_ptr(&ov_type_MemoryError)); }

// An exception that arrived while input was being read: printed, and any
// further pending one dropped.
static void report_input_exception(ov_obj_t exc) {
    ov_handle_pending(OV_HANDLE_PENDING_CALLBACKS_AND_CLEAR_EXCEPTIONS);
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        tx_str("\r\n");
        ov_obj_print_exception(&readline_cooked_print, exc);
        nlr_pop();
    }
}

// The buffer back to a small empty one (a MemoryError may have left it huge
// or the heap full).
static void shrink_line(vstr_t *line) {
    vstr_clear(line);
    line->alloc = 0;
    line->len = 0;
    line->buf = nullptr;
    char *buf = (char *)m_malloc_maybe(32);
    if (buf != nullptr) {
        line->buf = buf;
        line->alloc = 32;
    }
}

// --- the friendly REPL -------------------------------------------------------------

static void write_banner() {
    tx_str("\r\n");
    tx_str(ov_tarnwick_identification());
    tx_str("\r\n");
}

// Reads one line under a handler: the readline result, or -2 with *exc set.
static int guarded_readline(vstr_t *line, const char *prompt, ov_obj_t *exc) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        int r = readline(line, prompt);
        nlr_pop();
        return r;
    }
    *exc = nlr.ret_val;
    return -2;
}

// The further lines of a statement: READLINE_ENTER to run it, READLINE_CTRL_C
// to abandon it.
static int read_continuation(vstr_t *line) {
    while (ov_repl_continue_with_input(vstr_null_terminated_str(line))) {
        vstr_add_byte(line, '\n');
        int r = readline(line, "... ");
        if (r == READLINE_CTRL_C) {
            tx_str("\r\n");
            return READLINE_CTRL_C;
        }
        if (r == READLINE_CTRL_D) {
            tx_str("\r\n");
            break; // run what was typed so far
        }
    }
    return READLINE_ENTER;
}

// Paste mode's raw bytes: READLINE_ENTER (CTRL-D, run) or READLINE_CTRL_C (cancel).
static int read_paste(vstr_t *line) {
    for (;;) {
        int c = readline_io.rx_chr();
        if (c == 0x03) {
            tx_str("\r\n");
            return READLINE_CTRL_C;
        }
        if (c == 0x04) {
            tx_str("\r\n");
            return READLINE_ENTER;
        }
        vstr_add_byte(line, (uint8_t)c);
        if (c == '\r') {
            tx_str("\r\n=== ");
        } else {
            char b = (char)c;
            tx(&b, 1);
        }
    }
}

// After a paste overflowed the heap: the rest of the paste is dropped up to
// its CTRL-C or CTRL-D, so it is not taken for typed statements.
static void drain_until_end() {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        for (;;) {
            int c = readline_io.rx_chr();
            if (c == 0x03 || c == 0x04) {
                break;
            }
        }
        nlr_pop();
    }
}

// The rest of a paste; an error is reported here and ends it like CTRL-C.
static int guarded_read_paste(vstr_t *line) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        int r = read_paste(line);
        nlr_pop();
        return r;
    }
    ov_obj_t exc = nlr.ret_val;
    if (is_memory_error(exc)) {
        shrink_line(line);
        drain_until_end();
    }
    report_input_exception(exc);
    return READLINE_CTRL_C;
}

// The continuation lines of a statement; an error is reported here and
// drops the statement like CTRL-C.
static int guarded_read_continuation(vstr_t *line) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        int r = read_continuation(line);
        nlr_pop();
        return r;
    }
    report_input_exception(nlr.ret_val);
    shrink_line(line);
    return READLINE_CTRL_C;
}

int pyexec_friendly_repl() {
    vstr_t line = {0, 0, nullptr, false};
    shrink_line(&line);
    write_banner();
    for (;;) {
        // A program that left the heap locked would make the prompt unusable.
        ov_state_ctx.thread.gc_lock_depth = 0;
        line.len = 0;
        if (line.buf == nullptr) {
            shrink_line(&line);
        }
        ov_obj_t exc = OV_NO_OBJECT;
        int r = guarded_readline(&line, ">>> ", &exc);
        if (r == -2) {
            report_input_exception(exc);
            if (is_memory_error(exc)) {
                shrink_line(&line);
                continue;
            }
            r = READLINE_ENTER; // go on with what the buffer holds
        }
        if (r == READLINE_CTRL_A) {
            tx_str("\r\n");
            vstr_clear(&line);
            pyexec_mode_kind = PYEXEC_MODE_RAW_REPL;
            return 0;
        } else if (r == READLINE_CTRL_B) {
            tx_str("\r\n");
            write_banner();
            continue;
        } else if (r == READLINE_CTRL_C) {
            tx_str("\r\n");
            continue;
        } else if (r == READLINE_CTRL_D) {
            tx_str("\r\n");
            vstr_clear(&line);
            return PYEXEC_FORCED_EXIT;
        }
        ov_parse_input_kind_t kind = OV_PARSE_SINGLE_INPUT;
        if (r == READLINE_CTRL_E) {
            tx_str("\r\npaste mode; Ctrl-C to cancel, Ctrl-D to finish\r\n=== ");
            line.len = 0;
            r = guarded_read_paste(&line);
            kind = OV_PARSE_FILE_INPUT;
        } else {
            if (line.len == 0) {
                continue;
            }
            r = guarded_read_continuation(&line);
        }
        if (r == READLINE_CTRL_C) {
            continue;
        }
        int code = parse_compile_execute(&line, kind, EXEC_FLAG_IS_REPL | EXEC_FLAG_SOURCE_IS_VSTR, nullptr);
        if (code & (PYEXEC_FORCED_EXIT | PYEXEC_RELOAD)) {
            vstr_clear(&line);
            return code;
        }
    }
}

// --- the raw REPL ---------------------------------------------------------------------

int ov_reader_stdin_readbyte(void *data) {
    auto *st = (ov_reader_stdin_t *)data;
    if (st->eof) {
        return OV_READER_EOF;
    }
    int c = readline_io.rx_chr();
    if (c == 0x03 || c == 0x04) {
        st->eof = true;
        tx("\x04", 1); // the end is acknowledged
        if (c == 0x04) {
            return OV_READER_EOF;
        }
        ov_obj_t kbd = ov_state_ctx.roots.ov_kbd_exception;
        ov_obj_exception_clear_traceback(kbd);
        nlr_jump(kbd);
    }
    if (--st->window_remain == 0) {
        tx("\x01", 1); // the computer may send the next window
        st->window_remain = st->window_max;
    }
    return c;
}

void ov_reader_stdin_close(void *data) {
    auto *st = (ov_reader_stdin_t *)data;
    if (st->eof) {
        return;
    }
    st->eof = true;
    tx("\x04", 1);
    // The rest of a transfer cut short (by a syntax error, say).
    for (;;) {
        int c = readline_io.rx_chr();
        if (c == 0x03 || c == 0x04) {
            return;
        }
    }
}

// What the raw REPL's byte loop asks for.
enum raw_action_t { RAW_BANNER, RAW_PROMPT, RAW_EXIT, RAW_SOFT_REBOOT, RAW_RUN, RAW_PASTE, RAW_OVERFLOW };

// Collects bytes until something must be done about them.
static raw_action_t raw_read(vstr_t *line) {
    for (;;) {
        int c = readline_io.rx_chr();
        if (c == 0x01) {
            if (line->len == 2 && line->buf[0] == 0x05) {
                if (line->buf[1] == 'A') {
                    return RAW_PASTE;
                }
                tx("R\x00", 2); // raw paste refused
                line->len = 0;
                tx(">", 1);
                continue;
            }
            return RAW_BANNER;
        } else if (c == 0x02) {
            return RAW_EXIT;
        } else if (c == 0x03) {
            line->len = 0;
        } else if (c == 0x04) {
            tx("OK", 2);
            return line->len == 0 ? RAW_SOFT_REBOOT : RAW_RUN;
        } else {
            vstr_add_byte(line, (uint8_t)c);
        }
    }
}

// After a body outgrew the heap: the rest is dropped up to its CTRL-D (a
// CTRL-C just abandons it), and the error is reported in the usual frame.
// The CTRL-C or CTRL-D that ends the dropped rest; a console that raises
// counts as its end.
static int drain_raw_body() {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) != 0) {
        return 0x04;
    }
    int c;
    do {
        c = readline_io.rx_chr();
    } while (c != 0x03 && c != 0x04);
    nlr_pop();
    return c;
}

static int raw_overflow(ov_obj_t exc) {
    nlr_buf_t nlr;
    if (drain_raw_body() == 0x03) {
        return 0;
    }
    tx("OK\x04", 3);
    if (nlr_push(&nlr) == 0) {
        ov_obj_print_exception(&readline_cooked_print, exc);
        nlr_pop();
    }
    tx("\x04", 1);
    return 0;
}

int pyexec_raw_repl() {
    vstr_t line = {0, 0, nullptr, false};
    shrink_line(&line);
    bool banner = true;
    for (;;) {
        if (banner) {
            tx_str("raw REPL; CTRL-B to exit\r\n");
            banner = false;
        }
        line.len = 0;
        if (line.buf == nullptr) {
            shrink_line(&line);
        }
        tx(">", 1);
        raw_action_t action;
        ov_obj_t exc = OV_NO_OBJECT;
        nlr_buf_t nlr;
        if (nlr_push(&nlr) == 0) {
            action = raw_read(&line);
            nlr_pop();
        } else {
            exc = nlr.ret_val;
            action = RAW_OVERFLOW;
        }
        switch (action) {
            case RAW_BANNER: banner = true; break;
            case RAW_EXIT:
                tx_str("\r\n");
                vstr_clear(&line);
                pyexec_mode_kind = PYEXEC_MODE_FRIENDLY_REPL;
                return 0;
            case RAW_SOFT_REBOOT:
                tx_str("\r\n");
                vstr_clear(&line);
                return PYEXEC_FORCED_EXIT;
            case RAW_RUN: {
                int code = parse_compile_execute(&line, OV_PARSE_FILE_INPUT,
                                                 EXEC_FLAG_PRINT_EOF | EXEC_FLAG_SOURCE_IS_VSTR, nullptr);
                if (code & (PYEXEC_FORCED_EXIT | PYEXEC_RELOAD)) {
                    vstr_clear(&line);
                    return code;
                }
                break;
            }
            case RAW_PASTE: {
                tx("R\x01", 2);        // raw paste accepted
                tx("\x80\x00\x01", 3); // window of 128 bytes, little-endian; ready for the first
                ov_reader_stdin_t st = {false, 128, 128};
                ov_reader_t reader = {&st, ov_reader_stdin_readbyte, ov_reader_stdin_close};
                int code = parse_compile_execute(&reader, OV_PARSE_FILE_INPUT,
                                                 EXEC_FLAG_PRINT_EOF | EXEC_FLAG_SOURCE_IS_READER, nullptr);
                if (code & PYEXEC_FORCED_EXIT) {
                    vstr_clear(&line);
                    return code;
                }
                break;
            }
            case RAW_OVERFLOW:
                ov_handle_pending(OV_HANDLE_PENDING_CALLBACKS_AND_CLEAR_EXCEPTIONS);
                if (exc == ov_state_ctx.roots.ov_reload_exception && exc != OV_NO_OBJECT) {
                    vstr_clear(&line);
                    return PYEXEC_RELOAD;
                }
                shrink_line(&line);
                if (is_memory_error(exc)) {
                    raw_overflow(exc);
                }
                break;
            case RAW_PROMPT: break;
        }
    }
}
