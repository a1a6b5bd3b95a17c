// The control socket's server: one thread polls the listening socket and
// every client.  Input is split into lines; each complete line is handed to
// the dispatcher and its reply queued for the client.
//
// Robustness: lines are split as ControlConnection says (over-long lines
// are refused and skipped); a client that disconnects mid-line loses only
// its unfinished line; a client that stops reading while its replies pile
// up past kMaxQueued bytes is disconnected; nothing a client sends can stop
// the others being served.  A reset (the `reset` command) is done after its
// reply has been written out.
#include "sim/host/control_socket.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "sim/host/control_connection.h"
#include "sim/zephyr/printk.h"
#include "sim/zephyr/reboot.h"

namespace {

constexpr size_t kMaxQueued = 1 << 20;
constexpr size_t kMaxClients = 16;

struct Client {
    int fd;
    ControlConnection lines;
    std::string out;  // replies not yet written
    bool reset_after; // reset once out is written
};

int g_listen = -1;

void set_nonblocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

// False when the client is gone.
bool flush_out(Client &c) {
    while (!c.out.empty()) {
        ssize_t w = send(c.fd, c.out.data(), c.out.size(), MSG_NOSIGNAL);
        if (w < 0) {
            if (errno == EINTR) continue;
            return errno == EAGAIN || errno == EWOULDBLOCK;
        }
        c.out.erase(0, (size_t)w);
    }
    return true;
}

[[noreturn]] void press_reset() {
    printk("board: reset button pressed (control socket)\n");
    sys_reboot(SYS_REBOOT_WARM);
}

void serve() {
    std::vector<Client> clients;
    for (;;) {
        std::vector<pollfd> fds;
        fds.push_back({g_listen, POLLIN, 0});
        for (const Client &c : clients) {
            fds.push_back({c.fd, (short)(POLLIN | (c.out.empty() ? 0 : POLLOUT)), 0});
        }
        if (poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) continue;
            printk("control: poll failed: %s\n", strerror(errno));
            return;
        }
        for (size_t i = clients.size(); i-- > 0;) {
            Client &c = clients[i];
            short ev = fds[i + 1].revents;
            bool alive = true;
            if (ev & (POLLIN | POLLHUP | POLLERR)) {
                char buf[4096];
                ssize_t n = recv(c.fd, buf, sizeof buf, 0);
                if (n > 0) {
                    ControlAfter after;
                    c.lines.feed(buf, (size_t)n, &c.out, &after);
                    if (after.reset) c.reset_after = true;
                } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                    alive = false; // gone, perhaps mid-line: the unfinished line is dropped
                }
            }
            if (alive) alive = flush_out(c) && c.out.size() <= kMaxQueued;
            if (alive && c.reset_after && c.out.empty()) press_reset();
            if (!alive) {
                if (c.reset_after) press_reset();
                close(c.fd);
                clients.erase(clients.begin() + (long)i);
            }
        }
        if (fds[0].revents & POLLIN) {
            int fd = accept4(g_listen, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd >= 0) {
                control_note_client();
                if (clients.size() >= kMaxClients) {
                    static const char busy[] = "{\"ok\":false,\"error\":\"too many clients (at most 16)\"}\n";
                    ssize_t ignored = send(fd, busy, sizeof busy - 1, MSG_NOSIGNAL);
                    (void)ignored;
                    close(fd);
                } else {
                    clients.push_back(Client{fd, {}, {}, false});
                }
            }
        }
    }
}

} // namespace

bool sim_control_start(const char *state_dir) {
    std::string path = std::string(state_dir) + "/control.sock";
    sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path) {
        fprintf(stderr, "tarnwick: the control socket path '%s' is too long for a unix socket\n", path.c_str());
        return false;
    }
    memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        fprintf(stderr, "tarnwick: no control socket: %s\n", strerror(errno));
        return false;
    }
    unlink(path.c_str()); // a previous board's socket; the flash lock already keeps a second board out
    if (bind(fd, (sockaddr *)&addr, sizeof addr) != 0 || listen(fd, 16) != 0) {
        fprintf(stderr, "tarnwick: cannot open the control socket %s: %s\n", path.c_str(), strerror(errno));
        close(fd);
        return false;
    }
    set_nonblocking(fd);
    g_listen = fd;
    printk("control: listening on %s\n", path.c_str());
    std::thread(serve).detach();
    return true;
}
