// The terminal console.  A reader thread stands for the USB receive
// interrupt: every byte read from stdin is handed to the console UART in an
// interrupt context.  Output is written straight to stdout.
// Invariant: the terminal's settings are restored on every way out.
#include "sim/host/console.h"

#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <thread>

#include "sim/zephyr/uart.h"

namespace {

struct device console_dev = {"cdc_acm_console", nullptr, nullptr, true};
bool registered = false;
bool raw_mode = false;
struct termios saved_termios;

void host_write(void *, const uint8_t *data, size_t len) {
    while (len > 0) {
        ssize_t n = write(STDOUT_FILENO, data, len);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;  // nobody is listening: output is lost, as on an unplugged port
        }
        data += n;
        len -= (size_t)n;
    }
}

const sim_uart_host console_host = {host_write, nullptr};

void reader() {
    uint8_t buf[256];
    for (;;) {
        ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return;  // end of input: the host closed its side
        }
        sim_uart_receive(&console_dev, buf, (size_t)n);
    }
}

}  // namespace

const struct device *sim_console_device() {
    if (!registered) {
        sim_device_register(&console_dev);
        sim_uart_attach(&console_dev, &console_host);
        registered = true;
    }
    return &console_dev;
}

void sim_console_restore() {
    if (raw_mode) {
        tcsetattr(STDIN_FILENO, TCSANOW, &saved_termios);
        raw_mode = false;
    }
}

void sim_console_start() {
    sim_console_device();
    if (isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &saved_termios) == 0) {
        struct termios raw = saved_termios;
        cfmakeraw(&raw);  // the board sends CR LF itself and reads every key, CTRL-C included
        if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0) {
            raw_mode = true;
            atexit(sim_console_restore);
        }
    }
    std::thread(reader).detach();
}
