// Fuzz target: arbitrary console bytes through the receive path (the
// interrupt character, the overflowing queue), sys.stdin reads and getpass;
// or, as a host program's standard input, through the paced stream path,
// sys.stdin reads and input() up to the end of the input.
//
// Invariants checked: the queue never holds more than its size; with the
// interrupt character on, it never reaches a reader; sys.stdin never hands
// out a CR typed on a terminal; a stream arrives byte for byte, nothing
// lost or changed; input() ends with EOFError once a stream has ended;
// getpass returns text or raises KeyboardInterrupt, EOFError or
// UnicodeError.  Anything else aborts, which the fuzzer reports.
//
// Input: byte 0 bit 0 turns the interrupt character (CTRL-C) on, bit 1
// makes the input a stream (and the interrupt character off); then records
// of one length byte and that many bytes, each arriving as one receive
// interrupt (a stream: in packets of at most 64 bytes, paced); the last 100
// bytes are typed again, with a CR, to getpass, or for a stream sent once
// more and read with input() after the sender closed its side.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ports/zephyr-tw/supervisor/console_serial.h"
#include "py/builtin.h"
#include "py/gc.h"
#include "py/objexcept.h"
#include "py/objstr.h"
#include "py/ovhal.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "py/state.h"
#include "py/stream.h"
#include "shared-module/getpass/__init__.h"
#include "shared/runtime/sys_stdio.h"
#include "sim/zephyr/uart.h"
#include "supervisor/serial_port.h"
#include "supervisor/shared/serial.h"
#include "tools/cross_vm.h"

namespace {

struct device console_dev = {"Tarnwick Console", nullptr, nullptr, true};
void discard(void *, const uint8_t *, size_t) {}
const sim_uart_host discard_host = {discard, nullptr};

[[noreturn]] void fail(const char *what) {
    fprintf(stderr, "console_fuzz: %s\n", what);
    abort();
}

struct fuzz_input_t {
    const uint8_t *data;
    size_t size;
};

// The stream's bytes as read must be the bytes sent.
void read_stream_packet(const uint8_t *sent, size_t len) {
    ov_obj_t in = ov_obj_from_ptr(&ov_sys_stdin_obj);
    uint8_t buf[64];
    int err = 0;
    if (ov_get_stream(in)->read(in, buf, len, &err) != len || memcmp(buf, sent, len) != 0) {
        fail("a stream byte was lost or changed");
    }
}

void stream_once(fuzz_input_t *in) {
    size_t i = 1;
    while (i < in->size) {
        size_t len = in->data[i++];
        if (len > in->size - i) {
            len = in->size - i;
        }
        for (size_t done = 0; done < len;) {
            size_t n = len - done < 64 ? len - done : 64;
            sim_uart_receive_paced(&console_dev, in->data + i + done, n);
            read_stream_packet(in->data + i + done, n);
            done += n;
        }
        i += len;
    }
    size_t tail = in->size - 1 < 64 ? in->size - 1 : 64;
    sim_uart_receive_paced(&console_dev, in->data + in->size - tail, tail);
    sim_uart_set_connected(&console_dev, false);
    // Every input() takes at least one byte or raises: more calls than
    // bytes means the end of the input was missed.
    for (size_t calls = 0; calls <= tail + 1; ++calls) {
        ov_call_function_0(ov_obj_from_ptr(&ov_builtin_input_obj));
    }
    fail("input() went on past the end of the input");
}

void read_all_available() {
    uint32_t n = serial_bytes_available();
    if (n > CONSOLE_SERIAL_RX_SIZE) {
        fail("queue holds more than its size");
    }
    if (n == 0) {
        return;
    }
    ov_obj_t in = ov_obj_from_ptr(&ov_sys_stdin_obj);
    uint8_t buf[CONSOLE_SERIAL_RX_SIZE];
    int err = 0;
    if (ov_get_stream(in)->read(in, buf, n, &err) != n) {
        fail("stdin read fewer bytes than were waiting");
    }
    for (uint32_t i = 0; i < n; ++i) {
        if (buf[i] == '\r') {
            fail("stdin delivered a CR");
        }
        if (ov_interrupt_char >= 0 && buf[i] == ov_interrupt_char) {
            fail("the interrupt character reached a reader");
        }
    }
}

void console_once(void *arg) {
    fuzz_input_t *in = (fuzz_input_t *)arg;
    if (in->data[0] & 2) {
        ov_hal_set_interrupt_char(-1);
        serial_set_streams({true, true, true});
        stream_once(in);
    }
    ov_hal_set_interrupt_char((in->data[0] & 1) ? 3 : -1);
    size_t i = 1;
    while (i < in->size) {
        size_t len = in->data[i++];
        if (len > in->size - i) {
            len = in->size - i;
        }
        sim_uart_receive(&console_dev, in->data + i, len);
        i += len;
        ov_state_ctx.roots.ov_pending_exception = OV_NO_OBJECT;
        read_all_available();
    }
    // getpass on the tail, which a CR ends for certain (the queue has room).
    size_t tail = in->size - 1 < 100 ? in->size - 1 : 100;
    uint8_t keys[101];
    memcpy(keys, in->data + in->size - tail, tail);
    keys[tail] = '\r';
    sim_uart_receive(&console_dev, keys, tail + 1);
    shared_module_getpass_getpass(ov_obj_new_str("? ", 2), ov_const_none);
}

bool is_clean_error(ov_obj_t exc) {
    return ov_obj_exception_match(exc, ov_obj_from_ptr(&ov_type_KeyboardInterrupt)) ||
           ov_obj_exception_match(exc, ov_obj_from_ptr(&ov_type_EOFError)) ||
           ov_obj_exception_match(exc, ov_obj_from_ptr(&ov_type_UnicodeError));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const bool ready = [] {
        if (!cross_vm_init()) {
            return false;
        }
        sim_device_register(&console_dev);
        sim_uart_attach(&console_dev, &discard_host);
        serial_early_init();
        serial_init();
        return usb_console != nullptr;
    }();
    if (!ready) {
        abort();
    }
    if (size == 0) {
        return 0;
    }
    console_serial_reset_input(usb_console);
    fuzz_input_t in = {data, size};
    ov_obj_t exc = OV_NO_OBJECT;
    if (!cross_vm_run(console_once, &in, &exc) && !is_clean_error(exc)) {
        cross_vm_print_exception(stderr, exc);
        fail("unexpected exception");
    }
    ov_state_ctx.roots.ov_pending_exception = OV_NO_OBJECT;
    console_serial_reset_input(usb_console);
    serial_set_streams({false, false, false});
    sim_uart_set_connected(&console_dev, true);
    gc_collect();
    return 0;
}
