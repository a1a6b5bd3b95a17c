// Model of what listens on the board's I2S output: it is handed every block
// the controller plays, in playing order, with the stream's format, and
// every start, stop, drain, drop and underrun as an event with its uptime.
// It keeps counters and a ring of recent events (read through the control
// socket) and passes the samples on to one recorder (the --audio-wav
// capture), under its own lock, so recorded blocks never interleave.
// Thread-safe: the controller's timer context and host threads may call it.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <mutex>
#include <string>
#include <vector>

struct I2sFormat {
    uint32_t rate = 0;    // frames per second
    uint8_t channels = 0; // samples per frame
    uint8_t bits = 0;     // bits per sample (8, 16, 24 or 32)
    bool operator==(const I2sFormat &o) const { return rate == o.rate && channels == o.channels && bits == o.bits; }
};

// Receives the played samples; called with the model's lock held.
class I2sRecorder {
  public:
    virtual ~I2sRecorder() = default;
    virtual void samples(const I2sFormat &format, const uint8_t *data, size_t size) = 0;
};

class I2sModel {
  public:
    static constexpr size_t kEvents = 4096;

    struct Event {
        uint64_t seq;
        int64_t uptime_us;
        std::string kind; // "start", "stop", "drain", "drop", "underrun", "configure"
        I2sFormat format;
    };
    struct Counters {
        uint64_t blocks = 0, bytes = 0, frames = 0, silent_blocks = 0, underruns = 0, starts = 0, stops = 0;
        bool running = false;
        I2sFormat format;
    };

    void set_recorder(I2sRecorder *recorder);
    // A block begins to play; `silent` marks the silence played for an underrun.
    void play(const I2sFormat &format, const uint8_t *data, size_t size, bool silent);
    void event(const char *kind, const I2sFormat &format);

    Counters counters();
    // Events with a sequence number of at least `since`, oldest first (at
    // most `max`); *next is the number to ask from next time.
    std::vector<Event> events_since(uint64_t since, size_t max, uint64_t *next);

  private:
    std::mutex mutex_;
    I2sRecorder *recorder_ = nullptr;
    Counters counters_;
    std::vector<Event> ring_;
    uint64_t next_seq_ = 0;
};

I2sModel &sim_i2s_model();
