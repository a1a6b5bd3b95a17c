// Console output to every console, raw and cooked (LF becomes CR LF), with
// the capture of boot.py's output; the console's input bytes; the
// interrupt character.
//
// Invariants: output that passes ov_hal_stdout_tx_strn while boot_output is
// set is appended to it, up to 486 bytes and then the truncation notice and
// a newline (512 in all); the consoles themselves always get everything.
// Cooked output never copies: it writes runs of the caller's bytes.  A
// console end that is a byte stream gets LF line ends instead: a CR LF
// within one write goes out as LF, and nothing is added.
#include "supervisor/shared/serial.h"

#include <cstring>

#include "ports/zephyr-tw/supervisor/console_serial.h"
#include "py/ovhal.h"
#include "py/obj.h"
#include "py/print.h"
#include "py/runtime.h"
#include "py/vmstate.h"
#include "py/state.h"
#include "supervisor/port.h"
#include "supervisor/serial_port.h"
#include "supervisor/shared/background_callback.h"
#include "supervisor/shared/display.h"
#include "supervisor/supervisor.h"

volatile int ov_interrupt_char = -1;

static bool _serial_console_early_inited = false;
static bool _serial_console_write_disabled = false;
static bool _serial_display_write_disabled = false;
static serial_stream_kinds_t _streams = {false, false, false};

// ---- boot output capture ----------------------------------------------------

// The notice's buffer is 26 bytes (25 characters and the NUL): 486 + 26 = 512.
static const char truncated_msg[] = "[truncated due to length]";
constexpr size_t BOOT_OUTPUT_MAX = 512 - sizeof truncated_msg;

size_t boot_output_len = 0;
static char *capture_buffer = nullptr; // the buffer boot_output_len counts for

static void capture_boot_output(const char *str, size_t len) {
    if (boot_output == nullptr) {
        return;
    }
    if (boot_output != capture_buffer) {
        capture_buffer = boot_output; // a new capture starts empty
        boot_output_len = 0;
    }
    if (boot_output_len + len > BOOT_OUTPUT_MAX) {
        size_t fit = BOOT_OUTPUT_MAX - boot_output_len;
        memcpy(boot_output + boot_output_len, str, fit);
        boot_output_len += fit;
        memcpy(boot_output + boot_output_len, truncated_msg, sizeof truncated_msg - 1);
        boot_output_len += sizeof truncated_msg - 1;
        boot_output[boot_output_len++] = '\n';
        boot_output = nullptr;
        return;
    }
    memcpy(boot_output + boot_output_len, str, len);
    boot_output_len += len;
}

// ---- the display terminal ------------------------------------------------------

// The console screen (supervisor/shared/display.h): while started
// it shows every byte and counts as a connected console.
static bool display_terminal_started() { return supervisor_terminal_started(); }
static uint32_t display_terminal_write(const char *text, uint32_t length) {
    return supervisor_terminal_write(text, length);
}

// ---- set-up and state -----------------------------------------------------------

void serial_early_init() {
    if (_serial_console_early_inited) {
        return;
    }
    board_serial_early_init();
    port_serial_early_init();
    _serial_console_early_inited = true;
}

void serial_init() {
    board_serial_init();
    port_serial_init();
}

bool serial_connected() {
    if (display_terminal_started() || board_serial_connected()) {
        return true;
    }
    return usb_console != nullptr && console_serial_connected(usb_console);
}

uint32_t serial_bytes_available() {
    uint32_t count = board_serial_bytes_available();
    if (usb_console != nullptr) {
        count += console_serial_rx_count(usb_console);
    }
    return count;
}

char serial_read() {
    if (board_serial_bytes_available() > 0) {
        return board_serial_read();
    }
    if (usb_console != nullptr && console_serial_rx_count(usb_console) > 0) {
        uint8_t c;
        return console_serial_read(usb_console, &c, 1) == 1 ? (char)c : (char)0xFF;
    }
    return (char)0xFF;
}

void serial_set_streams(serial_stream_kinds_t kinds) { _streams = kinds; }

bool serial_input_ended() {
    return board_serial_bytes_available() == 0 && usb_console != nullptr && console_serial_input_ended(usb_console);
}

bool serial_console_write_disable(bool disabled) {
    bool old = _serial_console_write_disabled;
    _serial_console_write_disabled = disabled;
    return old;
}

bool serial_display_write_disable(bool disabled) {
    bool old = _serial_display_write_disabled;
    _serial_display_write_disabled = disabled;
    return old;
}

// ---- output ---------------------------------------------------------------------

uint32_t serial_write_substring(const char *text, uint32_t length) {
    if (length == 0) {
        return 0;
    }
    uint32_t result = length;
    if (!_serial_display_write_disabled) {
        result = display_terminal_write(text, length);
    }
    if (_serial_console_write_disabled || !usb_cdc_console_enabled()) {
        return result;
    }
    board_serial_write_substring(text, length);
    port_serial_write_substring(text, length);
    return result;
}

void serial_write(const char *text) { serial_write_substring(text, (uint32_t)strlen(text)); }

void serial_write_error_substring(const char *text, uint32_t length) {
    if (length != 0 && !port_serial_error_write_substring(text, length)) {
        serial_write_substring(text, length);
    }
}

void serial_write_compressed(ov_rom_error_text_t message) { ov_printf(&ov_sys_stdout_print, "%S", message); }

void ov_hal_stdout_tx_strn(const char *str, size_t len) {
    capture_boot_output(str, len);
    serial_write_substring(str, (uint32_t)len);
}

void ov_hal_stdout_tx_str(const char *str) { ov_hal_stdout_tx_strn(str, strlen(str)); }

// Each LF that does not follow a CR goes out as CR LF, in runs of the
// caller's bytes.
static void write_cooked(void (*write)(const char *, size_t), const char *str, size_t len) {
    bool last_cr = false; // the byte taken last was a CR
    size_t i = 0;
    while (i < len) {
        if (str[i] == '\n' && !last_cr) {
            write("\r", 1);
        }
        // The run: this byte, then up to the next LF that does not follow a CR.
        size_t start = i;
        do {
            last_cr = str[i] == '\r';
            ++i;
        } while (i < len && !(str[i] == '\n' && !last_cr));
        write(str + start, i - start);
    }
}

// The stream form: each CR directly before a LF is left out, in runs of
// the caller's bytes, so the system's own CR LF texts end lines with LF.
static void write_lf_lines(void (*write)(const char *, size_t), const char *str, size_t len) {
    size_t start = 0;
    for (size_t i = 0; i + 1 < len; ++i) {
        if (str[i] == '\r' && str[i + 1] == '\n') {
            if (i > start) {
                write(str + start, i - start);
            }
            start = i + 1;
        }
    }
    if (len > start) {
        write(str + start, len - start);
    }
}

void ov_hal_stdout_tx_strn_cooked(const char *str, size_t len) {
    if (_streams.output) {
        write_lf_lines(ov_hal_stdout_tx_strn, str, len);
    } else {
        write_cooked(ov_hal_stdout_tx_strn, str, len);
    }
}

static void error_tx_strn(const char *str, size_t len) { serial_write_error_substring(str, (uint32_t)len); }

void ov_hal_stderr_tx_strn_cooked(const char *str, size_t len) {
    if (_streams.error) {
        write_lf_lines(error_tx_strn, str, len);
    } else {
        write_cooked(error_tx_strn, str, len);
    }
}

// ---- input ----------------------------------------------------------------------

int ov_hal_stdin_rx_chr_or_eof() {
    while (serial_bytes_available() == 0) {
        background_callback_run_all();
        ov_handle_pending(OV_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS);
        if (serial_bytes_available() != 0) {
            break;
        }
        if (serial_input_ended()) {
            return -1;
        }
        // Received bytes, CTRL-C, queued callbacks and reloads all wake the
        // main thread, so sleeping costs no latency; the short deadline only
        // bounds the wait for anything that becomes pending without a wake.
        port_interrupt_after_ticks(8);
        port_idle_until_interrupt();
    }
    return (unsigned char)serial_read();
}

int ov_hal_stdin_rx_chr() {
    int c = ov_hal_stdin_rx_chr_or_eof();
    if (c < 0) {
        ov_raise_msg(&ov_type_EOFError, nullptr);
    }
    return c;
}

bool ov_hal_stdin_is_terminal() { return !_streams.input; }

uintptr_t ov_hal_stdio_poll(uintptr_t flags) {
    if ((flags & 1) != 0) {
        return serial_bytes_available() != 0 ? 1 : 0;
    }
    return 0;
}

void ov_hal_set_interrupt_char(int c) { ov_interrupt_char = c; }

bool ov_hal_is_interrupted() { return ov_state_ctx.roots.ov_pending_exception != OV_NO_OBJECT; }
