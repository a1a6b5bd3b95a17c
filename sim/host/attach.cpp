// The attach form's parser and the model factory.
#include "sim/host/attach.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <memory>
#include <vector>

#include "sim/devices/eeprom_24c.h"
#include "sim/devices/gpio_model.h"
#include "sim/devices/i2c_bus.h"
#include "sim/devices/i2c_register.h"
#include "sim/devices/panel_links.h"
#include "sim/devices/panel_registry.h"
#include "sim/devices/quadrature_encoder.h"
#include "sim/devices/sd_card.h"
#include "sim/devices/spi_bus.h"
#include "sim/devices/ssd1306_panel.h"
#include "sim/devices/tft_panel.h"
#include "sim/zephyr/sim_board.h"

namespace {

// The board's silkscreen names of the header pins.
const std::map<std::string, std::string> &board_names() {
    // The table is built on the first call and shared from then on. A name that is not in it is no
    // error here: sim_pin_by_name then tries the text as a chip name.
    static const std::map<std::string, std::string> m = {
        {"D0", "P1_00"},  {"D1", "P1_01"},  {"D2", "P1_04"},  {"D3", "P1_05"},  {"D4", "P1_06"},  {"D5", "P1_07"},
        {"D6", "P1_08"},  {"D7", "P1_09"},  {"D8", "P1_10"},  {"D9", "P1_11"},  {"D10", "P1_12"}, {"D11", "P1_13"},
        {"D12", "P1_14"}, {"D13", "P1_15"}, {"D14", "P1_02"}, {"D15", "P1_03"}, {"A0", "P0_04"},  {"A1", "P0_05"},
        {"A2", "P0_06"},  {"A3", "P0_07"},  {"A4", "P0_25"},  {"A5", "P0_26"},
    };
    return m;
}

// Empty pieces are kept: "a,,b" gives "a", "" and "b", and an empty string gives one empty piece.
// parse_params relies on this to refuse doubled, leading and trailing commas.
std::vector<std::string> split(const std::string &s, char sep) {
    std::vector<std::string> out;
    size_t at = 0;
    while (true) {
        size_t next = s.find(sep, at);
        out.push_back(s.substr(at, next == std::string::npos ? std::string::npos : next - at));
        if (next == std::string::npos) return out;
        at = next + 1;
    }
}

// key=value or a bare flag (value "1").
bool parse_params(const std::string &text, std::map<std::string, std::string> *out, std::string *error) {
    // No text means no parameters. Without this return, split would yield one empty piece and the
    // loop would refuse it.
    if (text.empty()) return true;
    for (const std::string &p : split(text, ',')) {
        if (p.empty()) {
            *error = "empty parameter";
            return false;
        }
        // Only the first '=' separates, so a value may hold more of them: "img=a=b" gives img the
        // value "a=b". A value cannot hold a comma, since the split came first. When a key is
        // repeated, the last one wins.
        size_t eq = p.find('=');
        if (eq == std::string::npos)
            (*out)[p] = "1";
        else
            (*out)[p.substr(0, eq)] = p.substr(eq + 1);
    }
    return true;
}

// Base 0 lets strtol take decimal, 0x hex and, after a leading 0, octal, so "010" is 8. Trailing
// text is refused, and *out is written only on success, so callers may preset a default. A number
// too large for long is clamped by strtol and then fails the range test for the limits used here.
bool parse_number(const std::string &s, long lo, long hi, long *out) {
    if (s.empty()) return false;
    char *end;
    long v = strtol(s.c_str(), &end, 0);
    if (*end != '\0' || v < lo || v > hi) return false;
    *out = v;
    return true;
}

// Nothing is removed from params here; the function only fails on the first key, in map order,
// that known does not list. With an empty list, any key left over is an error, which is how
// attach_panel finds wires that take_pin did not take.
bool take_unknown(const std::map<std::string, std::string> &params, const std::vector<std::string> &known,
                  std::string *error) {
    for (auto &[k, v] : params) {
        bool ok = false;
        for (auto &n : known) ok = ok || n == k;
        if (!ok) {
            *error = "unknown parameter '" + k + "'";
            return false;
        }
    }
    return true;
}

bool i2c_address(const std::string &wiring, long *addr, std::string *error) {
    if (!parse_number(wiring, 0x08, 0x77, addr)) {
        *error = "bad I2C address '" + wiring + "' (0x08 to 0x77)";
        return false;
    }
    return true;
}

// A panel's size, "WxH", among the parameters (taken out of them).
bool take_panel_size(std::map<std::string, std::string> *params, int *w, int *h, std::string *error) {
    // The size arrives as a bare flag, so "240x135" is a key with the value "1"; its first 'x' is
    // at 3, giving 240 and 135. A key that starts with 'x', such as the offset x, is passed over.
    // When no key looks like a size, *w and *h keep the caller's defaults and the result is still
    // true.
    for (auto it = params->begin(); it != params->end(); ++it) {
        const std::string &k = it->first;
        size_t x = k.find('x');
        if (x == std::string::npos || x == 0 || it->second != "1") continue;
        long wv, hv;
        if (!parse_number(k.substr(0, x), 1, 4096, &wv) || !parse_number(k.substr(x + 1), 1, 4096, &hv)) {
            *error = "bad panel size '" + k + "' (WIDTHxHEIGHT)";
            return false;
        }
        *w = (int)wv;
        *h = (int)hv;
        // Erasing ends the life of both it and k, so the loop must not go on after this. A second
        // size therefore stays in the map, where take_unknown refuses it.
        params->erase(it);
        return true;
    }
    return true;
}

// A pin parameter: -1 when absent, else the pin (false for a bad name).
bool take_pin(std::map<std::string, std::string> *params, const char *key, int *pin, std::string *error) {
    *pin = -1;
    // Absence is success with *pin at -1; the caller decides whether the pin was required. A pin
    // that is found is erased, so that what remains in the map at the end is unknown.
    auto it = params->find(key);
    if (it == params->end()) return true;
    *pin = sim_pin_by_name(it->second);
    if (*pin < 0) {
        *error = std::string("bad pin ") + key + "=" + it->second + " (a board or chip pin name)";
        return false;
    }
    params->erase(it);
    return true;
}

// tft[:WxH[,x=COLSTART,y=ROWSTART]]@spi:cs=PIN[,dc=PIN][,rst=PIN][,x=..,y=..]
// ssd1306[:WxH]@i2c:ADDRESS[,rst=PIN] or @spi:cs=PIN[,dc=PIN][,rst=PIN]
// The offsets may stand with the size or with the wiring.  Without dc the
// panel reads 9-bit words.
bool attach_panel(const std::string &model, std::map<std::string, std::string> params, const std::string &bus,
                  const std::string &wiring, std::string *error) {
    bool tft = model == "tft";
    // These defaults stand when the form gives no size: the full frame memory for tft, kColumns by
    // 64 for ssd1306.
    int w = tft ? TftPanel::kRamWidth : Ssd1306Panel::kColumns, h = tft ? TftPanel::kRamHeight : 64;
    if (!take_panel_size(&params, &w, &h, error)) return false;
    std::map<std::string, std::string> wires;
    std::string addr_text;
    if (bus == "i2c" && !tft) {
        // The I2C address comes first and has no key, so it is cut off before the rest is parsed:
        // "0x3C,rst=D8" gives "0x3C" and the wire rst=D8. With no comma, substr takes the whole
        // wiring.
        size_t comma = wiring.find(',');
        addr_text = wiring.substr(0, comma);
        if (comma != std::string::npos && !parse_params(wiring.substr(comma + 1), &wires, error)) return false;
    } else if (bus == "spi") {
        if (!parse_params(wiring, &wires, error)) return false;
    } else {
        *error = tft ? "tft is an SPI device: tft:WxH@spi:cs=PIN,dc=PIN,rst=PIN"
                     : "ssd1306 is on I2C (ssd1306:WxH@i2c:0x3C) or SPI (@spi:cs=PIN,dc=PIN,rst=PIN)";
        return false;
    }
    // Offsets given with the wiring are moved to params, replacing any given with the size, so one
    // check below covers both places. For ssd1306 they land there too and are refused as unknown
    // parameters.
    for (auto &[k, v] : wires)
        if (k == "x" || k == "y") params[k] = v;
    // Both must leave wires, because wires has to be empty once cs, dc and rst are taken.
    wires.erase("x");
    wires.erase("y");
    long x0 = 0, y0 = 0;
    if (tft) {
        if (!take_unknown(params, {"x", "y"}, error)) return false;
        if ((params.count("x") && !parse_number(params["x"], 0, 320, &x0)) ||
            (params.count("y") && !parse_number(params["y"], 0, 320, &y0))) {
            *error = "bad offset (x=COLSTART,y=ROWSTART, 0 to 320)";
            return false;
        }
    } else if (!take_unknown(params, {}, error)) {
        return false;
    }
    int cs = -1, dc = -1, rst = -1;
    // The order matters: the three take_pin calls remove their keys, and only then does the empty
    // list in take_unknown mean that anything left is a mistake.
    if (!take_pin(&wires, "cs", &cs, error) || !take_pin(&wires, "dc", &dc, error) ||
        !take_pin(&wires, "rst", &rst, error) || !take_unknown(wires, {}, error))
        return false;
    std::shared_ptr<DisplayPanel> panel;
    if (tft) {
        // The size and offsets are checked before the panel is made. The casts lose nothing, as
        // parse_number has limited the offsets to 320.
        if (!TftPanel::fits(w, h, (int)x0, (int)y0, error)) return false;
        panel = std::make_shared<TftPanel>(w, h, (int)x0, (int)y0);
    } else {
        if (!Ssd1306Panel::fits(w, h, error)) return false;
        panel = std::make_shared<Ssd1306Panel>(w, h);
    }
    if (bus == "spi") {
        if (cs < 0) {
            *error = model + " on SPI needs its chip select: cs=PIN";
            return false;
        }
        // An absent dc or rst is -1. cs is known to be 0 or more here, so it cannot equal an
        // absent dc, but rst is compared only when given; otherwise two absent pins would count as
        // the same pin.
        if (cs == dc || (rst >= 0 && (rst == cs || rst == dc))) {
            *error = "cs, dc and rst must be different pins";
            return false;
        }
        // The link and the registry share the panel through the shared_ptr. The registry entry is
        // made only after the bus has accepted the link, so a taken chip select leaves no panel
        // registered.
        if (!sim_board_spi().attach(cs, std::make_unique<PanelSpiLink>(panel, dc))) {
            *error = std::string("chip select ") + sim_gpio_pin_name(cs) + " is taken";
            return false;
        }
        panel_registry_add(std::string("spi:cs=") + sim_gpio_pin_name(cs), panel, cs, rst);
        return true;
    }
    long addr;
    if (!i2c_address(addr_text, &addr, error)) return false;
    if (cs >= 0 || dc >= 0) {
        *error = "an I2C panel has no cs or dc line (only rst=PIN)";
        return false;
    }
    if (!sim_board_i2c().attach((uint16_t)addr, std::make_unique<PanelI2cLink>(panel))) {
        *error = "I2C address " + addr_text + " is taken";
        return false;
    }
    char name[16];
    // The name is built from the parsed number, not from the user's text, so "0x3C" and "60" both
    // register as "i2c:0x3c". The address is at most 0x77, so the name fits the buffer.
    snprintf(name, sizeof name, "i2c:0x%02lx", addr);
    panel_registry_add(name, panel, -1, rst);
    return true;
}

// Encoders live as long as the board process (a reset keeps them).
std::mutex g_encoders_mu;
// Guarded by g_encoders_mu. Entries are only added, never removed, so a pointer handed out by
// sim_encoder stays valid after the lock is released.
std::vector<std::unique_ptr<QuadratureEncoder>> g_encoders;

} // namespace

// The caller gets a borrowed pointer; g_encoders keeps ownership. Only the A line is compared, so
// naming an encoder's B pin finds nothing.
QuadratureEncoder *sim_encoder(const std::string &pin_a) {
    int a = sim_pin_by_name(pin_a);
    std::lock_guard<std::mutex> g(g_encoders_mu);
    for (auto &e : g_encoders)
        if (e->pin_a() == a) return e.get();
    return nullptr;
}

// Encoders are listed in the order they were attached, separated by single spaces, with pins as
// sim_gpio_pin_name spells them rather than as the attach form did. With no encoders the string is
// empty.
std::string sim_encoder_list() {
    std::lock_guard<std::mutex> g(g_encoders_mu);
    std::string s;
    for (auto &e : g_encoders) {
        if (!s.empty()) s += ' ';
        s += std::string("a=") + sim_gpio_pin_name(e->pin_a()) + ",b=" + sim_gpio_pin_name(e->pin_b());
    }
    return s;
}

// This text goes into the error for a bad fault parameter. It repeats the names in
// sd_fault_by_name's table, so a new fault has to be added in both places.
const char kSdFaultNames[] = "none, nocard, crc, write, garbage, late, silent";

bool sd_fault_by_name(const std::string &name, SdCard::Fault *out) {
    static const std::pair<const char *, SdCard::Fault> names[] = {
        {"none", SdCard::Fault::kNone},          {"nocard", SdCard::Fault::kNoCard},
        {"crc", SdCard::Fault::kCrcError},       {"write", SdCard::Fault::kWriteError},
        {"garbage", SdCard::Fault::kGarbage},    {"late", SdCard::Fault::kLate},
        {"silent", SdCard::Fault::kSilentWrite},
    };
    // The match is exact, including case. On an unknown name *out is left alone, so a caller's
    // preset survives.
    for (auto &[n, f] : names)
        if (name == n) {
            *out = f;
            return true;
        }
    return false;
}

// A board name is first turned into its chip name, then the chip names are searched in index
// order: "D4" becomes "P1_06" and the index of that pin is returned. The match is case-sensitive.
int sim_pin_by_name(const std::string &name) {
    std::string chip = name;
    auto it = board_names().find(name);
    if (it != board_names().end()) chip = it->second;
    for (int p = 0; p < GpioModel::kPins; ++p)
        if (chip == sim_gpio_pin_name(p)) return p;
    return -1;
}

// The form is cut at its first '@', then each half at its first ':'. "sd:busy=5@spi:cs=D4,img=a"
// gives model sd, parameters "busy=5", bus spi and wiring "cs=D4,img=a". An image path may thus
// contain '@' or ':', but the parameters before the bus cannot contain '@'. Each model's branch
// checks its whole form before it claims a place, so a refusal leaves nothing attached.
bool sim_attach(const std::string &spec, std::string *error) {
    size_t at = spec.find('@');
    if (at == std::string::npos) {
        *error = "an attach form is MODEL[:PARAMS]@BUS:WIRING";
        return false;
    }
    std::string model = spec.substr(0, at), place = spec.substr(at + 1);
    std::string params_text;
    size_t colon = model.find(':');
    if (colon != std::string::npos) {
        // The parameters are copied out first, because the next statement cuts them off model.
        params_text = model.substr(colon + 1);
        model = model.substr(0, colon);
    }
    std::map<std::string, std::string> params;
    if (!parse_params(params_text, &params, error)) return false;
    size_t bus_colon = place.find(':');
    if (bus_colon == std::string::npos) {
        *error = "no wiring after the bus in '" + place + "'";
        return false;
    }
    std::string bus = place.substr(0, bus_colon), wiring = place.substr(bus_colon + 1);

    if (model == "i2creg" || model == "eeprom24c32") {
        if (bus != "i2c") {
            *error = model + " is an I2C device";
            return false;
        }
        long addr;
        if (!i2c_address(wiring, &addr, error)) return false;
        std::unique_ptr<I2cTarget> target;
        if (model == "i2creg") {
            if (!take_unknown(params, {"nak_after", "stretch"}, error)) return false;
            auto reg = std::make_unique<I2cRegisterFile>();
            long v;
            if (params.count("nak_after")) {
                if (!parse_number(params["nak_after"], 0, 1 << 20, &v)) {
                    *error = "bad nak_after";
                    return false;
                }
                reg->nak_after = (int)v;
            }
            if (params.count("stretch")) {
                if (!parse_number(params["stretch"], 0, 10000000, &v)) {
                    *error = "bad stretch (microseconds)";
                    return false;
                }
                reg->stretch_us_ = (uint32_t)v;
            }
            target = std::move(reg);
        } else {
            if (!take_unknown(params, {}, error)) return false;
            target = std::make_unique<Eeprom24c>(4096, 32);
        }
        // The bus takes ownership of the target here, after the address and parameters have passed
        // their checks.
        if (!sim_board_i2c().attach((uint16_t)addr, std::move(target))) {
            *error = "I2C address " + wiring + " is taken";
            return false;
        }
        return true;
    }

    if (model == "sd") {
        if (bus != "spi") {
            *error = "sd is an SPI device";
            return false;
        }
        if (!take_unknown(params, {"v1", "sdsc", "sdhc", "busy", "delay", "fault", "remove_after"}, error))
            return false;
        std::map<std::string, std::string> wires;
        if (!parse_params(wiring, &wires, error)) return false;
        if (!take_unknown(wires, {"cs", "img"}, error)) return false;
        // A missing cs and an unknown pin name both end as -1 and share one message.
        int cs = wires.count("cs") ? sim_pin_by_name(wires["cs"]) : -1;
        if (cs < 0) {
            *error = "sd needs its chip select: cs=PIN (a board or chip pin name)";
            return false;
        }
        SdCard::Options opt;
        opt.version1 = params.count("v1") != 0;
        // High capacity is the default, so sdhc only spells it out. Either v1 or sdsc turns it
        // off, even when sdhc is given as well.
        opt.high_capacity = !opt.version1 && params.count("sdsc") == 0;
        long v;
        if (params.count("busy")) {
            if (!parse_number(params["busy"], 0, 100000, &v)) {
                *error = "bad busy";
                return false;
            }
            opt.init_busy = (int)v;
        }
        if (params.count("delay")) {
            if (!parse_number(params["delay"], 1, 8, &v)) {
                *error = "bad delay (1 to 8 bytes)";
                return false;
            }
            opt.response_delay = (int)v;
        }
        SdCard::Fault fault = SdCard::Fault::kNone;
        if (params.count("fault") && !sd_fault_by_name(params["fault"], &fault)) {
            *error = "bad fault '" + params["fault"] + "' (" + kSdFaultNames + ")";
            return false;
        }
        // -1 stands for an absent parameter, since 0 is a value the user may give.
        long remove_after = -1;
        if (params.count("remove_after") && !parse_number(params["remove_after"], 0, 1L << 30, &remove_after)) {
            *error = "bad remove_after (data blocks)";
            return false;
        }
        std::string img = wires.count("img") ? wires["img"] : sim_state_path("sd.img");
        auto card = std::make_unique<SdCard>();
        // The image is opened before the chip select is claimed. If the place turns out to be
        // taken, the card is destroyed with its unique_ptr.
        if (!card->open(img, opt, error)) return false;
        card->set_fault(fault);
        card->remove_after_blocks((int)remove_after);
        if (!sim_board_spi().attach(cs, std::move(card))) {
            *error = "chip select " + wires["cs"] + " is taken";
            return false;
        }
        return true;
    }
    if (model == "encoder") {
        if (bus != "gpio") {
            *error = "encoder is wired to two pins: encoder@gpio:a=PIN,b=PIN";
            return false;
        }
        if (!take_unknown(params, {}, error)) return false;
        std::map<std::string, std::string> wires;
        if (!parse_params(wiring, &wires, error) || !take_unknown(wires, {"a", "b"}, error)) return false;
        int a = wires.count("a") ? sim_pin_by_name(wires["a"]) : -1;
        int b = wires.count("b") ? sim_pin_by_name(wires["b"]) : -1;
        if (a < 0 || b < 0 || a == b) {
            *error = "encoder needs two different pins: a=PIN,b=PIN";
            return false;
        }
        // The lock is held from the search to the insertion, so two concurrent attaches cannot
        // both find the same pin free. Both lines of the new encoder are compared with both lines
        // of the existing ones.
        std::lock_guard<std::mutex> g(g_encoders_mu);
        for (auto &e : g_encoders)
            if (e->pin_a() == a || e->pin_b() == a || e->pin_a() == b || e->pin_b() == b) {
                *error = "a pin of that encoder already has one";
                return false;
            }
        g_encoders.push_back(std::make_unique<QuadratureEncoder>(a, b));
        return true;
    }
    if (model == "tft" || model == "ssd1306") return attach_panel(model, params, bus, wiring, error);
    *error = "unknown model '" + model + "' (i2creg, eeprom24c32, sd, encoder, tft, ssd1306)";
    return false;
}

// Without a colon the whole text is the bus and the wiring is empty, so a plain "i2c" fails as a
// bad address. Encoders have no detach form: "gpio:..." reaches the last message.
bool sim_detach(const std::string &where, std::string *error) {
    size_t colon = where.find(':');
    std::string bus = where.substr(0, colon), wiring = colon == std::string::npos ? "" : where.substr(colon + 1);
    if (bus == "i2c") {
        long addr;
        if (!i2c_address(wiring, &addr, error)) return false;
        if (sim_board_i2c().detach((uint16_t)addr)) return true;
        *error = "nothing at I2C address " + wiring;
        return false;
    }
    // rfind with position 0 is a prefix test. An unknown pin name and an empty chip select give
    // the same message.
    if (bus == "spi" && wiring.rfind("cs=", 0) == 0) {
        int cs = sim_pin_by_name(wiring.substr(3));
        if (cs >= 0 && sim_board_spi().detach(cs)) return true;
        *error = "nothing on chip select " + wiring.substr(3);
        return false;
    }
    *error = "say where: i2c:ADDRESS or spi:cs=PIN";
    return false;
}
