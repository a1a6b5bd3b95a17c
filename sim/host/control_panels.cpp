// The panel commands over the panel registry.
#include "sim/host/control_panels.h"

#include <stdio.h>
#include <stdlib.h>

#include "sim/devices/gpio_model.h"
#include "sim/devices/panel_registry.h"
#include "sim/host/attach.h"
#include "sim/host/png_writer.h"
#include "sim/zephyr/sim_board.h"

namespace {

// The registry's name for where: "spi:cs=D10" and "spi:cs=P1_12" are one
// place, "i2c:0x3C" and "i2c:60" another; "" for a form that names none.
std::string place_name(const std::string &where) {
    // The pin goes from name to number and back to one spelling, so aliases compare equal as text.
    // An unknown pin gives "".
    if (where.rfind("spi:cs=", 0) == 0) {
        int pin = sim_pin_by_name(where.substr(7));
        return pin < 0 ? "" : std::string("spi:cs=") + sim_gpio_pin_name(pin);
    }
    if (where.rfind("i2c:", 0) == 0) {
        char *end;
        // Base 0 takes decimal, 0x hex and leading-zero octal. The test below refuses trailing
        // text, an address without digits and values outside the 7-bit range; the print then gives
        // two hex digits, so "i2c:60" becomes "i2c:0x3c".
        long addr = strtol(where.c_str() + 4, &end, 0);
        if (*end != '\0' || end == where.c_str() + 4 || addr < 0 || addr > 0x7f) return "";
        char buf[16];
        snprintf(buf, sizeof buf, "i2c:0x%02lx", addr);
        return buf;
    }
    return "";
}

// The panel a request names with "panel": a place, a model ("tft",
// "ssd1306": the first of it), or nothing (the first panel).
bool find_panel(const JsonValue &req, PanelEntry *out, std::string *error) {
    std::vector<PanelEntry> panels = panel_registry_list();
    const JsonValue *v = req.get("panel");
    // A null "panel" counts as an absent one and picks the first panel; other non-strings are
    // refused.
    if (v != nullptr && !v->is_null() && !v->is_string()) {
        *error = "\"panel\" must be a string: where the panel is (spi:cs=PIN, i2c:ADDRESS) or its model";
        return false;
    }
    std::string want = v != nullptr && v->is_string() ? v->as_string() : "";
    std::string place = place_name(want);
    for (auto &p : panels) {
        std::string model = p.panel->describe();
        // The model is the part of describe() before its first colon. Without a colon, find gives
        // npos and substr keeps the whole text.
        model = model.substr(0, model.find(':'));
        if (want.empty() || p.name == place || model == want) {
            *out = p;
            return true;
        }
    }
    *error = panels.empty() ? "no panel is attached" : "no panel '" + want + "' (see the panels command)";
    return false;
}

// Shared by control_panels and control_snapshot, so both replies describe a panel with the same
// members.
void put_counters(JsonValue *row, const PanelEntry &p) {
    DisplayPanel::Counters c = p.panel->counters();
    row->set("panel", JsonValue::string(p.name));
    row->set("model", JsonValue::string(p.panel->describe()));
    row->set("width", JsonValue::number(p.panel->width()));
    row->set("height", JsonValue::number(p.panel->height()));
    row->set("frames", JsonValue::number((double)c.frames));
    row->set("bytes", JsonValue::number((double)c.bytes));
    row->set("commands", JsonValue::number((double)c.commands));
    row->set("data_bytes", JsonValue::number((double)c.data_bytes));
    row->set("resets", JsonValue::number((double)c.resets));
}

} // namespace

bool control_panels(const JsonValue &, JsonValue *reply, std::string *, ControlAfter *) {
    JsonValue list = JsonValue::array();
    for (auto &p : panel_registry_list()) {
        JsonValue row = JsonValue::object();
        put_counters(&row, p);
        JsonValue state = JsonValue::object();
        for (auto &[k, v] : p.panel->state()) state.set(k, JsonValue::number((double)v));
        row.set("state", std::move(state));
        list.push(std::move(row));
    }
    reply->set("panels", std::move(list));
    return true;
}

bool control_snapshot(const JsonValue &req, JsonValue *reply, std::string *error, ControlAfter *) {
    const JsonValue *path = req.get("path");
    // The path and then the panel are checked before anything is written, so a request refused
    // here creates no file. The empty-path test also lets file[0] below stand for a real
    // character.
    if (path == nullptr || !path->is_string() || path->as_string().empty()) {
        *error = "\"path\" must name the PNG file to write";
        return false;
    }
    PanelEntry p;
    if (!find_panel(req, &p, error)) return false;
    // A relative path is in the state directory, beside the socket.
    std::string file = path->as_string();
    if (file[0] != '/') file = sim_state_path(file.c_str());
    // The reply is filled only once the image is written; on failure it stays untouched and the
    // writer is handed the error text to fill.
    if (!png_write_image(file, p.panel->image(), error)) return false;
    put_counters(reply, p);
    // This is the path after resolution, so a client that sent a relative one learns where the
    // file is.
    reply->set("path", JsonValue::string(file));
    return true;
}
