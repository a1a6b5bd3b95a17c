// The radio client: one socket to the broker, written by whichever thread
// the host stand-in runs on (under one lock) and read by a thread of its
// own, which acts as the host's Bluetooth receive thread.  That thread holds
// the interrupt mask while the host works on a packet, as on the board no
// Bluetooth thread runs while the interpreter has interrupts masked (the
// firmware's mask nesting count is one word, not one per thread).
#include "sim/host/radio_client.h"

#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "sim/host/radio_broker.h"
#include "sim/host/radio_frames.h"
#include "sim/zephyr/bluetooth.h"
#include "sim/zephyr/bt_hci.h"
#include "sim/zephyr/printk.h"
#include "sim/zephyr/sim_isr.h"

namespace {

std::mutex g_send_mutex;
int g_fd = -1;
std::atomic<bool> g_joined{false}, g_lost{false};
std::string g_socket;
uint8_t g_address[6];
std::atomic<uint64_t> g_out{0}, g_in{0}, g_malformed{0};

bool send_packet(const std::vector<uint8_t> &packet) {
    std::vector<uint8_t> f = radio_frame(packet.data(), packet.size());
    std::lock_guard<std::mutex> g(g_send_mutex);
    if (g_fd < 0) return false;
    size_t at = 0;
    while (at < f.size()) {
        ssize_t w = send(g_fd, f.data() + at, f.size() - at, MSG_NOSIGNAL);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            shutdown(g_fd, SHUT_RDWR); // the reader sees the end and drops the radio
            return false;
        }
        at += (size_t)w;
    }
    g_out++;
    return true;
}

// What the host sends its controller goes to the air.
void radio_tap(bool from_controller, const uint8_t *packet, size_t len) {
    if (from_controller || len == 0) return;
    send_packet(std::vector<uint8_t>(packet, packet + len));
}

void reader(int fd) {
    RadioFrameReader frames;
    uint8_t buf[16384];
    for (;;) {
        ssize_t r = recv(fd, buf, sizeof buf, 0);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0 || !frames.feed(buf, (size_t)r)) break;
        std::vector<uint8_t> f;
        while (frames.next(&f)) {
            g_in++;
            // The host's receive work runs as the board's Bluetooth thread does:
            // never inside a section the main thread has masked.
            SimIsrContext isr;
            if (!sim_bt_hci_from_controller(f.data(), f.size())) g_malformed++;
        }
    }
    sim_bt_remove_hci_tap(radio_tap);
    {
        std::lock_guard<std::mutex> g(g_send_mutex);
        close(g_fd);
        g_fd = -1;
    }
    g_lost = true;
    printk("radio: lost the broker at %s; the board goes on without a radio\n", g_socket.c_str());
    SimIsrContext isr;
    sim_bt_radio_lost();
}

int try_connect(const sockaddr_un &sa) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (connect(fd, (const sockaddr *)&sa, sizeof sa) == 0) return fd;
    close(fd);
    return -1;
}

// A random static address (top two bits set) from the state directory.
void address_from(const char *state_dir, uint8_t out[6]) {
    char real[PATH_MAX];
    const char *path = realpath(state_dir, real) ? real : state_dir;
    uint64_t h = 1469598103934665603ull;
    for (const char *p = path; *p; p++) h = (h ^ (uint8_t)*p) * 1099511628211ull;
    for (int i = 0; i < 6; i++) out[i] = (uint8_t)(h >> (8 * i));
    out[5] |= 0xC0;
}

} // namespace

bool sim_radio_join(const char *socket_path, const char *state_dir) {
    g_socket = socket_path;
    sockaddr_un sa;
    memset(&sa, 0, sizeof sa);
    sa.sun_family = AF_UNIX;
    if (strlen(socket_path) >= sizeof sa.sun_path) {
        fprintf(stderr, "tarnwick: the radio socket path is too long: %s\n", socket_path);
        return false;
    }
    strcpy(sa.sun_path, socket_path);
    int fd = try_connect(sa);
    if (fd < 0) {
        if (!sim_radio_spawn_broker(socket_path)) {
            fprintf(stderr, "tarnwick: cannot start the radio broker: %s\n", strerror(errno));
            return false;
        }
        for (int i = 0; i < 250 && fd < 0; i++) {
            timespec ts = {0, 20 * 1000 * 1000};
            nanosleep(&ts, nullptr);
            fd = try_connect(sa);
        }
    }
    if (fd < 0) {
        fprintf(stderr, "tarnwick: no radio broker answers on %s; the board has no radio\n", socket_path);
        return false;
    }
    g_fd = fd;
    address_from(state_dir, g_address);
    bt_addr_le_t me;
    me.type = BT_ADDR_LE_RANDOM;
    memcpy(me.a.val, g_address, 6);
    sim_bt_set_identity_address(&me);
    std::vector<uint8_t> join{1};
    join.insert(join.end(), g_address, g_address + 6);
    const char *base = strrchr(state_dir, '/');
    std::string name = base && base[1] ? base + 1 : state_dir;
    join.insert(join.end(), name.begin(), name.begin() + (long)std::min<size_t>(name.size(), 200));
    if (!send_packet(sim_hci_command(SIM_HCI_VS_RADIO_JOIN, join.data(), join.size()))) {
        fprintf(stderr, "tarnwick: the radio broker on %s went away at once; the board has no radio\n", socket_path);
        return false;
    }
    sim_bt_use_radio(true);
    sim_bt_add_hci_tap(radio_tap);
    g_joined = true;
    std::thread(reader, fd).detach();
    printk("radio: joined %s as %02x:%02x:%02x:%02x:%02x:%02x\n", socket_path, g_address[5], g_address[4], g_address[3],
           g_address[2], g_address[1], g_address[0]);
    return true;
}

SimRadioStatus sim_radio_status() {
    SimRadioStatus s;
    s.joined = g_joined;
    s.lost = g_lost;
    s.socket = g_socket;
    memcpy(s.address, g_address, 6);
    s.frames_out = g_out;
    s.frames_in = g_in;
    s.malformed_in = g_malformed;
    return s;
}

bool sim_radio_set_link(const uint8_t peer[6], int rssi, int loss_permille, int delay_ms) {
    if (!g_joined || g_lost) return false;
    uint8_t p[12] = {1};
    memcpy(p + 1, peer, 6);
    p[7] = (uint8_t)(int8_t)rssi;
    p[8] = (uint8_t)loss_permille;
    p[9] = (uint8_t)(loss_permille >> 8);
    p[10] = (uint8_t)delay_ms;
    p[11] = (uint8_t)(delay_ms >> 8);
    return send_packet(sim_hci_command(SIM_HCI_VS_RADIO_LINK, p, sizeof p));
}
