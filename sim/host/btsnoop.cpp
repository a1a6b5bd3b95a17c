// Writing the btsnoop capture from the host stand-in's HCI tap.
#include "sim/host/btsnoop.h"

#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/time.h>

#include <mutex>

#include "sim/zephyr/bt_hci.h"

namespace {

// Shared state between setup and the tap: sim_btsnoop_start writes the file header, then publishes
// the file in g_file under this mutex, and record holds it across both writes so that one packet's
// header and body are not split by another thread's record.
std::mutex g_mutex;
FILE *g_file = nullptr;

// Microseconds from year 0 to 1970, as the format counts time.
constexpr uint64_t kEpochDelta = 0x00dcddb30f2f8000ull;

void put32(uint8_t *p, uint32_t v) {
    p[0] = (uint8_t)(v >> 24);
    p[1] = (uint8_t)(v >> 16);
    p[2] = (uint8_t)(v >> 8);
    p[3] = (uint8_t)v;
}

void record(bool from_controller, const uint8_t *packet, size_t len) {
    if (len == 0) return;
    timeval tv;
    gettimeofday(&tv, nullptr);
    uint64_t t = (uint64_t)tv.tv_sec * 1000000 + (uint64_t)tv.tv_usec + kEpochDelta;
    bool cmd_or_event = packet[0] == SIM_H4_CMD || packet[0] == SIM_H4_EVT;
    uint8_t h[24];
    put32(h, (uint32_t)len);
    put32(h + 4, (uint32_t)len);
    // An event from the controller gets 3, a command to it 2, and ACL data 1 or 0 by direction.
    put32(h + 8, (from_controller ? 1u : 0u) | (cmd_or_event ? 2u : 0u));
    put32(h + 12, 0);
    put32(h + 16, (uint32_t)(t >> 32));
    put32(h + 20, (uint32_t)t);
    std::lock_guard<std::mutex> g(g_mutex);
    if (g_file == nullptr) return;
    fwrite(h, 1, sizeof h, g_file);
    fwrite(packet, 1, len, g_file);
    fflush(g_file);
}

} // namespace

bool sim_btsnoop_start(const char *path) {
    // The e in the mode sets close-on-exec, so an exec'd program does not inherit the capture.
    FILE *f = fopen(path, "wbe");
    if (f == nullptr) {
        fprintf(stderr, "tarnwick: cannot write the btsnoop capture '%s': %s\n", path, strerror(errno));
        return false;
    }
    uint8_t header[16] = {'b', 't', 's', 'n', 'o', 'o', 'p', 0};
    put32(header + 8, 1);
    put32(header + 12, 1002);
    fwrite(header, 1, sizeof header, f);
    fflush(f);
    {
        std::lock_guard<std::mutex> g(g_mutex);
        g_file = f;
    }
    // Registered last, so the first packet tapped finds g_file set and the file header already
    // written.
    sim_bt_add_hci_tap(record);
    return true;
}
