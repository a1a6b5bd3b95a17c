// The device id store behind hwinfo_get_device_id.  Invariant: the id is at
// most 8 bytes; a set error takes precedence over it.
#include "sim/zephyr/hwinfo.h"

#include <string.h>

#include <mutex>

namespace {

std::mutex g_mutex;
uint8_t g_id[8] = {0x54, 0x57, 0x53, 0x49, 0x4D, 0x00, 0x00, 0x01};
size_t g_len = 8;
int g_error = 0;

} // namespace

ssize_t hwinfo_get_device_id(uint8_t *buffer, size_t length) {
    std::lock_guard<std::mutex> g(g_mutex);
    if (g_error) return g_error;
    size_t n = length < g_len ? length : g_len;
    memcpy(buffer, g_id, n);
    return (ssize_t)n;
}

void sim_hwinfo_set_device_id(const uint8_t *id, size_t len) {
    std::lock_guard<std::mutex> g(g_mutex);
    g_len = len < sizeof g_id ? len : sizeof g_id;
    memcpy(g_id, id, g_len);
}

void sim_hwinfo_set_error(int err) {
    std::lock_guard<std::mutex> g(g_mutex);
    g_error = err;
}
