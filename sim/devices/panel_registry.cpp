// The registry of attached panels and the pin listener that serves their
// chip-select and reset lines.
#include "sim/devices/panel_registry.h"

#include <mutex>

#include "sim/devices/gpio_model.h"

namespace {

// Remembers which pins belong to which panel and turns edges on those pins into panel calls.
// panel_registry_add installs on_edge with the first panel and appends each panel to g_panels,
// which g_mu guards. The entries hold weak pointers, so readers lock each one and skip panels that
// are gone.
struct Watched {
    std::string name;
    std::weak_ptr<DisplayPanel> panel;
    int cs_pin, rst_pin;
};

std::mutex g_mu;
std::vector<Watched> g_panels;
bool g_listening = false;

bool reset_asserted(int pin) {
    GpioModel::PinView v = sim_board_gpio().view(pin);
    return v.level == 0 && !v.floating;
}

void on_edge(void *, int pin, int level) {
    // Panels are collected under g_mu but called after it is released, so a panel call never runs
    // with the registry locked. The shared pointers keep them alive meanwhile. A pin that is both
    // chip select and reset is treated as reset.
    std::vector<std::pair<std::shared_ptr<DisplayPanel>, int>> hit; // panel, 0 chip select / 1 reset
    {
        std::lock_guard<std::mutex> g(g_mu);
        for (auto &w : g_panels) {
            if (w.cs_pin != pin && w.rst_pin != pin) continue;
            if (auto p = w.panel.lock()) hit.emplace_back(p, w.rst_pin == pin ? 1 : 0);
        }
    }
    for (auto &[panel, which] : hit) {
        if (which == 1)
            panel->set_reset(reset_asserted(pin));
        else if (level == 1)
            panel->chip_select_high();
    }
}

} // namespace

void panel_registry_add(const std::string &name, const std::shared_ptr<DisplayPanel> &panel, int cs_pin, int rst_pin) {
    if (rst_pin >= 0) panel->set_reset(reset_asserted(rst_pin));
    std::lock_guard<std::mutex> g(g_mu);
    if (!g_listening) {
        sim_board_gpio().add_edge_listener(on_edge, nullptr);
        g_listening = true;
    }
    // Rebuilding the list drops dead panels and keeps the order of the rest, so the first live
    // entry stays the oldest.
    std::vector<Watched> live;
    for (auto &w : g_panels)
        if (!w.panel.expired()) live.push_back(w);
    live.push_back(Watched{name, panel, cs_pin, rst_pin});
    g_panels.swap(live);
}

bool panel_registry_try_first(PanelEntry *out) {
    std::unique_lock<std::mutex> g(g_mu, std::try_to_lock);
    // Gives up at once instead of waiting; out is written only when the result is true.
    if (!g.owns_lock()) return false;
    for (auto &w : g_panels)
        if (auto p = w.panel.lock()) {
            *out = PanelEntry{w.name, p};
            return true;
        }
    return false;
}

std::vector<PanelEntry> panel_registry_list() {
    std::lock_guard<std::mutex> g(g_mu);
    std::vector<PanelEntry> out;
    for (auto &w : g_panels)
        if (auto p = w.panel.lock()) out.push_back(PanelEntry{w.name, p});
    return out;
}
