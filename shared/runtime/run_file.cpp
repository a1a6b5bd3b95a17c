// `tarnwick run FILE.py`: one interpreter instance without the supervisor's
// cycle.  The port comes up as at boot, the host's filesystem object is the
// only mount ("/", also the current folder), start_vm makes the heap and
// frame stack (sizes from the command line), the program is compiled from
// the text the host read and run as __main__ with sys.argv and __file__ set, an
// uncaught exception is printed to the error channel as the system prints
// it, and cleanup_after_vm tears everything down.  Which console ends are
// byte streams (pipes, files) decides line ends, echo and the interrupt
// character: a terminal gets the board's console, a stream its bytes as sent.
//
// Invariant: the exit status is 0 after a normal end, the low byte of the
// SystemExit code when the program raised SystemExit, and 1 for anything
// else uncaught (including a program that does not compile).  Nothing here
// reaches the host: the text and the folder come in the request.
#include "shared/runtime/run_file.h"

#include "shared/runtime/pyexec.h"

#include <cstring>

#include "extmod/vfs.h"
#include "ports/zephyr-tw/supervisor/port_heap.h"
#include "py/compile.h"
#include "py/lexer.h"
#include "py/nlr.h"
#include "py/objdict.h"
#include "py/objmodule.h"
#include "py/objexcept.h"
#include "py/objlist.h"
#include "py/objstr.h"
#include "py/ovhal.h"
#include "py/parse.h"
#include "py/print.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "py/state.h"
#include "supervisor/port.h"
#include "supervisor/shared/serial.h"
#include "supervisor/supervisor.h"

// The board's sizes, as start_vm takes them without a request.
constexpr size_t DEFAULT_HEAP = 8192;
constexpr size_t DEFAULT_PYSTACK = 2048;

size_t tarnwick_run_ram_needed(size_t heap_bytes, size_t pystack_bytes) {
    // start_vm takes the frame stack first, then the heap.
    const size_t requests[] = {pystack_bytes != 0 ? pystack_bytes : DEFAULT_PYSTACK,
                               heap_bytes != 0 ? heap_bytes : DEFAULT_HEAP};
    return port_heap_region_size_for(requests, 2);
}

// SystemExit's value when it is not a status (None, an int or a bool) is
// printed, as by str, and the status is 1.
static int exit_status(ov_obj_t exc) {
    ov_obj_t value = ov_obj_exception_get_value(exc);
    bool is_status = value == OV_NO_OBJECT || value == ov_const_none || ov_obj_is_small_int(value) ||
                     value == ov_const_false || value == ov_const_true || ov_obj_is_type(value, &ov_type_int);
    if (is_status) {
        return pyexec_system_exit_status(exc);
    }
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        ov_obj_print_helper(&ov_sys_stderr_print, value, PRINT_STR);
        ov_print_str(&ov_sys_stderr_print, "\n");
        nlr_pop();
    }
    return 1; // a value whose str raised is still a failure
}

// The one mount of a run: static, so it outlives the interpreter state as
// the board's root drive does.
static ov_vfs_mount_t root_mount;

int tarnwick_run_file(const tarnwick_run_t *run) {
    serial_set_streams({run->input_is_stream, run->output_is_stream, run->error_is_stream});
    port_init();
    port_heap_init();
    serial_early_init();

    if (run->root_fs != OV_NO_OBJECT) {
        root_mount = {"/", 1, run->root_fs, nullptr};
        ov_state_ctx.roots.vfs.mount_table = &root_mount;
        ov_state_ctx.roots.vfs.cur = &root_mount;
    }
    start_vm_set_sizes(run->heap_bytes, run->pystack_bytes);
    start_vm(SAFE_MODE_NONE);

    int status = 0;
    ov_obj_t uncaught = OV_NO_OBJECT;
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        for (int i = 0; i < run->argc; ++i) {
            const char *a = run->argv[i];
            ov_obj_list_append(ov_state_ctx.roots.ov_sys_argv, ov_obj_new_str(a, strlen(a)));
        }
        ov_obj_t globals = ov_obj_new_dict(2);
        ov_state_ctx.roots.dict_main = globals;
        ov_state_ctx.roots.dict_globals = ov_obj_to_ptr<ov_obj_dict_t>(globals);
        ov_state_ctx.roots.dict_locals = ov_obj_to_ptr<ov_obj_dict_t>(globals);
        ov_obj_dict_store(globals, ov_obj_new_qstr(OV_QSTR___name__), ov_obj_new_qstr(OV_QSTR___main__));
        qstr source_name = qstr_from_str(run->path);
        ov_obj_dict_store(globals, ov_obj_new_qstr(OV_QSTR___file__), ov_obj_new_qstr(source_name));
        ov_module_get_builtin(OV_QSTR___main__, false); // registers it in sys.modules
        ov_lexer_t *lex = ov_lexer_new_from_str_len(source_name, run->source, run->source_len, 0);
        ov_parse_tree_t tree = ov_parse(lex, OV_PARSE_FILE_INPUT); // frees the lexer
        ov_obj_t module_fun = ov_compile(&tree, source_name, false);
        // A person at a terminal stops the program with CTRL-C, as on the
        // board; in a byte stream 0x03 is just data.
        if (!run->input_is_stream) {
            ov_hal_set_interrupt_char(3);
        }
        ov_call_function_0(module_fun);
        ov_hal_set_interrupt_char(-1);
        nlr_pop();
    } else {
        ov_hal_set_interrupt_char(-1);
        uncaught = nlr.ret_val;
        if (ov_obj_exception_match(uncaught, ov_obj_from_ptr(&ov_type_SystemExit))) {
            status = exit_status(uncaught);
            uncaught = OV_NO_OBJECT; // not an error: no traceback kept
        } else {
            ov_obj_print_exception(&ov_sys_stderr_print, uncaught);
            status = 1;
        }
    }
    cleanup_after_vm(uncaught);
    return status;
}
