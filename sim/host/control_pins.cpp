// The pin commands of the control socket over the board's GPIO model.
// Pins are named as microcontroller.pin names them (P0_00 .. P1_15) or by
// the board's names (the DK's silkscreen and function names, as the board
// module lists them).
//
// Pulse trains run on threads of their own and time their steps with the
// kernel's sleep, so they follow board time (exact under --clock virtual).
// Invariant: a pin's train runs only while its generation is the one it
// started with; any later drive or pulse of that pin moves the generation on.
#include "sim/host/control_pins.h"

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "sim/devices/gpio_model.h"
#include "sim/zephyr/errno.h"
#include "sim/zephyr/kernel.h"
#include "sim/zephyr/sim_clock.h"

namespace {

// One row of the name table. Several names may share a pin: LED, LED0 and GREEN_LED_0 are all pin
// 28.
struct BoardName {
    const char *name;
    int pin;
};

// Model indexes run through both ports: port 0 has 0 to 31 and port 1 starts at 32, so P1(12) is
// 44.
constexpr int P0(int n) { return n; }
constexpr int P1(int n) { return 32 + n; }

// The board's names, in the board module's order.
const BoardName kBoardNames[] = {
    {"A0", P0(4)},
    {"A1", P0(5)},
    {"A2", P0(6)},
    {"A3", P0(7)},
    {"PUSH_BUTTON_3", P0(8)},
    {"PUSH_BUTTON_4", P0(9)},
    {"PUSH_BUTTON_1", P0(23)},
    {"PUSH_BUTTON_2", P0(24)},
    {"A4", P0(25)},
    {"A5", P0(26)},
    {"GREEN_LED_0", P0(28)},
    {"LED", P0(28)},
    {"LED0", P0(28)},
    {"MCUBOOT_LED0", P0(28)},
    {"GREEN_LED_1", P0(29)},
    {"LED1", P0(29)},
    {"GREEN_LED_2", P0(30)},
    {"LED2", P0(30)},
    {"GREEN_LED_3", P0(31)},
    {"LED3", P0(31)},
    {"D0", P1(0)},
    {"D1", P1(1)},
    {"D14", P1(2)},
    {"D15", P1(3)},
    {"D2", P1(4)},
    {"D3", P1(5)},
    {"D4", P1(6)},
    {"D5", P1(7)},
    {"D6", P1(8)},
    {"D7", P1(9)},
    {"D8", P1(10)},
    {"D9", P1(11)},
    {"D10", P1(12)},
    {"D11", P1(13)},
    {"D12", P1(14)},
    {"D13", P1(15)},
};

// Four bits from 28 up, pins 28 to 31: the ones the table gives LED names. describe() adds "lit"
// for these alone.
constexpr uint64_t kLedPins = 0xFull << 28;
constexpr size_t kMaxTrain = 1024;
// One minute, well inside uint32_t, so control_pulse can narrow a checked duration without loss.
constexpr double kMaxStepUs = 60e6;
constexpr int kMaxTrains = 16;

// One counter per pin, stepped by control_pin when it drives and by control_pulse. A train keeps
// the number it was started with and compares it before each drive. Atomic, because trains read it
// from their own threads.
std::atomic<unsigned> g_generation[GpioModel::kPins];
// Trains started and not yet ended: control_pulse counts one in before its thread exists, and
// run_train counts itself out.
std::atomic<int> g_trains{0};

bool pin_arg(const JsonValue &req, const char *key, int *pin, std::string *error) {
    const JsonValue *v = req.get(key);
    if (!v || !v->is_string()) {
        *error = std::string("\"") + key + "\" must be a pin name (such as \"P0_23\" or \"PUSH_BUTTON_1\")";
        return false;
    }
    *pin = control_pin_index(v->as_string());
    if (*pin < 0) {
        *error = "unknown pin \"" + v->as_string() + "\"";
        return false;
    }
    return true;
}

// A level member: 0, 1 or null (-1); absent gives dflt.
bool level_arg(const JsonValue &req, const char *key, int dflt, bool null_ok, int *out, std::string *error) {
    const JsonValue *v = req.get(key);
    if (!v) {
        *out = dflt;
        return true;
    }
    if (v->is_null() && null_ok) {
        *out = -1;
        return true;
    }
    if (v->is_int_in(0, 1)) {
        *out = (int)v->as_number();
        return true;
    }
    *error = std::string("\"") + key + "\" must be 0, 1" + (null_ok ? " or null" : "");
    return false;
}

// Absent gives dflt, which is not range-checked. The value stays a double for the caller to cast,
// which is exact for the ranges used here.
bool int_arg(const JsonValue &req, const char *key, double lo, double hi, double dflt, double *out,
             std::string *error) {
    const JsonValue *v = req.get(key);
    if (!v) {
        *out = dflt;
        return true;
    }
    if (!v->is_int_in(lo, hi)) {
        char buf[128];
        snprintf(buf, sizeof buf, "\"%s\" must be a whole number from %.0f to %.0f", key, lo, hi);
        *error = buf;
        return false;
    }
    *out = v->as_number();
    return true;
}

// The switch has no default label, so compilers that warn about unhandled enumerators can point at
// a new drive kind. The last return covers values outside the enum.
const char *drive_name(GpioModel::Drive d) {
    switch (d) {
        case GpioModel::Drive::kPushPull: return "push-pull";
        case GpioModel::Drive::kOpenDrain: return "open-drain";
        case GpioModel::Drive::kOpenSource: return "open-source";
    }
    return "?";
}

// The reverse of level_arg's coding: a negative level means no level and is shown as null.
JsonValue level_or_null(int level) { return level < 0 ? JsonValue::null() : JsonValue::number(level); }

// All members come from a single view of the pin, so they agree with each other even while a train
// is driving it.
void describe(int pin, JsonValue *reply) {
    GpioModel::PinView v = sim_board_gpio().view(pin);
    reply->set("pin", JsonValue::string(sim_gpio_pin_name(pin)));
    reply->set("level", JsonValue::number(v.level));
    reply->set("floating", JsonValue::boolean(v.floating));
    reply->set("drive", level_or_null(v.outside));
    const char *mode = v.config.output  ? (v.config.input ? "input+output" : "output")
                       : v.config.input ? "input"
                                        : "disconnected";
    reply->set("mode", JsonValue::string(mode));
    reply->set("pull", v.config.pull == GpioModel::Pull::kUp     ? JsonValue::string("up")
                       : v.config.pull == GpioModel::Pull::kDown ? JsonValue::string("down")
                                                                 : JsonValue::null());
    reply->set("output", v.config.output ? JsonValue::string(drive_name(v.config.drive)) : JsonValue::null());
    reply->set("latch", JsonValue::number(v.latch));
    reply->set("contention", JsonValue::boolean(v.contention));
    // The LEDs light at level 0. The mask is shifted as 1ull because pin numbers reach 47, past
    // the width of an int.
    if (kLedPins & (1ull << pin)) reply->set("lit", JsonValue::boolean(v.level == 0));
}

// The body of a train's thread. It owns its copy of the steps, since the request may be gone
// before the thread runs.
void run_train(int pin, unsigned generation, std::vector<uint32_t> steps, int level, int then) {
    // On the virtual clock the train holds time still between its steps'
    // wake-ups and drives, as a board thread would.
    sim_clock_join();
    GpioModel &m = sim_board_gpio();
    for (size_t i = 0; i < steps.size(); ++i) {
        // A newer drive or pulse is noticed only here, after the current step's sleep has run out;
        // the sleep itself is not cut short.
        if (g_generation[pin].load() != generation) break;
        // Odd steps flip the level: with level 0, three steps drive 0, 1, 0.
        m.drive_outside(pin, level ^ (int)(i & 1));
        k_sleep(K_USEC(steps[i]));
    }
    // A train that was overtaken leaves the pin as the newer command set it; only an undisturbed
    // one applies its closing level, -1 when "then" was null or absent.
    if (g_generation[pin].load() == generation) m.drive_outside(pin, then);
    --g_trains;
    sim_clock_leave();
}

} // namespace

// The match is exact, including case. Pin names are tried before board names, so a table row
// cannot hide one.
int control_pin_index(const std::string &name) {
    for (int i = 0; i < GpioModel::kPins; ++i)
        if (name == sim_gpio_pin_name(i)) return i;
    for (const BoardName &b : kBoardNames)
        if (name == b.name) return b.pin;
    return -1;
}

bool control_pin(const JsonValue &req, JsonValue *reply, std::string *error, ControlAfter *) {
    int pin, drive;
    if (!pin_arg(req, "pin", &pin, error)) return false;
    // Without "drive" the command only reads, and a running train goes on. A null "drive" counts
    // as present and passes -1 to the model.
    if (req.get("drive")) {
        if (!level_arg(req, "drive", -1, true, &drive, error)) return false;
        // Stepped before the drive. The other way round, a train waking between the two lines
        // would still find its own number and drive over the new level.
        ++g_generation[pin];
        sim_board_gpio().drive_outside(pin, drive);
    }
    describe(pin, reply);
    return true;
}

bool control_pins(const JsonValue &, JsonValue *reply, std::string *, ControlAfter *) {
    JsonValue levels = JsonValue::object();
    for (int i = 0; i < GpioModel::kPins; ++i)
        levels.set(sim_gpio_pin_name(i), JsonValue::number(sim_board_gpio().view(i).level));
    reply->set("levels", std::move(levels));
    return true;
}

bool control_pulse(const JsonValue &req, JsonValue *reply, std::string *error, ControlAfter *) {
    int pin, level, then;
    if (!pin_arg(req, "pin", &pin, error)) return false;
    // "level" refuses null because run_train flips it with XOR, which works for 0 and 1 but would
    // turn -1 into -2.
    if (!level_arg(req, "level", 0, false, &level, error) || !level_arg(req, "then", -1, true, &then, error)) {
        return false;
    }
    const JsonValue *train = req.get("train");
    if (!train || !train->is_array() || train->items().empty() || train->items().size() > kMaxTrain) {
        *error = "\"train\" must be a list of 1 to 1024 durations in microseconds";
        return false;
    }
    std::vector<uint32_t> steps;
    double total = 0;
    // The whole train is checked before anything starts, so a bad last duration leaves the pin
    // alone. The sum is kept for ends_us.
    for (const JsonValue &d : train->items()) {
        if (!d.is_int_in(1, kMaxStepUs)) {
            *error = "each duration of \"train\" must be a whole number of microseconds from 1 to 60000000";
            return false;
        }
        steps.push_back((uint32_t)d.as_number());
        total += d.as_number();
    }
    // Counted first and tested after, so two threads could not both take the last slot. With 16
    // running, the count becomes 17, is taken back and the request is refused.
    if (++g_trains > kMaxTrains) {
        --g_trains;
        *error = "too many pulse trains running (at most 16)";
        return false;
    }
    // Taken after the last refusal, so a refused pulse does not stop the pin's current train. An
    // overtaken train keeps its slot until it wakes and ends.
    unsigned generation = ++g_generation[pin];
    // Read before the thread exists, so starts_us is never later than the first drive. The end is
    // planned, not measured: at 1000, a train of 500 and 200 reports 1700.
    int64_t now = GpioModel::now_us();
    std::thread(run_train, pin, generation, std::move(steps), level, then).detach();
    reply->set("pin", JsonValue::string(sim_gpio_pin_name(pin)));
    reply->set("starts_us", JsonValue::number((double)now));
    reply->set("ends_us", JsonValue::number((double)now + total));
    return true;
}

bool control_mark(const JsonValue &, JsonValue *reply, std::string *, ControlAfter *) {
    reply->set("mark", JsonValue::number((double)sim_board_gpio().mark()));
    reply->set("t_us", JsonValue::number((double)GpioModel::now_us()));
    return true;
}

bool control_history(const JsonValue &req, JsonValue *reply, std::string *error, ControlAfter *) {
    double since, max;
    int pin = -1;
    const JsonValue *s = req.get("since");
    // The limit is 2^53 - 1; whole numbers up to it are exact in a double, so the cast to uint64_t
    // below changes nothing.
    if (!s || !s->is_int_in(0, 9007199254740991.0)) {
        *error = "\"since\" must be a mark (a whole number from 0)";
        return false;
    }
    since = s->as_number();
    // An absent "pin" leaves -1, no particular pin. A null one is refused, unlike in
    // control_gpio_fail.
    if (req.get("pin") && !pin_arg(req, "pin", &pin, error)) return false;
    if (!int_arg(req, "max", 1, 100000, 10000, &max, error)) return false;
    uint64_t lost = 0, next = 0;
    std::vector<GpioModel::Event> events = sim_board_gpio().history((uint64_t)since, pin, (size_t)max, &lost, &next);
    JsonValue list = JsonValue::array();
    for (const GpioModel::Event &e : events) {
        JsonValue row = JsonValue::object();
        row.set("t_us", JsonValue::number((double)e.t_us));
        row.set("pin", JsonValue::string(sim_gpio_pin_name(e.pin)));
        row.set("level", JsonValue::number(e.level));
        row.set("floating", JsonValue::boolean(e.floating));
        list.push(std::move(row));
    }
    reply->set("events", std::move(list));
    reply->set("next", JsonValue::number((double)next));
    reply->set("lost", JsonValue::number((double)lost));
    return true;
}

bool control_gpio_fail(const JsonValue &req, JsonValue *reply, std::string *error, ControlAfter *) {
    // -1 stays when "pin" is absent or null, goes to the model as it is, and is reported back as
    // null.
    int pin = -1;
    const JsonValue *p = req.get("pin");
    if (p && !p->is_null() && !pin_arg(req, "pin", &pin, error)) return false;
    double count, err;
    // By default one failure with -Z_EIO. Errors are given as negative codes, so a positive number
    // is refused.
    if (!int_arg(req, "count", 1, 1000000, 1, &count, error) || !int_arg(req, "error", -200, -1, -Z_EIO, &err, error)) {
        return false;
    }
    sim_board_gpio().fail_configure(pin, (int)err, (unsigned)count);
    reply->set("pin", pin < 0 ? JsonValue::null() : JsonValue::string(sim_gpio_pin_name(pin)));
    return true;
}

// Adds to an object the caller owns; the gpio_ prefix keeps these names apart from other counters
// in it.
void control_gpio_counters(JsonValue *c) {
    GpioModel::Counters g = sim_board_gpio().counters();
    c->set("gpio_configures", JsonValue::number((double)g.configures));
    c->set("gpio_configure_failures", JsonValue::number((double)g.configure_failures));
    c->set("gpio_latch_writes", JsonValue::number((double)g.latch_writes));
    c->set("gpio_input_reads", JsonValue::number((double)g.input_reads));
    c->set("gpio_outside_drives", JsonValue::number((double)g.outside_drives));
    c->set("gpio_level_changes", JsonValue::number((double)g.events));
    c->set("gpio_contentions", JsonValue::number((double)g.contentions));
}
