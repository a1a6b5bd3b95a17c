// The board's console channel as the Linux user sees it: the terminal this
// process runs in, or a pty that clients (terminal programs, test scripts)
// open and close as they like.  A reader thread stands for the USB receive
// interrupt: every byte read is handed to the console UART in an interrupt
// context, in packets of at most 64 bytes as a full-speed USB link carries
// them.
//
// The quit key, CTRL-] then q, stops the simulator from either side;
// CTRL-] then any other byte passes both bytes on.
//
// A single program run (`tarnwick run`) is a host tool: its standard error
// is a UART of its own ("Tarnwick Stderr"), the end of its input drops
// DTR, and input from a pipe or file is passed as it is (no quit key) with
// flow control, so no byte of it is lost however early it arrives.
//
// Pty mode keeps a slave descriptor of its own open, so the pty survives
// clients coming and going.  Output goes into a bounded buffer that a writer
// thread drains into the pty without blocking the board: while a client
// takes the output the board waits for room (nothing is lost to a reader),
// and once nothing has drained for a while nobody is listening and what does
// not fit is dropped, as on an unplugged port, so the board never stalls.
// Across a reboot (the process re-executes itself) the pty and the
// terminal's saved settings are handed on in the environment, so clients
// stay attached and the terminal is put back as it was before the first boot.
//
// Invariant: whatever this file changed on the user's terminal is restored
// on every way out: exit, SIGTERM/SIGHUP (the process entry's handler calls
// sim_console_restore) and the quit key.
#include "sim/host/console.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "sim/zephyr/printk.h"
#include "sim/zephyr/uart.h"

namespace {

constexpr uint8_t QUIT_PREFIX = 0x1D; // CTRL-]
constexpr uint8_t QUIT_KEY = 'q';
constexpr size_t USB_PACKET = 64;
constexpr size_t PTY_BUFFER = 64 * 1024;
constexpr auto STALL_LIMIT = std::chrono::milliseconds(200);
const char ENV_TERMIOS[] = "TARNWICK_CONSOLE_TERMIOS";
const char ENV_PTY[] = "TARNWICK_CONSOLE_PTY";

struct device console_dev = {"Tarnwick Console", nullptr, nullptr, true};
struct device stderr_dev = {"Tarnwick Stderr", nullptr, nullptr, true};
bool registered = false;
bool started = false;

// Terminal mode.
bool raw_mode = false;
struct termios saved_termios;

// Pty mode.
int pty_master = -1;
int pty_slave = -1;        // kept open so the pty lives while no client has it
char link_path[4096] = ""; // <state_dir>/console, removed on the way out
char pty_name[256] = "";

// The pty's output buffer: a ring the main thread fills and the writer drains.
std::mutex out_lock;
std::condition_variable out_ready;                // the ring has bytes
std::condition_variable out_room;                 // the writer took bytes out
std::chrono::steady_clock::time_point last_drain; // when bytes last reached the pty
uint8_t out_ring[PTY_BUFFER];
size_t out_head = 0, out_count = 0;
unsigned long long out_dropped = 0;

int in_fd = STDIN_FILENO;

void write_all(int fd, const uint8_t *data, size_t len) {
    while (len > 0) {
        ssize_t n = write(fd, data, len);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return; // nobody is listening: output is lost, as on an unplugged port
        }
        data += n;
        len -= (size_t)n;
    }
}

void terminal_write(void *, const uint8_t *data, size_t len) { write_all(STDOUT_FILENO, data, len); }
void stderr_write(void *, const uint8_t *data, size_t len) { write_all(STDERR_FILENO, data, len); }

// Waits for room while a client is taking output (as the USB link paces a
// host that reads); once nothing has drained for STALL_LIMIT, nobody is
// listening and what does not fit is dropped at once.
void pty_write(void *, const uint8_t *data, size_t len) {
    bool began_dropping = false;
    {
        std::unique_lock<std::mutex> lk(out_lock);
        while (len > 0) {
            size_t room = PTY_BUFFER - out_count;
            size_t take = len < room ? len : room;
            for (size_t i = 0; i < take; ++i) {
                out_ring[(out_head + out_count + i) % PTY_BUFFER] = data[i];
            }
            out_count += take;
            data += take;
            len -= take;
            out_ready.notify_one();
            if (len == 0) {
                break;
            }
            if (std::chrono::steady_clock::now() - last_drain > STALL_LIMIT) {
                began_dropping = out_dropped == 0;
                out_dropped += len;
                break;
            }
            out_room.wait_for(lk, std::chrono::milliseconds(10));
        }
    }
    if (began_dropping) {
        printk("console: nobody reads the pty; output is dropped until a client reads\n");
    }
}

const sim_uart_host terminal_host = {terminal_write, nullptr};
const sim_uart_host pty_host = {pty_write, nullptr};
const sim_uart_host stderr_host = {stderr_write, nullptr};

// Drains the ring into the pty master, waiting for room without holding the lock.
void pty_writer() {
    for (;;) {
        uint8_t chunk[4096];
        size_t n;
        {
            std::unique_lock<std::mutex> lk(out_lock);
            out_ready.wait(lk, [] { return out_count > 0; });
            n = out_count < sizeof chunk ? out_count : sizeof chunk;
            for (size_t i = 0; i < n; ++i) {
                chunk[i] = out_ring[(out_head + i) % PTY_BUFFER];
            }
        }
        size_t done = 0;
        while (done < n) {
            ssize_t w = write(pty_master, chunk + done, n - done);
            if (w > 0) {
                done += (size_t)w;
                std::lock_guard<std::mutex> g(out_lock);
                last_drain = std::chrono::steady_clock::now();
            } else if (w < 0 && (errno == EAGAIN || errno == EINTR)) {
                struct pollfd p = {pty_master, POLLOUT, 0};
                poll(&p, 1, 100);
            } else {
                break; // the pty is gone: drop the chunk
            }
        }
        unsigned long long dropped = 0;
        {
            std::lock_guard<std::mutex> g(out_lock);
            out_head = (out_head + n) % PTY_BUFFER;
            out_count -= n;
            if (done > 0 && out_dropped != 0) {
                dropped = out_dropped; // a client reads again
                out_dropped = 0;
            }
        }
        out_room.notify_all();
        if (dropped != 0) {
            printk("console: %llu bytes of output were dropped\n", dropped);
        }
    }
}

[[noreturn]] void quit() {
    static const char msg[] = "\r\ntarnwick: quit (CTRL-] q)\r\n";
    write_all(STDERR_FILENO, (const uint8_t *)msg, sizeof msg - 1);
    printk("console: quit key\n");
    sim_console_restore();
    // The process entry's SIGTERM handler syncs the flash; without one the
    // default action ends the process.
    raise(SIGTERM);
    _exit(0);
}

// Hands received bytes to the UART, taking out the quit sequence.  A CTRL-]
// at the end of one read waits for the next byte.
void deliver(const uint8_t *data, size_t len, bool *prefix_pending) {
    uint8_t out[USB_PACKET * 2 + 1];
    size_t n = 0;
    for (size_t i = 0; i < len; ++i) {
        uint8_t c = data[i];
        if (*prefix_pending) {
            *prefix_pending = false;
            if (c == QUIT_KEY) {
                quit();
            }
            out[n++] = QUIT_PREFIX;
        }
        if (c == QUIT_PREFIX) {
            *prefix_pending = true;
            continue;
        }
        out[n++] = c;
    }
    if (n > 0) {
        sim_uart_receive(&console_dev, out, n);
    }
}

bool host_run = false;
bool paced_input = false;

void reader() {
    bool prefix_pending = false;
    uint8_t buf[USB_PACKET];
    for (;;) {
        if (pty_master >= 0) {
            struct pollfd p = {in_fd, POLLIN, 0};
            if (poll(&p, 1, -1) < 0 && errno != EINTR) {
                return;
            }
        }
        ssize_t n = read(in_fd, buf, sizeof buf);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
            continue;
        }
        if (n <= 0) {
            if (host_run) {
                sim_uart_set_connected(&console_dev, false); // after the last byte is queued
            }
            return; // end of input: the host closed its side
        }
        if (paced_input) {
            sim_uart_receive_paced(&console_dev, buf, (size_t)n);
            continue;
        }
        deliver(buf, (size_t)n, &prefix_pending);
        if ((size_t)n == sizeof buf) {
            usleep(1000); // one packet per USB frame when the host has more
        }
    }
}

// The termios record as hex text and back, for the environment.
std::string termios_to_hex(const struct termios &t) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    const uint8_t *p = (const uint8_t *)&t;
    for (size_t i = 0; i < sizeof t; ++i) {
        s += digits[p[i] >> 4];
        s += digits[p[i] & 15];
    }
    return s;
}

bool termios_from_hex(const char *s, struct termios *t) {
    if (s == nullptr || strlen(s) != 2 * sizeof *t) {
        return false;
    }
    uint8_t *p = (uint8_t *)t;
    for (size_t i = 0; i < sizeof *t; ++i) {
        char pair[3] = {s[2 * i], s[2 * i + 1], 0};
        char *end;
        long v = strtol(pair, &end, 16);
        if (*end != '\0') {
            return false;
        }
        p[i] = (uint8_t)v;
    }
    return true;
}

void start_terminal() {
    sim_uart_attach(&console_dev, &terminal_host);
    in_fd = STDIN_FILENO;
    if (isatty(STDIN_FILENO)) {
        struct termios current;
        if (tcgetattr(STDIN_FILENO, &current) == 0) {
            // After a reboot the terminal is still raw: the settings to put
            // back are the ones the first boot found.
            if (!termios_from_hex(getenv(ENV_TERMIOS), &saved_termios)) {
                saved_termios = current;
                setenv(ENV_TERMIOS, termios_to_hex(saved_termios).c_str(), 1);
            }
            struct termios raw = saved_termios;
            cfmakeraw(&raw); // the board sends CR LF itself and reads every key, CTRL-C included
            if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0) {
                raw_mode = true;
            }
        }
    }
}

// The pty handed on by the previous boot, when it is still a pty.
bool adopt_pty() {
    const char *s = getenv(ENV_PTY);
    int m, sl;
    if (s == nullptr || sscanf(s, "%d,%d", &m, &sl) != 2 || m < 0 || sl < 0) {
        return false;
    }
    const char *name = ptsname(m);
    if (name == nullptr || !isatty(sl)) {
        return false;
    }
    pty_master = m;
    pty_slave = sl;
    snprintf(pty_name, sizeof pty_name, "%s", name);
    return true;
}

bool open_pty() {
    int m = posix_openpt(O_RDWR | O_NOCTTY);
    if (m < 0) {
        return false;
    }
    const char *name = nullptr;
    if (grantpt(m) != 0 || unlockpt(m) != 0 || (name = ptsname(m)) == nullptr) {
        close(m);
        return false;
    }
    snprintf(pty_name, sizeof pty_name, "%s", name);
    int sl = open(pty_name, O_RDWR | O_NOCTTY);
    if (sl < 0) {
        close(m);
        return false;
    }
    pty_master = m;
    pty_slave = sl;
    char value[32];
    snprintf(value, sizeof value, "%d,%d", m, sl);
    setenv(ENV_PTY, value, 1);
    return true;
}

bool start_pty(const char *state_dir) {
    if (!adopt_pty() && !open_pty()) {
        fprintf(stderr, "tarnwick: cannot open a pty for the console: %s\n", strerror(errno));
        return false;
    }
    // Raw before anything is written (a handed-on pty too): no echo of the
    // board's own output back to it, no line buffering, CR LF passed as the
    // board sends them.
    struct termios t;
    if (tcgetattr(pty_slave, &t) == 0) {
        cfmakeraw(&t);
        tcsetattr(pty_slave, TCSANOW, &t);
    }
    fcntl(pty_master, F_SETFL, fcntl(pty_master, F_GETFL) | O_NONBLOCK);
    if (state_dir != nullptr && *state_dir != '\0') {
        snprintf(link_path, sizeof link_path, "%s/console", state_dir);
        std::string tmp = std::string(link_path) + ".new";
        unlink(tmp.c_str());
        if (symlink(pty_name, tmp.c_str()) != 0 || rename(tmp.c_str(), link_path) != 0) {
            fprintf(stderr, "tarnwick: cannot link %s to the console pty: %s\n", link_path, strerror(errno));
            unlink(tmp.c_str());
            link_path[0] = '\0';
        }
    }
    in_fd = pty_master;
    sim_uart_attach(&console_dev, &pty_host);
    std::thread(pty_writer).detach();
    printf("tarnwick: console on %s%s%s\n", pty_name, link_path[0] ? " linked as " : "", link_path);
    fflush(stdout);
    printk("console: pty %s\n", pty_name);
    return true;
}

} // namespace

const struct device *sim_console_device() {
    if (!registered) {
        sim_device_register(&console_dev);
        registered = true;
    }
    return &console_dev;
}

void sim_console_restore() {
    // Only async-signal-safe calls: this runs in the SIGTERM handler too.
    if (raw_mode) {
        tcsetattr(STDIN_FILENO, TCSANOW, &saved_termios);
        raw_mode = false;
    }
    if (link_path[0] != '\0') {
        char target[sizeof pty_name];
        ssize_t n = readlink(link_path, target, sizeof target - 1);
        if (n >= 0 && (size_t)n == strlen(pty_name) && memcmp(target, pty_name, (size_t)n) == 0) {
            unlink(link_path); // only our own link: a newer board may own the name by now
        }
        link_path[0] = '\0';
    }
}

void sim_console_host_run(bool input_is_stream) {
    host_run = true;
    paced_input = input_is_stream;
    if (sim_device_register(&stderr_dev)) {
        sim_uart_attach(&stderr_dev, &stderr_host);
    }
}

bool sim_console_start(sim_console_kind kind, const char *state_dir) {
    if (started) {
        return true;
    }
    sim_console_device();
    if (kind == sim_console_kind::pty) {
        if (!start_pty(state_dir)) {
            return false;
        }
    } else {
        start_terminal();
    }
    started = true;
    atexit(sim_console_restore);
    std::thread(reader).detach();
    return true;
}
