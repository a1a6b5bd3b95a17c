// The supervisor's run cycle: start-up, then boot.py once, the program again
// and again, and the prompt between runs.  Each run gets a fresh interpreter
// (start_vm) that is torn down completely afterwards (cleanup_after_vm).
//
// Invariant: an interpreter heap exists only between start_vm and
// cleanup_after_vm; everything that must outlive a run (the next-code
// record, the saved traceback, boot.py's captured output) lives on the
// outer heap or in static storage.  No raise leaves this file: every call
// that may raise runs under a handler of its own.
#include <cstdio>
#include <cstring>

#include "extmod/vfs.h"
#include "extmod/vfs_fat.h"
#include "lib/fat/ff.h"

#include "py/gc.h"
#include "py/misc.h"
#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/objlist.h"
#include "py/ovhal.h"
#include "py/ovinit.h"
#include "py/print.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "py/state.h"
#include "shared-module/os/__init__.h"
#include "shared/readline/readline.h"
#include "shared/runtime/pyexec.h"
#include "supervisor/port.h"
#include "supervisor/shared/background_callback.h"
#include "supervisor/shared/filesystem.h"
#include "supervisor/shared/next_code.h"
#include "supervisor/shared/reload.h"
#include "supervisor/shared/run_reason.h"
#include "supervisor/shared/safe_mode.h"
#include "supervisor/shared/serial.h"
#include "supervisor/shared/settings.h"
#include "supervisor/shared/status_bar.h"
#include "supervisor/shared/status_led.h"
#include "supervisor/shared/tick.h"
#include "supervisor/shared/workflow.h"
#include "supervisor/supervisor.h"
#include "py/version.h"

// ---- run-cycle state ----------------------------------------------------------

static pyexec_result_t _exec_result = {0, OV_NO_OBJECT, -1, ""};
static const char *_current_executing_filename = nullptr;
static char *prev_traceback_string = nullptr;
static volatile uint8_t _vm_is_running = 0;
static supervisor_run_reason_t _run_reason = RUN_REASON_STARTUP;
supervisor_next_code_info_t *next_code_configuration = nullptr;
char *boot_output = nullptr;

// This run's pystack and first heap area, taken from the outer heap.
static uint8_t *_pystack = nullptr;
static uint8_t *_heap = nullptr;

// boot.py's captured output and the file's old content for comparison:
// static, so that a full interpreter heap after boot.py cannot stop the
// comparison (and loop through resets).
constexpr size_t BOOT_OUTPUT_SIZE = 512;
static char boot_output_buf[BOOT_OUTPUT_SIZE];
static char boot_out_file_buf[BOOT_OUTPUT_SIZE + 1];

// Run-once mode of the host board: one program run, then leave the loop.
static bool _run_once = false;
static supervisor_once_result_t _once_result = {false, 1, SAFE_MODE_NONE};

static const char *const boot_list[] = {"boot.py", "boot.txt"};
static const char *const program_list[] = {"code.txt", "code.py", "main.py", "main.txt"};
static const char *const double_extension_list[] = {"code.txt.py", "code.py.txt", "code.txt.txt", "code.py.py",
                                                    "main.txt.py", "main.py.txt", "main.txt.txt", "main.py.py"};
static const char *const repl_list[] = {"repl.py"};

static const char line_clear[] = "\x1b[2K\x1b[0G";

bool vm_is_running() { return _vm_is_running != 0; }
supervisor_run_reason_t supervisor_get_run_reason() { return _run_reason; }
void supervisor_set_run_reason(supervisor_run_reason_t reason) { _run_reason = reason; }
const char *supervisor_previous_traceback() { return prev_traceback_string; }

void supervisor_set_run_once(bool once) { _run_once = once; }
supervisor_once_result_t supervisor_once_result() { return _once_result; }

[[noreturn]] void nlr_jump_fail(ov_obj_t val) { reset_into_safe_mode(SAFE_MODE_NLR_JUMP_FAIL); }

// ---- interpreter instances ------------------------------------------------------

// The setting's size when it is a positive integer (outside safe mode),
// else the default; the default again when the outer heap cannot give the
// setting's size; safe mode when it cannot give even that.
static uint8_t *_allocate_memory(safe_mode_t safe_mode, const char *key, size_t default_size, size_t *size) {
    *size = default_size;
    int32_t setting;
    if (safe_mode == SAFE_MODE_NONE && settings_get_int(key, &setting) == SETTINGS_OK && setting > 0) {
        *size = (size_t)setting;
    }
    uint8_t *p = (uint8_t *)port_malloc(*size, false);
    if (p == nullptr && *size != default_size) {
        *size = default_size;
        p = (uint8_t *)port_malloc(*size, false);
    }
    if (p == nullptr) {
        printk("start_vm: no memory for %u bytes (%s)\n", (unsigned)default_size, key);
        reset_into_safe_mode(SAFE_MODE_NO_HEAP);
    }
    return p;
}

// Machine stack kept free below the depth limit: the check runs once per
// call, so this must hold one whole call level (VM frame, call helpers, a
// closure's argument copy, a collection) plus the raise that follows a
// failed check.  Unoptimised builds have far larger frames.
#ifdef NDEBUG
constexpr size_t STACK_CHECK_MARGIN = 2048;
#else
constexpr size_t STACK_CHECK_MARGIN = 4096;
#endif

// Sizes asked for by a host entry (tarnwick run); 0 keeps the setting or default.
static size_t _heap_size_request = 0;
static size_t _pystack_size_request = 0;

void start_vm_set_sizes(size_t heap_bytes, size_t pystack_bytes) {
    _heap_size_request = heap_bytes;
    _pystack_size_request = pystack_bytes;
}

// Changes the current directory; false (nothing raised) when that fails.
static bool chdir_quietly(const char *path) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        common_hal_os_chdir(path);
        nlr_pop();
        return true;
    }
    return false;
}

void start_vm(safe_mode_t safe_mode) {
    supervisor_workflow_reset();
    ov_stack_ctrl_init();
    char *stack_start;
    size_t stack_size;
    port_stack_info(&stack_start, &stack_size);
    ov_stack_set_top(stack_start + stack_size);
    ov_stack_set_limit(stack_size - STACK_CHECK_MARGIN);

    filesystem_flush();
    readline_init0();

    size_t pystack_size, heap_size;
    size_t pystack_default = _pystack_size_request != 0 ? _pystack_size_request : 2048;
    size_t heap_default = _heap_size_request != 0 ? _heap_size_request : 8192;
    _pystack = _allocate_memory(safe_mode, "TARNDISK_PYSTACK_SIZE", pystack_default, &pystack_size);
    ov_pystack_init(_pystack, _pystack + pystack_size);
    _heap = _allocate_memory(safe_mode, "TARNDISK_HEAP_START_SIZE", heap_default, &heap_size);
    gc_init(_heap, _heap + heap_size);

    ov_init();

    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        ov_obj_t path[] = {ov_obj_new_qstr(OV_QSTR_), ov_obj_new_qstr(OV_QSTR__slash_),
                           ov_obj_new_qstr(OV_QSTR__slash_lib)};
        ov_state_ctx.roots.ov_sys_path = ov_obj_new_list(OV_ARRAY_SIZE(path), path);
        ov_state_ctx.roots.ov_sys_argv = ov_obj_new_list(0, nullptr);
        nlr_pop();
    } else {
        printk("start_vm: sys.path and sys.argv not made\n");
    }
    if (!chdir_quietly("/")) {
        printk("start_vm: cannot change to \"/\"\n");
    }
    unsigned key = port_irq_lock();
    _vm_is_running = 1;
    port_irq_unlock(key);
    printk("start_vm: heap %u bytes, pystack %u bytes\n", (unsigned)heap_size, (unsigned)pystack_size);
}

// Keep the printed form of the run's uncaught exception on the outer heap.
static void save_traceback(ov_obj_t exception) {
    struct counter {
        size_t n;
    } count = {0};
    ov_print_t counting = {&count, [](void *d, const char *, size_t len) { ((counter *)d)->n += len; }};
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        ov_obj_print_exception(&counting, exception);
        nlr_pop();
    } else {
        return;
    }
    char *text = (char *)port_malloc(count.n + 1, false);
    if (text == nullptr) {
        return;
    }
    struct fixed {
        char *buf;
        size_t len;
        size_t cap;
    } out = {text, 0, count.n};
    ov_print_t into = {&out, [](void *d, const char *s, size_t len) {
                           auto *f = (fixed *)d;
                           size_t n = len < f->cap - f->len ? len : f->cap - f->len;
                           memcpy(f->buf + f->len, s, n);
                           f->len += n;
                       }};
    if (nlr_push(&nlr) == 0) {
        ov_obj_print_exception(&into, exception);
        nlr_pop();
    }
    text[out.len] = '\0';
    prev_traceback_string = text;
}

// Kept apart so nothing the caller changes is live across the jump buffer.
static void umount_ignoring_errors(ov_obj_t vfs_obj) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        ov_vfs_umount(vfs_obj);
        nlr_pop();
    }
}

// Unmounts every mount whose record lives on the interpreter heap (made
// from Python during the run).  A record the unmount leaves behind (its
// filesystem's umount raised) is unlinked anyway: the heap is about to go.
static void unmount_heap_mounts() {
    for (;;) {
        ov_vfs_mount_t *m = ov_state_ctx.roots.vfs.mount_table;
        while (m != nullptr && !gc_ptr_on_heap(m)) {
            m = m->next;
        }
        if (m == nullptr) {
            break;
        }
        umount_ignoring_errors(m->obj);
        for (ov_vfs_mount_t **link = &ov_state_ctx.roots.vfs.mount_table; *link != nullptr; link = &(*link)->next) {
            if (*link == m) {
                *link = m->next;
                break;
            }
        }
    }
    ov_vfs_mount_t *last = ov_state_ctx.roots.vfs.mount_table;
    while (last != nullptr && last->next != nullptr) {
        last = last->next;
    }
    ov_state_ctx.roots.vfs.cur = last;
}

// The sentinel OV_MARKER_OBJECT leaves the saved traceback untouched.
void cleanup_after_vm(ov_obj_t exception) {
    // While the run's objects and names are all still there: files left open on a block device
    // written in Python are closed through its writeblocks, which the final sweep could not call.
    gc_finalise_deferred_all();
    reset_port_early();
    if (exception != OV_MARKER_OBJECT) {
        port_free(prev_traceback_string);
        prev_traceback_string = nullptr;
        if (exception != OV_NO_OBJECT && exception != ov_state_ctx.roots.ov_reload_exception) {
            save_traceback(exception);
        }
    }
    reset_displays();
    bleio_user_reset();
    reset_port();
    reset_board();
    filesystem_flush();
    // Masked: a reload request from another thread either sees the instance
    // alive or not at all.
    unsigned key = port_irq_lock();
    _vm_is_running = 0;
    port_irq_unlock(key);
    unmount_heap_mounts();
    background_callback_reset();
    qstr_reset();
    gc_deinit();
    port_free(_heap);
    _heap = nullptr;
    port_free(_pystack);
    _pystack = nullptr;
    ov_state_ctx.thread.pystack_start = ov_state_ctx.thread.pystack_end = ov_state_ctx.thread.pystack_cur = nullptr;
    reset_all_pins();
    supervisor_workflow_reset();
}

// ---- running files ----------------------------------------------------------------

bool maybe_run_list(const char *const *filenames, size_t n) {
    _exec_result.return_code = 0;
    _exec_result.exception = OV_NO_OBJECT;
    _exec_result.exception_line = 0;
    const char *found = nullptr;
    for (size_t i = 0; i < n && found == nullptr; ++i) {
        if (ov_vfs_import_stat(filenames[i]) == OV_VFS_IMPORT_STAT_FILE) {
            found = filenames[i];
        }
    }
    if (found == nullptr) {
        _current_executing_filename = nullptr;
        return false;
    }
    _current_executing_filename = found;
    serial_write(line_clear);
    // Through the raw output, so that boot.py's capture holds the name too.
    ov_hal_stdout_tx_str(found);
    serial_write_compressed(" output:\r\n");
    supervisor_status_bar_update();
    pyexec_file(found, &_exec_result);
    _current_executing_filename = nullptr;
    supervisor_status_bar_update();
    return true;
}

void supervisor_execution_status() {
    if (_current_executing_filename != nullptr) {
        serial_write(_current_executing_filename);
    } else {
        serial_write_compressed("Done");
    }
}

// Whether /boot_out.txt already holds exactly the captured text.
static bool boot_out_unchanged(fs_user_mount_t *fs, size_t len) {
    FIL file;
    if (f_open(&fs->fatfs, &file, "/boot_out.txt", FA_READ) != FR_OK) {
        return false;
    }
    UINT got = 0;
    FRESULT res = f_read(&file, boot_out_file_buf, (UINT)(len + 1), &got);
    f_close(&file);
    return res == FR_OK && got == len && memcmp(boot_out_file_buf, boot_output_buf, len) == 0;
}

// Rewrites /boot_out.txt with the captured text; write errors are ignored
// (the drive may be full or read-only: boot goes on).
static bool write_boot_out(fs_user_mount_t *fs, size_t len) {
    FIL file;
    if (f_open(&fs->fatfs, &file, "/boot_out.txt", FA_CREATE_ALWAYS | FA_WRITE) != FR_OK) {
        return false;
    }
    UINT written = 0;
    FRESULT res = f_write(&file, boot_output_buf, (UINT)len, &written);
    bool closed = f_close(&file) == FR_OK;
    filesystem_flush();
    return res == FR_OK && written == len && closed;
}

void run_boot_py(safe_mode_t safe_mode) {
    if (safe_mode == SAFE_MODE_NO_HEAP) {
        return;
    }
    bool ok_to_run =
        filesystem_present() && safe_mode == SAFE_MODE_NONE && ov_state_ctx.roots.vfs.mount_table != nullptr;
    start_vm(safe_mode);
    usb_set_defaults();
    fs_user_mount_t *fs = ok_to_run ? filesystem_tarndisk() : nullptr;
    if (fs != nullptr) {
        supervisor_status_bar_suspend();
        boot_output_len = 0;
        boot_output = boot_output_buf;
        filesystem_set_ignore_write_protection(fs, true);
        ov_printf(&ov_plat_print, "%s\nBoard ID:%s\n", ov_tarnwick_identification(), TARNWICK_BOARD_ID);
        uint8_t uid[8] = {0};
        port_get_device_uid(uid, sizeof uid);
        serial_write_compressed("UID:");
        for (uint8_t b : uid) {
            ov_printf(&ov_plat_print, "%02X", b);
        }
        ov_printf(&ov_plat_print, "\n");
        port_boot_info();
        maybe_run_list(boot_list, OV_ARRAY_SIZE(boot_list));
        boot_output = nullptr;
        supervisor_status_bar_resume();

        size_t len = boot_output_len;
        if (boot_out_unchanged(fs, len)) {
            printk("boot: boot_out.txt unchanged (%u bytes)\n", (unsigned)len);
        } else {
            // Give a computer that just mounted the drive time to settle
            // before the file changes under it.
            ov_hal_delay_ms(1000);
            bool ok = write_boot_out(fs, len);
            printk("boot: boot_out.txt %s (%u bytes)\n", ok ? "written" : "not written", (unsigned)len);
        }
        filesystem_set_ignore_write_protection(fs, false);
    }
    cleanup_after_vm(_exec_result.exception);
    _exec_result.exception = OV_NO_OBJECT;
}

static void led_off(bool *led_active) {
    if (*led_active) {
        new_status_color(0);
        status_led_deinit();
        *led_active = false;
    }
}

// Runs the next-code file, from its working directory when it names one.
// False when nothing ran (the caller falls back to the program list, from
// the root directory again).
static bool run_next_code_file(const supervisor_next_code_info_t *info) {
    const char *dir = info->working_directory;
    if (dir != nullptr && !chdir_quietly(dir)) {
        serial_write(dir);
        serial_write_compressed(" not found.\r\n");
        chdir_quietly("/");
        return false;
    }
    const char *one[] = {info->filename};
    if (maybe_run_list(one, 1)) {
        return true;
    }
    serial_write(info->filename);
    serial_write_compressed(" not found.\r\n");
    return false;
}

// The host's exit status for a run-once result code.
static int once_status(int rc) {
    if (rc == 0) {
        return 0;
    }
    if ((rc & PYEXEC_FORCED_EXIT) && !(rc & PYEXEC_RELOAD)) {
        return rc & 0xFF;
    }
    return 1;
}

// What one pass of the run cycle has decided so far; each step below reads
// and updates it, in the order run_code_py calls them.
struct run_outcome_t {
    bool skip_repl;            // run again without entering the REPL
    bool skip_wait;            // go on at once, without the wait loop
    bool led_active;           // the status LED is lit and held
    uint8_t stickiness;        // next-code option bits that keep the record after this run
    uint8_t next_code_options; // the record's options when the run began
    bool failed;               // the program ended with an uncaught exception
};

// Chooses the program and runs it: the next-code file when the record
// names one, else the first of the program list, else the first of the
// double-extension list (with a warning after it).  False when none exists.
static bool run_chosen_program(uint8_t *next_code_options) {
    bool found_main = false;
    if (next_code_configuration != nullptr) {
        next_code_configuration->options &= ~SUPERVISOR_NEXT_CODE_OPT_NEWLY_SET;
        *next_code_options = next_code_configuration->options;
        if (next_code_configuration->filename[0] != '\0') {
            found_main = run_next_code_file(next_code_configuration);
        }
    }
    if (found_main) {
        return true;
    }
    if (maybe_run_list(program_list, OV_ARRAY_SIZE(program_list))) {
        return true;
    }
    if (maybe_run_list(double_extension_list, OV_ARRAY_SIZE(double_extension_list))) {
        serial_write_compressed("WARNING: Your code filename has two extensions\r\n");
        return true;
    }
    return false;
}

// One program run in a fresh interpreter, torn down again before return.
// The closing line goes out before the clean-up so that every console
// still gets it.
static bool run_program(safe_mode_t safe_mode, run_outcome_t *outcome) {
    start_vm(safe_mode);
    usb_setup_with_vm();
    bool found_main = run_chosen_program(&outcome->next_code_options);
    if ((_exec_result.return_code & PYEXEC_RELOAD) && _run_reason == RUN_REASON_AUTO_RELOAD) {
        serial_write_compressed("\r\nCode stopped by auto-reload. Reloading soon.\r\n");
    } else {
        serial_write_compressed("\r\nCode done running.\r\n");
    }
    _vm_is_running = 0;
    cleanup_after_vm(_exec_result.exception);
    _exec_result.exception = OV_NO_OBJECT;
    return found_main;
}

// From the run's result code: which sticky bits apply, and whether the
// next run starts at once.  A reload asked for from Python restarts at
// once; an auto-reload goes through the wait, which lets file writes settle.
static void decide_next_run(int rc, run_outcome_t *outcome) {
    bool again;
    if (rc & PYEXEC_RELOAD) {
        outcome->stickiness |= SUPERVISOR_NEXT_CODE_OPT_STICKY_ON_RELOAD;
        again = _run_reason != RUN_REASON_AUTO_RELOAD;
    } else if (rc == 0) {
        outcome->stickiness |= SUPERVISOR_NEXT_CODE_OPT_STICKY_ON_SUCCESS;
        again = outcome->next_code_options & SUPERVISOR_NEXT_CODE_OPT_RELOAD_ON_SUCCESS;
    } else {
        outcome->stickiness |= SUPERVISOR_NEXT_CODE_OPT_STICKY_ON_ERROR;
        again = outcome->next_code_options & SUPERVISOR_NEXT_CODE_OPT_RELOAD_ON_ERROR;
        // An error, not the user's CTRL-C or SystemExit: the LED says so.
        outcome->failed = (rc & PYEXEC_FORCED_EXIT) == 0 && rc != PYEXEC_KEYBOARD_INTERRUPT;
    }
    // SystemExit goes straight to the REPL.
    if (rc & PYEXEC_FORCED_EXIT) {
        outcome->skip_wait = true;
    } else {
        outcome->skip_wait = outcome->skip_repl = again;
    }
}

// The block that tells the user what the board does now; printed again
// after the console reconnects.
static void print_press_any_key(safe_mode_t safe_mode) {
    serial_write(line_clear);
    if (autoreload_is_enabled()) {
        serial_write_compressed(
            "Auto-reload is on. Simply save files over USB to run them or enter REPL to disable.\r\n");
    } else {
        serial_write_compressed("Auto-reload is off.\r\n");
    }
    if (safe_mode != SAFE_MODE_NONE) {
        serial_write_compressed("Running in safe mode! Not running saved code.\r\n");
    }
    print_safe_mode_message(safe_mode);
    serial_write("\r\n");
    serial_write_compressed("Press any key to enter the REPL. Use CTRL-D to reload.\r\n");
}

// The status LED's blink pattern after a run: blink_count blinks of
// 400 ms (lit for the first 100), then 5 s dark, repeated.
struct led_pattern_t {
    uint32_t color;
    uint32_t blink_count;
    uint32_t pattern_start; // tick of the current repetition's first blink
};

// Sets the LED for the current moment of the pattern and returns the
// milliseconds until it next changes; *sleep is false when the pattern has
// just started over and the loop goes round again at once.

static uint32_t led_pattern_step(led_pattern_t *pattern, bool *led_active, bool *sleep) {
    const uint32_t single_blink_time = 400;
    const uint32_t blink_time = single_blink_time * pattern->blink_count;
    const uint32_t total_time = blink_time + 5000;
    uint32_t now = supervisor_ticks_ms32();
    uint32_t tick_diff = now - pattern->pattern_start;
    *sleep = true;
    if (tick_diff < blink_time) {
        uint32_t blink_diff = tick_diff % single_blink_time;
        if (blink_diff < 100) {
            if (!*led_active) {
                status_led_init();
                new_status_color(pattern->color);
                *led_active = true;
            }
            return 100 - blink_diff;
        }
        led_off(led_active);
        return single_blink_time - blink_diff;
    }
    if (tick_diff > total_time) {
        pattern->pattern_start = now;
        *sleep = false;
        return 0;
    }
    led_off(led_active);
    return pattern->pattern_start + total_time - now;
}

// Waits after a run with the LED pattern until an auto-reload is ready or
// a key arrives: CTRL-D runs the program again, any other key (consumed)
// enters the REPL.
static void wait_with_led_pattern(safe_mode_t safe_mode, run_outcome_t *outcome) {
    led_pattern_t pattern = {0x003000, 1, 0};
    if (safe_mode != SAFE_MODE_NONE) {
        pattern.color = 0x303000;
        pattern.blink_count = 3;
    } else if (outcome->failed) {
        pattern.color = 0x300000;
        pattern.blink_count = 2;
    }
    pattern.pattern_start = supervisor_ticks_ms32();
    outcome->led_active = false;
    if (outcome->skip_wait) {
        return;
    }
    bool printed_press_any_key = false;
    uint32_t time_to_epaper_refresh = 1;
    for (;;) {
        background_callback_run_all();
        if (autoreload_ready()) {
            outcome->stickiness |= SUPERVISOR_NEXT_CODE_OPT_STICKY_ON_RELOAD;
            autoreload_reset();
            outcome->skip_repl = true;
            return;
        }
        if (serial_connected() && serial_bytes_available() && !autoreload_pending()) {
            char c = serial_read();
            if (c == 0x04) {
                supervisor_set_run_reason(RUN_REASON_REPL_RELOAD);
                outcome->skip_repl = true;
            } else {
                outcome->skip_repl = false;
            }
            return;
        }
        if (!printed_press_any_key && serial_connected() && !autoreload_pending()) {
            print_press_any_key(safe_mode);
            printed_press_any_key = true;
        }
        printed_press_any_key = printed_press_any_key && serial_connected();
        if (time_to_epaper_refresh != 0 && !autoreload_pending()) {
            time_to_epaper_refresh = maybe_refresh_epaperdisplay();
        }
        bool sleep;
        uint32_t time_to_next_change = led_pattern_step(&pattern, &outcome->led_active, &sleep);
        if (!sleep) {
            continue;
        }
        if (time_to_epaper_refresh != 0 && time_to_epaper_refresh < time_to_next_change) {
            time_to_next_change = time_to_epaper_refresh;
        }
        // A pending reload must not wait for the end of the dark pause.
        uint32_t reload_in = autoreload_ms_until_ready();
        if (reload_in < time_to_next_change) {
            time_to_next_change = reload_in != 0 ? reload_in : 1;
        }
        if (time_to_next_change != 0) {
            port_interrupt_after_ticks(time_to_next_change);
            port_idle_until_interrupt();
        }
    }
}

// The end of a pass: a next-code record none of whose bits is in the
// situation lasted its one run; the LED goes dark.
static void finish_run_cycle(run_outcome_t *outcome) {
    bleio_reset();
    if (next_code_configuration != nullptr && !(next_code_configuration->options & outcome->stickiness)) {
        supervisor_next_code_clear();
    }
    led_off(&outcome->led_active);
}

bool run_code_py(safe_mode_t safe_mode) {
    run_outcome_t outcome = {false, false, false, SUPERVISOR_NEXT_CODE_OPT_NEWLY_SET, 0, false};
    if (safe_mode == SAFE_MODE_NONE) {
        filesystem_flush();
    }
    // In safe mode, or with an auto-reload pending, nothing runs.
    if (safe_mode == SAFE_MODE_NONE && !autoreload_pending()) {
        bool found_main = run_program(safe_mode, &outcome);
        int rc = _exec_result.return_code;
        decide_next_run(rc, &outcome);
        if (_run_once) {
            _once_result.ran = found_main;
            _once_result.status = found_main ? once_status(rc) : 1;
        }
    }
    if (_run_once) {
        _once_result.safe_mode = safe_mode;
        outcome.skip_wait = true;
    }
    wait_with_led_pattern(safe_mode, &outcome);
    finish_run_cycle(&outcome);
    return outcome.skip_repl;
}

int tarnwick_main() {
    set_safe_mode(port_init());
    reset_all_pins();
    port_heap_init();
    init_rxtx_leds();
    serial_early_init();
    ov_hal_stdout_tx_str(line_clear);
    stack_init();
    supervisor_status_bar_init();
    printk("startup: port, pins, outer heap, console\n");

    if (!filesystem_init(get_safe_mode() == SAFE_MODE_NONE, false)) {
        set_safe_mode(SAFE_MODE_NO_TARNDISK);
    }
    if (get_safe_mode() == SAFE_MODE_NONE) {
        set_safe_mode(wait_for_safe_mode_reset());
    }
    printk("startup: safe mode %d\n", (int)get_safe_mode());

    supervisor_bluetooth_init();
    reset_port();
    reset_board();
    board_init();
    common_hal_displayio_auto_primary_display();
    ov_hal_stdout_tx_str(line_clear);

    supervisor_set_run_reason(RUN_REASON_STARTUP);
    if (get_safe_mode() == SAFE_MODE_NONE) {
        autoreload_enable();
    }
    filesystem_set_internal_concurrent_write_protection(true);
    filesystem_set_internal_writable_by_usb(true);

    printk("startup: boot run\n");
    run_boot_py(get_safe_mode());

    supervisor_workflow_start();
    supervisor_status_bar_request_update(true);
    printk("startup: main loop\n");

    int exit_code = PYEXEC_FORCED_EXIT;
    bool skip_repl = true;
    bool simulate_reset = true;
    for (;;) {
        if (exit_code & (PYEXEC_FORCED_EXIT | PYEXEC_RELOAD)) {
            if (!simulate_reset) {
                serial_write_compressed("soft reboot\r\n");
            }
            if (pyexec_mode_kind == PYEXEC_MODE_RAW_REPL) {
                skip_repl = false;
            } else {
                skip_repl = run_code_py(get_safe_mode());
                if (_run_once) {
                    printk("startup: run once: exit status %d\n", _once_result.status);
                    ov_deinit();
                    return _once_result.status;
                }
            }
            simulate_reset = false;
        } else if (exit_code != 0) {
            break;
        }
        // Without a heap there can be no prompt: a key press waits again
        // (and tells why) instead of stopping the board for good.
        if (skip_repl || get_safe_mode() == SAFE_MODE_NO_HEAP) {
            continue;
        }
        filesystem_flush();
        start_vm(get_safe_mode());
        usb_setup_with_vm();
        autoreload_suspend(AUTORELOAD_SUSPEND_REPL);
        if (get_safe_mode() == SAFE_MODE_NONE) {
            maybe_run_list(repl_list, OV_ARRAY_SIZE(repl_list));
        }
        status_led_init();
        new_status_color(0x303030);
        status_led_deinit();
        if (pyexec_mode_kind == PYEXEC_MODE_RAW_REPL) {
            supervisor_status_bar_suspend();
            exit_code = pyexec_raw_repl();
            supervisor_status_bar_resume();
        } else {
            _current_executing_filename = "REPL";
            supervisor_status_bar_update();
            exit_code = pyexec_friendly_repl();
            _current_executing_filename = nullptr;
            supervisor_status_bar_update();
        }
        cleanup_after_vm(OV_MARKER_OBJECT);
        bleio_reset();
        status_led_init();
        new_status_color(0);
        status_led_deinit();
        autoreload_resume(AUTORELOAD_SUSPEND_REPL);
        supervisor_set_run_reason(RUN_REASON_REPL_RELOAD);
        skip_repl = false;
    }
    ov_deinit();
    return 0;
}

// The application entry the operating system calls.
int main() { return tarnwick_main(); }
