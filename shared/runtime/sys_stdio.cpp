// The standard streams sys.stdin, sys.stdout and sys.stderr over the
// console, and the printer over sys.stdout.
//
// Invariant: only descriptor 0 reads and only 1 and 2 write (EPERM
// otherwise); reads take exactly the bytes asked for, fewer only at the end
// of the input, each CR delivered as LF when a terminal types them (a byte
// stream comes as it is); writes go out cooked and report their full size,
// descriptor 2 to the console's error channel.
#include "shared/runtime/sys_stdio.h"

#include <cerrno>

#include "py/map.h"
#include "py/ovhal.h"
#include "py/print.h"
#include "py/qstr.h"
#include "py/stream.h"

static int stdio_fd(ov_obj_t self) { return ov_obj_to_ptr<const sys_stdio_obj_t>(self)->fd; }

static ov_uint_t stdio_read(ov_obj_t self, void *buf, ov_uint_t size, int *errcode) {
    if (stdio_fd(self) != 0) {
        *errcode = EPERM;
        return OV_STREAM_FAILED;
    }
    uint8_t *out = (uint8_t *)buf;
    bool keys = ov_hal_stdin_is_terminal();
    for (ov_uint_t i = 0; i < size; ++i) {
        int c = ov_hal_stdin_rx_chr_or_eof(); // may raise KeyboardInterrupt; nothing here needs undoing
        if (c < 0) {
            return i;
        }
        out[i] = keys && c == '\r' ? '\n' : (uint8_t)c;
    }
    return size;
}

static ov_uint_t stdio_write(ov_obj_t self, const void *buf, ov_uint_t size, int *errcode) {
    int fd = stdio_fd(self);
    if (fd != 1 && fd != 2) {
        *errcode = EPERM;
        return OV_STREAM_FAILED;
    }
    if (fd == 2) {
        ov_hal_stderr_tx_strn_cooked((const char *)buf, size);
    } else {
        ov_hal_stdout_tx_strn_cooked((const char *)buf, size);
    }
    return size;
}

static ov_uint_t stdio_ioctl(ov_obj_t, ov_uint_t request, uintptr_t arg, int *errcode) {
    switch (request) {
        case OV_IOCTL_POLL: return ov_hal_stdio_poll(arg);
        case OV_IOCTL_CLOSE: return 0; // the console is never closed
        default: *errcode = EINVAL; return OV_STREAM_FAILED;
    }
}

static void stdio_print(const ov_print_t *print, ov_obj_t self, ov_print_kind_t) {
    ov_printf(print, "<io.%q %d>", (qstr)ov_obj_get_type(self)->name, stdio_fd(self));
}

static const ov_stream_p_t stdio_stream_p = {0, stdio_read, stdio_write, stdio_ioctl, 1, 0, 0, 0};

static const ov_rom_map_elem_t stdio_locals_table[] = {
    {OV_ROM_QSTR(OV_QSTR_read), OV_ROM_PTR(&ov_stream_read_obj)},
    {OV_ROM_QSTR(OV_QSTR_readinto), OV_ROM_PTR(&ov_stream_readinto_obj)},
    {OV_ROM_QSTR(OV_QSTR_readline), OV_ROM_PTR(&ov_stream_unbuffered_readline_obj)},
    {OV_ROM_QSTR(OV_QSTR_readlines), OV_ROM_PTR(&ov_stream_unbuffered_readlines_obj)},
    {OV_ROM_QSTR(OV_QSTR_write), OV_ROM_PTR(&ov_stream_write_obj)},
    {OV_ROM_QSTR(OV_QSTR_close), OV_ROM_PTR(&ov_stream___enter___obj)},
    {OV_ROM_QSTR(OV_QSTR___enter__), OV_ROM_PTR(&ov_stream___enter___obj)},
    {OV_ROM_QSTR(OV_QSTR___exit__), OV_ROM_PTR(&ov_stream___exit___obj)},
};
static OV_DEFINE_CONST_DICT(stdio_locals_dict, stdio_locals_table);

OV_DEFINE_CONST_OBJ_TYPE(ov_type_sys_stdio, OV_QSTR_TextIOWrapper, OV_TYPEBIT_ITER_LINES, print, stdio_print, protocol,
                         &stdio_stream_p, locals_dict, (ov_obj_dict_t *)&stdio_locals_dict);

const sys_stdio_obj_t ov_sys_stdin_obj = {{&ov_type_sys_stdio}, 0};
const sys_stdio_obj_t ov_sys_stdout_obj = {{&ov_type_sys_stdio}, 1};
const sys_stdio_obj_t ov_sys_stderr_obj = {{&ov_type_sys_stdio}, 2};

// The console is the stream: writing to it cannot fail.
static void sys_stdout_print_strn(void *, const char *str, size_t len) {
    int errcode = 0;
    stdio_write(ov_obj_from_ptr(&ov_sys_stdout_obj), str, len, &errcode);
}

const ov_print_t ov_sys_stdout_print = {nullptr, sys_stdout_print_strn};

static void sys_stderr_print_strn(void *, const char *str, size_t len) { ov_hal_stderr_tx_strn_cooked(str, len); }

const ov_print_t ov_sys_stderr_print = {nullptr, sys_stderr_print_strn};
