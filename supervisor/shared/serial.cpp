// Console output to every console, raw and cooked (LF becomes CR LF), with
// the capture of boot.py's output; and the console's first input byte.
//
// Invariant: output that passes ov_hal_stdout_tx_strn while boot_output is
// set is appended to it, up to 486 bytes and then the truncation notice;
// the console itself always gets everything.
#include "supervisor/shared/serial.h"

#include <cstring>

#include "py/ovhal.h"
#include "supervisor/port.h"
#include "supervisor/serial_port.h"
#include "supervisor/supervisor.h"

// Boot output capture: at most 486 bytes, then the notice and a newline (512 in all).
constexpr size_t BOOT_OUTPUT_MAX = 512 - 26;
static const char truncated_msg[] = "[truncated due to length]";

size_t boot_output_len = 0;

static void capture_boot_output(const char *str, size_t len) {
    if (boot_output == nullptr) {
        return;
    }
    if (boot_output_len + len > BOOT_OUTPUT_MAX) {
        size_t fit = BOOT_OUTPUT_MAX - boot_output_len;
        memcpy(boot_output + boot_output_len, str, fit);
        boot_output_len += fit;
        memcpy(boot_output + boot_output_len, truncated_msg, sizeof(truncated_msg) - 1);
        boot_output_len += sizeof(truncated_msg) - 1;
        boot_output[boot_output_len++] = '\n';
        boot_output = nullptr;
        return;
    }
    memcpy(boot_output + boot_output_len, str, len);
    boot_output_len += len;
}

void serial_early_init() { port_serial_early_init(); }
void serial_init() {}
bool serial_connected() { return port_serial_connected(); }
uint32_t serial_bytes_available() { return port_serial_bytes_available(); }
char serial_read() { return (char)port_serial_read(); }

void serial_write_substring(const char *text, uint32_t length) { port_serial_write(text, length); }
void serial_write(const char *text) { serial_write_substring(text, (uint32_t)strlen(text)); }
void serial_write_compressed(const char *text) { ov_hal_stdout_tx_str(text); }

void ov_hal_stdout_tx_strn(const char *str, size_t len) {
    capture_boot_output(str, len);
    port_serial_write(str, len);
}

void ov_hal_stdout_tx_str(const char *str) { ov_hal_stdout_tx_strn(str, strlen(str)); }

void ov_hal_stdout_tx_strn_cooked(const char *str, size_t len) {
    size_t start = 0;
    for (size_t i = 0; i < len; ++i) {
        if (str[i] == '\n') {
            if (i > start) {
                ov_hal_stdout_tx_strn(str + start, i - start);
            }
            ov_hal_stdout_tx_strn("\r\n", 2);
            start = i + 1;
        }
    }
    if (len > start) {
        ov_hal_stdout_tx_strn(str + start, len - start);
    }
}
