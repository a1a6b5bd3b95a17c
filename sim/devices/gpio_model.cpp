// The GPIO lines' resolution, their event ring and their fault injection.
// Invariant: a line's level and floating flag are always what resolve()
// gives for its current configuration, latch and outside drive, and every
// change of them is exactly one event.
#include "sim/devices/gpio_model.h"

#include <stdio.h>

#include "sim/zephyr/kernel.h"

namespace {

// The DK's four LEDs (P0_28 to P0_31) hang between VDD and their pins.
constexpr uint64_t kBoardLoadHigh = 0xFull << 28;

} // namespace

// Power-up: every line disconnected, so only the board's load decides.
GpioModel::GpioModel() : ring_(kHistory) {
    // Levels are set directly rather than through resolve_locked(), so power-up produces no events
    // and the first real change gets sequence number 0.
    for (int i = 0; i < kPins; ++i) {
        if (kBoardLoadHigh & (1ull << i)) {
            lines_[i].level = 1;
            lines_[i].floating = false;
        }
    }
}

int64_t GpioModel::now_us() { return (int64_t)k_ticks_to_us_floor64((uint64_t)k_uptime_ticks()); }

// The caller holds mu_ and, on true, passes *out to notify() once the lock is released.
bool GpioModel::resolve_locked(int pin, Change *out) {
    Line &l = lines_[pin];
    int chip = -1; // what the chip's driver does: -1 nothing, 0 or 1
    if (l.config.output) {
        switch (l.config.drive) {
            case Drive::kPushPull: chip = l.latch; break;
            case Drive::kOpenDrain: chip = l.latch ? -1 : 0; break;
            case Drive::kOpenSource: chip = l.latch ? 1 : -1; break;
        }
    }
    int level;
    bool floating = false;
    bool contention = chip >= 0 && l.outside >= 0 && chip != l.outside;
    if (l.outside >= 0) {
        level = l.outside;
    } else if (chip >= 0) {
        level = chip;
    } else if (l.config.pull != Pull::kNone) {
        level = l.config.pull == Pull::kUp;
    } else if (kBoardLoadHigh & (1ull << pin)) {
        level = 1;
    } else {
        level = 0;
        floating = true;
    }
    // Counted only when contention begins, and before the early return below: if the outside holds
    // 0 and the chip's output goes from 0 to 1, the level stays 0 but contention has started.
    if (contention && !l.contention) ++counters_.contentions;
    l.contention = contention;
    // Floating counts as a change too: releasing an unpulled line that was driven low is an event
    // although its level stays 0.
    if (level == l.level && floating == l.floating) return false;
    l.level = (uint8_t)level;
    l.floating = floating;
    Event e{next_seq_++, now_us(), (uint8_t)pin, (uint8_t)level, floating};
    // The slot is the sequence number modulo the ring size, so event 65536 overwrites event 0;
    // history() relies on the same mapping.
    ring_[e.seq % kHistory] = e;
    ++counters_.events;
    // The recorder runs with mu_ held, and the mutex is not recursive, so a recorder that calls
    // back into a locking method would deadlock.
    if (recorder_) recorder_(recorder_ctx_, e);
    *out = Change{pin, level};
    return true;
}

// Runs without mu_, so a listener may call the model again. The level passed is the one resolved
// for this change; another thread may have moved the line since.
void GpioModel::notify(const Change &c) {
    int n = listener_count_.load();
    for (int i = 0; i < n; ++i) listeners_[i].fn(listeners_[i].ctx, c.pin, c.level);
}

int GpioModel::configure(int pin, const Config &config) {
    Change c;
    bool changed;
    {
        std::lock_guard<std::mutex> g(mu_);
        ++counters_.configures;
        for (size_t i = 0; i < faults_.size(); ++i) {
            Fault &f = faults_[i];
            // The earliest queued fault that matches wins, whether it names this pin or any pin,
            // and uses up one of its count.
            if (f.pin < 0 || f.pin == pin) {
                // Copied out first, because the erase invalidates the reference f.
                int error = f.error;
                if (--f.count == 0) faults_.erase(faults_.begin() + (long)i);
                ++counters_.configure_failures;
                return error;
            }
        }
        lines_[pin].config = config;
        changed = resolve_locked(pin, &c);
    }
    if (changed) notify(c);
    return 0;
}

void GpioModel::set_latch(int pin, bool high) {
    Change c;
    bool changed;
    {
        std::lock_guard<std::mutex> g(mu_);
        ++counters_.latch_writes;
        // The latch is kept even while the output driver is off, and takes effect when configure()
        // enables it.
        lines_[pin].latch = high;
        changed = resolve_locked(pin, &c);
    }
    if (changed) notify(c);
}

bool GpioModel::latch(int pin) {
    std::lock_guard<std::mutex> g(mu_);
    return lines_[pin].latch;
}

uint32_t GpioModel::read_port(int port) {
    std::lock_guard<std::mutex> g(mu_);
    ++counters_.input_reads;
    uint32_t bits = 0;
    // Port 1 has only 16 lines, so its upper 16 bits read as 0.
    int base = port * 32, n = port == 0 ? 32 : kPins - 32;
    for (int i = 0; i < n; ++i) {
        const Line &l = lines_[base + i];
        if (l.config.input && l.level) bits |= 1u << i;
    }
    return bits;
}

void GpioModel::drive_outside(int pin, int level) {
    Change c;
    bool changed;
    {
        std::lock_guard<std::mutex> g(mu_);
        ++counters_.outside_drives;
        // Any negative level means released, and any positive level is stored as 1.
        lines_[pin].outside = (int8_t)(level < 0 ? -1 : level != 0);
        changed = resolve_locked(pin, &c);
    }
    if (changed) notify(c);
}

GpioModel::PinView GpioModel::view(int pin) {
    std::lock_guard<std::mutex> g(mu_);
    const Line &l = lines_[pin];
    return PinView{l.config, l.latch, l.outside, l.level, l.floating, l.contention};
}

uint64_t GpioModel::mark() {
    std::lock_guard<std::mutex> g(mu_);
    return next_seq_;
}

std::vector<GpioModel::Event> GpioModel::history(uint64_t since, int pin, size_t max, uint64_t *lost, uint64_t *next) {
    std::lock_guard<std::mutex> g(mu_);
    // If next_seq_ is 65546, the ring holds events 10 to 65545; a reader asking from 4 has lost 6
    // and starts at 10.
    uint64_t oldest = next_seq_ > (uint64_t)kHistory ? next_seq_ - kHistory : 0;
    *lost = since < oldest ? oldest - since : 0;
    std::vector<Event> out;
    uint64_t s = since < oldest ? oldest : since;
    // max limits the matching events, not those scanned. The loop stops just after the last one
    // returned, so reading on from *next neither repeats nor skips an event.
    for (; s < next_seq_ && out.size() < max; ++s) {
        const Event &e = ring_[s % kHistory];
        if (pin < 0 || e.pin == pin) out.push_back(e);
    }
    *next = s > since ? s : since;
    return out;
}

void GpioModel::fail_configure(int pin, int error, unsigned count) {
    std::lock_guard<std::mutex> g(mu_);
    // A count of 0 is ignored; if queued, the decrement in configure() would wrap and the fault
    // would last for billions of calls.
    if (count > 0) faults_.push_back(Fault{pin, error, count});
}

GpioModel::Counters GpioModel::counters() {
    std::lock_guard<std::mutex> g(mu_);
    return counters_;
}

void GpioModel::set_recorder(Recorder fn, void *ctx) {
    std::lock_guard<std::mutex> g(mu_);
    recorder_ = fn;
    recorder_ctx_ = ctx;
}

void GpioModel::add_edge_listener(EdgeListener fn, void *ctx) {
    std::lock_guard<std::mutex> g(mu_);
    int n = listener_count_.load();
    if (n == kMaxListeners) return;
    listeners_[n] = Listener{fn, ctx};
    // The count is raised only after the slot is filled, because notify() reads both without the
    // lock and must not see an empty entry.
    listener_count_.store(n + 1);
}

GpioModel &sim_board_gpio() {
    // Allocated and never deleted, so threads still running while the process exits keep a valid
    // model.
    static GpioModel *model = new GpioModel;
    return *model;
}

const char *sim_gpio_pin_name(int pin) {
    // Six bytes hold "P0_28" and its terminator. The table is static, so returned pointers stay
    // valid, and call_once lets several threads ask first.
    static char names[GpioModel::kPins][6];
    static std::once_flag once;
    std::call_once(once, [] {
        for (int i = 0; i < GpioModel::kPins; ++i) snprintf(names[i], sizeof names[i], "P%d_%02d", i / 32, i % 32);
    });
    return pin >= 0 && pin < GpioModel::kPins ? names[pin] : "?";
}
