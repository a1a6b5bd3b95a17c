// The supervisor's entry points and the run-cycle state other layers read.
#pragma once

#include "py/obj.h"
#include "supervisor/shared/safe_mode.h"

int tarnwick_main();
// One boot run (boot.py, its output into boot_out.txt).
void run_boot_py(safe_mode_t safe_mode);
// One program run and the wait after it; true: run again without the prompt.
bool run_code_py(safe_mode_t safe_mode);
void start_vm(safe_mode_t safe_mode);
// Heap and frame-stack sizes for the next start_vm calls (0: the setting or the default).
void start_vm_set_sizes(size_t heap_bytes, size_t pystack_bytes);
void cleanup_after_vm(ov_obj_t exception);
bool maybe_run_list(const char *const *filenames, size_t n);
void supervisor_execution_status();
bool vm_is_running();
const char *supervisor_previous_traceback();

// Run-once mode (the simulated board's --once): boot, run the program once
// with no wait loop and no prompt, and return from tarnwick_main with the
// exit status.
struct supervisor_once_result_t {
    bool ran;              // a program file was found and run
    int status;            // 0 success, the SystemExit status, 1 otherwise (also when nothing ran)
    safe_mode_t safe_mode; // the board's safe mode (nothing runs in safe mode)
};
void supervisor_set_run_once(bool once);
supervisor_once_result_t supervisor_once_result();

// Captures console output while boot.py runs (null otherwise).
extern char *boot_output;

// The platform's log (never the console).
void printk(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
