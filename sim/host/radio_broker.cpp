// The broker's socket server: one thread polls the listening socket and
// every node, feeds whole frames to the air model, and writes out what the
// air delivers when it is due.
//
// Robustness: a node whose stream breaks (a length out of range) or who
// stops reading while more than kMaxQueued bytes wait for it is dropped as
// if it had left; nothing one node sends can stop the others being served.
#include "sim/host/radio_broker.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <map>
#include <string>
#include <vector>

#include "sim/host/radio_air.h"
#include "sim/host/radio_frames.h"

namespace {

// Runs one broker process per socket path, and can launch that process detached from a board. Each
// round of the main loop first brings the air model up to the clock, moves due packets into
// per-node output buffers and flushes them, then sleeps in poll and feeds what arrived back into
// the model. Replies to that input therefore leave on the next round. The member map and the air
// model share node ids, so dropping a node has to update both.
constexpr size_t kMaxQueued = 4u << 20;
constexpr int64_t kIdleExitUs = 3000000;

// Has no destructor, so whoever erases a member must close its fd first; out holds framed bytes
// the socket has not yet accepted.
struct Member {
    int fd;
    RadioFrameReader frames;
    std::string out;
};

int64_t now_us() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (int64_t)ts.tv_sec * 1000000 + ts.tv_nsec / 1000;
}

bool fill_address(const char *path, sockaddr_un *sa) {
    memset(sa, 0, sizeof *sa);
    sa->sun_family = AF_UNIX;
    // A path as long as sun_path is refused too, since strcpy also needs room for the terminating
    // zero.
    if (strlen(path) >= sizeof sa->sun_path) return false;
    strcpy(sa->sun_path, path);
    return true;
}

// False when the member is gone.
bool flush(Member &m) {
    // A full socket counts as success: the unsent rest stays in out for a later round.
    while (!m.out.empty()) {
        ssize_t w = send(m.fd, m.out.data(), m.out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (w < 0) {
            if (errno == EINTR) continue;
            return errno == EAGAIN || errno == EWOULDBLOCK;
        }
        m.out.erase(0, (size_t)w);
    }
    return true;
}

} // namespace

int sim_radio_broker_main(const char *socket_path) {
    signal(SIGPIPE, SIG_IGN);
    sockaddr_un sa;
    if (!fill_address(socket_path, &sa)) {
        fprintf(stderr, "tarnwick radio-broker: the socket path is too long: %s\n", socket_path);
        return 1;
    }
    std::string lock_path = std::string(socket_path) + ".lock";
    int lock = open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (lock < 0) {
        fprintf(stderr, "tarnwick radio-broker: cannot open %s: %s\n", lock_path.c_str(), strerror(errno));
        return 1;
    }
    // The kernel drops this lock when its holder dies, so a leftover lock file never blocks a new
    // broker.
    if (flock(lock, LOCK_EX | LOCK_NB) != 0) {
        return 0; // another broker serves this socket
    }
    // Must come after taking the lock, or it could remove a live broker's socket; bind fails if
    // the path still exists.
    unlink(socket_path); // a socket left by a broker that died
    int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listener < 0 || bind(listener, (sockaddr *)&sa, sizeof sa) != 0 || listen(listener, 16) != 0) {
        fprintf(stderr, "tarnwick radio-broker: cannot listen on %s: %s\n", socket_path, strerror(errno));
        return 1;
    }

    RadioAir air((uint64_t)now_us());
    std::map<int, Member> members; // by node id
    int64_t idle_since = now_us();
    for (;;) {
        int64_t now = now_us();
        air.advance(now);
        int node;
        std::vector<uint8_t> packet;
        while (air.pop_due(now, &node, &packet)) {
            auto it = members.find(node);
            if (it == members.end()) continue;
            std::vector<uint8_t> f = radio_frame(packet.data(), packet.size());
            it->second.out.append((const char *)f.data(), f.size());
        }
        // Ids are collected first because erasing inside the range-for would invalidate its
        // iterator.
        std::vector<int> gone;
        for (auto &[id, m] : members) {
            if (!flush(m) || m.out.size() > kMaxQueued) gone.push_back(id);
        }
        for (int id : gone) {
            close(members[id].fd);
            members.erase(id);
            air.remove_node(id, now);
        }
        if (!members.empty()) {
            idle_since = now;
        } else if (now - idle_since > kIdleExitUs) {
            break;
        }

        std::vector<pollfd> fds{{listener, POLLIN, 0}};
        std::vector<int> ids{0};
        for (auto &[id, m] : members) {
            // POLLOUT is asked for only with output pending; an idle writable socket would
            // otherwise wake poll at once, every round.
            fds.push_back({m.fd, (short)(POLLIN | (m.out.empty() ? 0 : POLLOUT)), 0});
            ids.push_back(id);
        }
        // The 50 ms cap keeps the idle check running when nothing is due. Rounding up, 1500 us to
        // 2 ms, avoids waking just before a deadline and spinning.
        int64_t wait_us = std::min<int64_t>(air.next_deadline() - now, 50000);
        int timeout_ms = wait_us <= 0 ? 0 : (int)((wait_us + 999) / 1000);
        if (poll(fds.data(), fds.size(), timeout_ms) < 0 && errno != EINTR) break;
        now = now_us();

        if (fds[0].revents & POLLIN) {
            int fd;
            while ((fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK)) >= 0) {
                members[air.add_node()] = Member{fd, {}, {}};
            }
        }
        // Walks the snapshot that was polled, so nodes accepted just above wait for the next
        // round. One read per node and round keeps a busy sender from holding up the rest.
        for (size_t i = 1; i < fds.size(); i++) {
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            int id = ids[i];
            Member &m = members[id];
            uint8_t buf[65536];
            ssize_t r = recv(m.fd, buf, sizeof buf, MSG_DONTWAIT);
            if (r < 0 && (errno == EAGAIN || errno == EINTR)) continue;
            bool ok = r > 0 && m.frames.feed(buf, (size_t)r);
            std::vector<uint8_t> frame;
            while (ok && m.frames.next(&frame)) air.input(id, frame.data(), frame.size(), now);
            if (!ok) {
                close(m.fd);
                members.erase(id);
                air.remove_node(id, now);
            }
        }
    }
    // Unlinked while the lock is still held, so a successor's new socket cannot be the one
    // removed.
    unlink(socket_path);
    close(listener);
    close(lock);
    return 0;
}

bool sim_radio_spawn_broker(const char *socket_path) {
    pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) {
        // A grandchild does the work, so no board has to reap it.
        setsid();
        // The middle process exits at once, so the waitpid below returns quickly. A true result
        // does not mean the broker is listening yet; callers must retry their connect.
        if (fork() != 0) _exit(0);
        int null = open("/dev/null", O_RDWR);
        if (null >= 0) {
            dup2(null, 0);
            dup2(null, 1);
            dup2(null, 2);
        }
        close_range(3, ~0u, 0);
        execl("/proc/self/exe", "tarnwick", "radio-broker", socket_path, (char *)nullptr);
        _exit(127);
    }
    int status;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return true;
}
