// A pty joined to a board UART.  A reader thread stands for the wire's
// receive side: it hands what a client writes to the UART in packets.  On a
// USB channel each packet waits until the driver has room for it (RTS), so
// nothing a client sends is lost however fast it sends; on a plain UART the
// bytes arrive at the wire's pace and what the driver has no room for is
// lost, as on the board.  Output goes straight into the pty; when no
// client drains it for a while, what does not fit is dropped, as on a port
// nobody has open, so the board never stalls.
//
// Invariant: the pty's slave stays open in this process, so the pty lives
// while clients come and go; the link names it only while this board runs.
#include "sim/host/pty_port.h"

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
#include <vector>

#include "sim/zephyr/kernel.h"
#include "sim/zephyr/printk.h"
#include "sim/zephyr/uart.h"

namespace {

constexpr int STALL_MS = 200;

void port_write(void *ctx, const uint8_t *data, size_t len) {
    PtyPort *port = static_cast<PtyPort *>(ctx);
    while (len > 0 && port->master >= 0) {
        ssize_t n = write(port->master, data, len);
        if (n > 0) {
            port->stalled = false;
            data += n;
            len -= (size_t)n;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // Full.  Once a wait has timed out the port counts as unread, and
        // every write that does not fit is dropped at once, so a program
        // writing byte by byte to nobody runs on at full speed.
        if (port->stalled) return;
        struct pollfd p = {port->master, POLLOUT, 0};
        if (poll(&p, 1, STALL_MS) <= 0) {
            port->stalled = true;
            return;
        }
    }
}

void reader(PtyPort *port) {
    std::vector<uint8_t> buf(port->packet);
    for (;;) {
        struct pollfd p = {port->master, POLLIN, 0};
        if (poll(&p, 1, -1) < 0 && errno != EINTR) return;
        ssize_t n = read(port->master, buf.data(), buf.size());
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EIO)) {
            if (errno == EIO) usleep(10000); // no client has the pty open right now
            continue;
        }
        if (n <= 0) continue;
        if (port->paced) {
            sim_uart_receive_paced(port->dev, buf.data(), (size_t)n);
        } else {
            sim_uart_receive(port->dev, buf.data(), (size_t)n);
            if (port->byte_us > 0) k_usleep((int32_t)(port->byte_us * (uint32_t)n));
        }
    }
}

} // namespace

bool sim_pty_port_open(PtyPort *port, const char *state_dir) {
    if (port->master >= 0) return true;
    int m = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    const char *name = nullptr;
    if (m < 0 || grantpt(m) != 0 || unlockpt(m) != 0 || (name = ptsname(m)) == nullptr) {
        fprintf(stderr, "tarnwick: cannot open a pty for %s: %s\n", port->what, strerror(errno));
        if (m >= 0) close(m);
        return false;
    }
    std::string pty = name;
    int s = open(pty.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (s < 0) {
        fprintf(stderr, "tarnwick: cannot open the pty of %s: %s\n", port->what, strerror(errno));
        close(m);
        return false;
    }
    struct termios t;
    if (tcgetattr(s, &t) == 0) {
        cfmakeraw(&t); // bytes pass as they are, both ways
        tcsetattr(s, TCSANOW, &t);
    }
    fcntl(m, F_SETFL, fcntl(m, F_GETFL) | O_NONBLOCK);
    port->master = m;
    port->slave = s;
    sim_uart_host *host = new sim_uart_host{port_write, port}; // lives as long as the port
    sim_uart_attach(port->dev, host);
    std::string link = std::string(state_dir) + "/" + port->link, tmp = link + ".new";
    unlink(tmp.c_str());
    if (symlink(pty.c_str(), tmp.c_str()) != 0 || rename(tmp.c_str(), link.c_str()) != 0) {
        fprintf(stderr, "tarnwick: cannot link %s to the pty of %s: %s\n", link.c_str(), port->what, strerror(errno));
        unlink(tmp.c_str());
    }
    std::thread(reader, port).detach();
    printk("%s on %s\n", port->log_prefix, pty.c_str());
    return true;
}
