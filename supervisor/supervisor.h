// The supervisor's entry points and the run-cycle state other layers read.
#pragma once

#include "py/obj.h"
#include "supervisor/shared/safe_mode.h"

int tarnwick_main();
void start_vm(safe_mode_t safe_mode);
// Heap and frame-stack sizes for the next start_vm calls (0: the setting or the default).
void start_vm_set_sizes(size_t heap_bytes, size_t pystack_bytes);
void cleanup_after_vm(ov_obj_t exception);
bool maybe_run_list(const char *const *filenames, size_t n);
void supervisor_execution_status();
bool vm_is_running();
const char *supervisor_previous_traceback();

// Captures console output while boot.py runs (null otherwise).
extern char *boot_output;

// The platform's log (never the console).
void printk(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
