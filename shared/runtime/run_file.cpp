// `tarnwick run FILE.py`: one interpreter instance without the supervisor's
// cycle.  The port comes up as at boot, start_vm makes the heap and frame
// stack (sizes from the command line), the program is compiled from the
// host file's text and run as __main__, an uncaught exception is printed
// as the system prints it, and cleanup_after_vm tears everything down.
//
// Invariant: the exit status is 0 after a normal end, the low byte of the
// SystemExit code when the program raised SystemExit, and 1 for anything
// else uncaught (including a program that does not compile); the host file's text lives
// in libc memory that outlives the lexer and is freed on every path.
#include "shared/runtime/run_file.h"

#include "shared/runtime/pyexec.h"

#include <cstdio>
#include <cstdlib>

#include "py/compile.h"
#include "py/lexer.h"
#include "py/nlr.h"
#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/parse.h"
#include "py/print.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "py/state.h"
#include "supervisor/port.h"
#include "supervisor/shared/serial.h"
#include "supervisor/supervisor.h"

// The whole file in a fresh malloc block (NULL and a message on failure).
static char *read_host_file(const char *path, size_t *len) {
    FILE *f = fopen(path, "rb");
    if (f == nullptr) {
        fprintf(stderr, "tarnwick: cannot open '%s'\n", path);
        return nullptr;
    }
    size_t cap = 4096, n = 0;
    char *buf = (char *)malloc(cap);
    while (buf != nullptr) {
        n += fread(buf + n, 1, cap - n, f);
        if (n < cap) {
            break;
        }
        char *bigger = (char *)realloc(buf, cap * 2);
        if (bigger == nullptr) {
            free(buf);
            buf = nullptr;
            break;
        }
        buf = bigger;
        cap *= 2;
    }
    bool failed = buf == nullptr || ferror(f);
    fclose(f);
    if (failed) {
        free(buf);
        fprintf(stderr, "tarnwick: cannot read '%s'\n", path);
        return nullptr;
    }
    *len = n;
    return buf;
}

int tarnwick_run_file(const char *path, size_t heap_bytes, size_t pystack_bytes) {
    size_t src_len = 0;
    char *src = read_host_file(path, &src_len);
    if (src == nullptr) {
        return 1;
    }

    port_init();
    port_heap_init();
    serial_early_init();

    start_vm_set_sizes(heap_bytes, pystack_bytes);
    start_vm(SAFE_MODE_NONE);

    ov_obj_t globals = ov_obj_new_dict(1);
    ov_state_ctx.vm.dict_main = globals;
    ov_state_ctx.thread.dict_globals = ov_obj_to_ptr<ov_obj_dict_t>(globals);
    ov_state_ctx.thread.dict_locals = ov_obj_to_ptr<ov_obj_dict_t>(globals);
    ov_obj_dict_store(globals, ov_obj_new_qstr(OV_QSTR___name__), ov_obj_new_qstr(OV_QSTR___main__));

    int status = 0;
    ov_obj_t uncaught = OV_NO_OBJECT;
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        qstr source_name = qstr_from_str(path);
        ov_lexer_t *lex = ov_lexer_new_from_str_len(source_name, src, src_len, 0);
        ov_parse_tree_t tree = ov_parse(lex, OV_PARSE_FILE_INPUT);  // frees the lexer
        ov_obj_t module_fun = ov_compile(&tree, source_name, false);
        ov_call_function_0(module_fun);
        nlr_pop();
    } else {
        uncaught = nlr.ret_val;
        if (ov_obj_exception_match(uncaught, ov_obj_from_ptr(&ov_type_SystemExit))) {
            status = pyexec_system_exit_status(uncaught);
            uncaught = OV_NO_OBJECT;  // not an error: no traceback kept
        } else {
            ov_obj_print_exception(&ov_plat_print, uncaught);
            status = 1;
        }
    }
    free(src);
    cleanup_after_vm(uncaught);
    return status;
}
