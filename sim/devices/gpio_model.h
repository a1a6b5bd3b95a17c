// Model of the board's 48 GPIO lines (the chip's port 0, bits 0-31, and
// port 1, bits 0-15; line n of port p is pin p * 32 + n here) and of what
// the board wires to them.
//
// Each line has the chip's configuration (input buffer connected or not,
// output driver on or off with push-pull, open-drain or open-source drive,
// pull-up, pull-down or none), its output latch, and what the outside world
// does to it (drives it low or high, or leaves it alone).  Its level is
// resolved from all of them in this order: a driver wins (the outside over
// the chip when both drive, which is counted as contention); else the
// chip's pull; else the board's load (the four LEDs hang between VDD and
// their pins, so an undriven LED line sits high); else the line floats,
// which reads as 0 and is reported as floating.  Open drain drives only a
// 0 (a 1 releases the line), open source only a 1.
//
// Every change of a level (or of floating) is one event: it gets the next
// sequence number and the uptime in microseconds, goes into a ring of the
// most recent events (the history a client reads since a mark) and to the
// recorder (the VCD capture) while the model's lock is held, so recorded
// times never go backwards; then, with the lock released, to the edge
// listeners (the interrupt logic of the GPIO driver).
//
// Fault injection: the next N configurations of a line (or of any line)
// fail with a given error and change nothing.
// Thread-safe: the firmware's threads and the host's (control socket,
// pulse trains) may call anything at any time.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <atomic>
#include <mutex>
#include <vector>

class GpioModel {
  public:
    static constexpr int kPins = 48;
    static constexpr int kHistory = 1 << 16;

    enum class Drive : uint8_t { kPushPull, kOpenDrain, kOpenSource };
    enum class Pull : uint8_t { kNone, kUp, kDown };

    struct Config {
        bool input = false;  // input buffer connected
        bool output = false; // output driver enabled
        Drive drive = Drive::kPushPull;
        Pull pull = Pull::kNone;
    };

    // What a line shows; outside is -1 (released), 0 or 1.
    struct PinView {
        Config config;
        bool latch;
        int outside;
        int level;
        bool floating;
        bool contention; // chip and outside drive opposite levels
    };

    struct Event {
        uint64_t seq;
        int64_t t_us;
        uint8_t pin;
        uint8_t level;
        bool floating;
    };

    struct Counters {
        uint64_t configures, configure_failures, latch_writes, input_reads, outside_drives, events, contentions;
    };

    // Called under the model's lock for every event, in order.
    using Recorder = void (*)(void *ctx, const Event &e);
    // Called without the lock after the change, on the thread that made it.
    using EdgeListener = void (*)(void *ctx, int pin, int level);

    GpioModel();

    // 0, or the injected error (the configuration is then unchanged).
    int configure(int pin, const Config &config);
    void set_latch(int pin, bool high);
    bool latch(int pin);
    // The input register of a port (p = 0 or 1): bit n is line n's level
    // when its input buffer is connected, else 0.
    uint32_t read_port(int port);
    // -1 releases the line; 0 or 1 drives it.
    void drive_outside(int pin, int level);
    PinView view(int pin);

    // The sequence number the next event will get.
    uint64_t mark();
    // Events with seq >= since (of one pin, or all when pin < 0), at most max;
    // *lost counts those after `since` that the ring no longer holds, *next
    // is the mark to read on from.
    std::vector<Event> history(uint64_t since, int pin, size_t max, uint64_t *lost, uint64_t *next);

    void fail_configure(int pin, int error, unsigned count); // pin < 0: any line
    Counters counters();

    void set_recorder(Recorder fn, void *ctx);
    void add_edge_listener(EdgeListener fn, void *ctx);

    // The uptime in microseconds that events are stamped with.
    static int64_t now_us();

  private:
    struct Line {
        Config config;
        bool latch = false;
        int8_t outside = -1;
        uint8_t level = 0;
        bool floating = true;
        bool contention = false;
    };
    struct Fault {
        int pin;
        int error;
        unsigned count;
    };
    struct Change {
        int pin;
        int level;
    };

    // Re-resolves a line under the lock; true (and *out filled) on an event.
    bool resolve_locked(int pin, Change *out);
    void notify(const Change &c);

    std::mutex mu_;
    Line lines_[kPins];
    std::vector<Event> ring_;
    uint64_t next_seq_ = 0;
    std::vector<Fault> faults_;
    Counters counters_ = {};
    Recorder recorder_ = nullptr;
    void *recorder_ctx_ = nullptr;
    struct Listener {
        EdgeListener fn;
        void *ctx;
    };
    // Set up before the firmware starts; read without the lock.
    static constexpr int kMaxListeners = 4;
    Listener listeners_[kMaxListeners] = {};
    std::atomic<int> listener_count_{0};
};

// The board's one GPIO model; lives for the whole process.
GpioModel &sim_board_gpio();
// Name of pin index p as microcontroller.pin calls it ("P0_28").
const char *sim_gpio_pin_name(int pin);
