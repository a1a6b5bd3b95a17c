// The data channel's pty.  A reader thread stands for the USB receive side:
// it hands what a client writes to the UART in packets of at most 64 bytes,
// each only once the driver has room for it (RTS), so nothing a client
// sends is lost however fast it sends.  Output goes straight into the pty;
// when no client drains it for a while, what does not fit is dropped, as on
// a port nobody has open, so the board never stalls.
//
// Invariant: the pty's slave stays open in this process, so the pty lives
// while clients come and go; the link names it only while this board runs.
#include "sim/host/data_channel.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "sim/zephyr/printk.h"
#include "sim/zephyr/uart.h"

namespace {

constexpr size_t USB_PACKET = 64;
constexpr int STALL_MS = 200;

struct device data_dev = {"Tarnwick Data", nullptr, nullptr, true};
int g_master = -1;
int g_slave = -1;

void data_write(void *, const uint8_t *data, size_t len) {
    while (len > 0 && g_master >= 0) {
        ssize_t n = write(g_master, data, len);
        if (n > 0) {
            data += n;
            len -= (size_t)n;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        struct pollfd p = {g_master, POLLOUT, 0};
        if (poll(&p, 1, STALL_MS) <= 0) return; // nobody drains the pty: the rest is dropped
    }
}

const sim_uart_host data_host = {data_write, nullptr};

void reader() {
    uint8_t buf[USB_PACKET];
    for (;;) {
        struct pollfd p = {g_master, POLLIN, 0};
        if (poll(&p, 1, -1) < 0 && errno != EINTR) return;
        ssize_t n = read(g_master, buf, sizeof buf);
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EIO)) {
            if (errno == EIO) usleep(10000); // no client has the pty open right now
            continue;
        }
        if (n <= 0) continue;
        sim_uart_receive_paced(&data_dev, buf, (size_t)n);
    }
}

} // namespace

const struct device *sim_data_channel_device() {
    static bool registered = sim_device_register(&data_dev);
    (void)registered;
    return &data_dev;
}

bool sim_data_channel_open(const char *state_dir) {
    if (g_master >= 0) return true;
    sim_data_channel_device();
    int m = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    const char *name = nullptr;
    if (m < 0 || grantpt(m) != 0 || unlockpt(m) != 0 || (name = ptsname(m)) == nullptr) {
        fprintf(stderr, "tarnwick: cannot open a pty for the data channel: %s\n", strerror(errno));
        if (m >= 0) close(m);
        return false;
    }
    std::string pty = name;
    int s = open(pty.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (s < 0) {
        fprintf(stderr, "tarnwick: cannot open the data channel's pty: %s\n", strerror(errno));
        close(m);
        return false;
    }
    struct termios t;
    if (tcgetattr(s, &t) == 0) {
        cfmakeraw(&t); // bytes pass as they are, both ways
        tcsetattr(s, TCSANOW, &t);
    }
    fcntl(m, F_SETFL, fcntl(m, F_GETFL) | O_NONBLOCK);
    g_master = m;
    g_slave = s;
    sim_uart_attach(&data_dev, &data_host);
    std::string link = std::string(state_dir) + "/data", tmp = link + ".new";
    unlink(tmp.c_str());
    if (symlink(pty.c_str(), tmp.c_str()) != 0 || rename(tmp.c_str(), link.c_str()) != 0) {
        fprintf(stderr, "tarnwick: cannot link %s to the data channel's pty: %s\n", link.c_str(), strerror(errno));
        unlink(tmp.c_str());
    }
    std::thread(reader).detach();
    printk("usb: data channel on %s\n", pty.c_str());
    return true;
}
