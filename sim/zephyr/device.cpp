// The board's device table and the registry of devices the simulator adds.
// Invariant: names are unique across both.
#include "sim/zephyr/device.h"

#include <string.h>

#include <mutex>

// GPIO, bus and audio devices start ready with no driver bound: their
// drivers come with their own models; only the flash needs a chip first.
struct device z_device_dt_gpio0 = {"gpio@842500", nullptr, nullptr, true};
struct device z_device_dt_gpio1 = {"gpio@842800", nullptr, nullptr, true};

namespace {

struct device g_others[] = {
    {"spi@a000", nullptr, nullptr, true},      {"i2c@9000", nullptr, nullptr, true},
    {"uart@8000", nullptr, nullptr, true},     {"i2s@28000", nullptr, nullptr, true},
    {"mx25r6435f@0", nullptr, nullptr, false},
};
struct device *g_board[] = {&z_device_dt_gpio0, &z_device_dt_gpio1, &g_others[0], &g_others[1],
                            &g_others[2],       &g_others[3],       &g_others[4]};

constexpr int kMaxExtra = 32;
struct device *g_extra[kMaxExtra];
int g_extra_count;
std::mutex g_mutex;

struct device *find_locked(const char *name) {
    for (struct device *d : g_board)
        if (strcmp(d->name, name) == 0) return d;
    for (int i = 0; i < g_extra_count; ++i)
        if (strcmp(g_extra[i]->name, name) == 0) return g_extra[i];
    return nullptr;
}

} // namespace

bool device_is_ready(const struct device *dev) {
    if (!dev) return false;
    std::lock_guard<std::mutex> g(g_mutex);
    return dev->ready;
}

const struct device *device_get_binding(const char *name) {
    if (!name) return nullptr;
    std::lock_guard<std::mutex> g(g_mutex);
    return find_locked(name);
}

void sim_device_bind(const struct device *dev, const void *api, void *data) {
    std::lock_guard<std::mutex> g(g_mutex);
    auto *d = const_cast<struct device *>(dev);
    d->api = api;
    d->data = data;
    d->ready = api != nullptr;
}

void sim_device_set_ready(const struct device *dev, bool ready) {
    std::lock_guard<std::mutex> g(g_mutex);
    const_cast<struct device *>(dev)->ready = ready;
}

bool sim_device_register(struct device *dev) {
    std::lock_guard<std::mutex> g(g_mutex);
    if (!dev || !dev->name || find_locked(dev->name) || g_extra_count == kMaxExtra) return false;
    g_extra[g_extra_count++] = dev;
    return true;
}
