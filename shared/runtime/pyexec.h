// Running code: a file, the friendly REPL or the raw REPL, with the result
// of the run for the supervisor.
#pragma once

#include "py/obj.h"

struct pyexec_result_t {
    int return_code;                 // PYEXEC_* bits, below
    ov_obj_t exception;              // the uncaught exception, or null
    int exception_line;              // -1 when unknown
    char exception_filename[33];     // truncated to 32 characters
};

enum : int {
    PYEXEC_FORCED_EXIT = 0x100,      // SystemExit (OR the exit status), or a soft reboot from the REPL
    PYEXEC_EXCEPTION = 0x01,
    PYEXEC_KEYBOARD_INTERRUPT = 0x82,
    PYEXEC_RELOAD = 0x800,           // stopped by a reload request
};

enum pyexec_mode_kind_t : int {
    PYEXEC_MODE_FRIENDLY_REPL = 0,
    PYEXEC_MODE_RAW_REPL = 1,
};

extern pyexec_mode_kind_t pyexec_mode_kind;

void pyexec_file(const char *filename, pyexec_result_t *result);
int pyexec_friendly_repl();
int pyexec_raw_repl();
