// Running code: a file, a text buffer or a byte stream, compiled and called
// with whatever escapes caught, printed and turned into a result code; and
// the two console modes on top, the friendly REPL and the raw REPL.
//
// Invariant: no exception ever leaves these functions; every outcome is a
// result code (0, 0x100 | status, 0x800, 0x82 or 1).
#pragma once

#include <cstddef>

#include "py/obj.h"
#include "py/parse.h"

struct pyexec_result_t {
    int return_code;             // PYEXEC_* bits, below
    ov_obj_t exception;          // the uncaught exception, or null
    int exception_line;          // -1 when unknown
    char exception_filename[33]; // truncated to 32 characters
};

enum : int {
    PYEXEC_FORCED_EXIT = 0x100, // SystemExit (OR the exit status), or a soft reboot from the REPL
    PYEXEC_EXCEPTION = 0x01,
    PYEXEC_KEYBOARD_INTERRUPT = 0x82,
    PYEXEC_RELOAD = 0x800, // stopped by a reload request
};

// Bits of exec_flags for parse_compile_execute.
enum : int {
    EXEC_FLAG_PRINT_EOF = 0x01,          // write 0x04 after the run and after the error report
    EXEC_FLAG_IS_REPL = 0x04,            // expression statements print their value
    EXEC_FLAG_SOURCE_IS_VSTR = 0x10,     // source is a vstr_t
    EXEC_FLAG_SOURCE_IS_FILENAME = 0x20, // source is a NUL-terminated file name
    EXEC_FLAG_SOURCE_IS_READER = 0x40,   // source is an ov_reader_t
    EXEC_FLAG_NO_INTERRUPT = 0x80,       // CTRL-C stays an ordinary byte while running
};

enum pyexec_mode_kind_t : int {
    PYEXEC_MODE_FRIENDLY_REPL = 0,
    PYEXEC_MODE_RAW_REPL = 1,
};

// Survives soft reboots: the REPL the supervisor starts next.
extern pyexec_mode_kind_t pyexec_mode_kind;

// The core.  With none of the source bits, source is an ov_lexer_t.
// result may be null.
int parse_compile_execute(const void *source, ov_parse_input_kind_t input_kind, int exec_flags,
                          pyexec_result_t *result);
int pyexec_file(const char *filename, pyexec_result_t *result);
int pyexec_friendly_repl();
int pyexec_raw_repl();

// The raw-paste transfer's byte reader over the console: flow control by
// windows of window_max bytes, CTRL-D ends the text, CTRL-C interrupts.
struct ov_reader_stdin_t {
    bool eof;
    uint16_t window_max;
    uint16_t window_remain;
};
int ov_reader_stdin_readbyte(void *data);
void ov_reader_stdin_close(void *data);

// The exit status a SystemExit gives: None 0, an integer its value, anything
// else printed (with "\n") and 1.  Kept to the low 8 bits, so no status can
// look like one of the other result bits.
int pyexec_system_exit_status(ov_obj_t exc);
