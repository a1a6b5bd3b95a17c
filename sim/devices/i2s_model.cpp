// The I2S listener model: counters, an event ring and the recorder hook.
// Invariant: events get increasing sequence numbers and never-decreasing
// uptimes, since both are taken under the one lock.
#include "sim/devices/i2s_model.h"

#include "sim/zephyr/kernel.h"

// Counts what the output plays, logs its events and hands the samples to a recorder. play and
// event update the state that counters and events_since read, under one non-recursive mutex. The
// recorder runs inside that lock, so it must not call back into the model. Once set_recorder
// returns, the previous recorder gets no more samples and may go away.
void I2sModel::set_recorder(I2sRecorder *recorder) {
    std::lock_guard<std::mutex> lock(mutex_);
    recorder_ = recorder;
}

void I2sModel::play(const I2sFormat &format, const uint8_t *data, size_t size, bool silent) {
    std::lock_guard<std::mutex> lock(mutex_);
    ++counters_.blocks;
    if (silent) ++counters_.silent_blocks;
    counters_.bytes += size;
    // Bytes per frame: 2 channels of 24 bits give 2 * 3 = 6. An unset format gives 0, which must
    // not divide.
    unsigned frame = format.channels * ((format.bits + 7) / 8);
    if (frame != 0) counters_.frames += size / frame;
    if (recorder_) recorder_->samples(format, data, size);
}

void I2sModel::event(const char *kind, const I2sFormat &format) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string k(kind);
    if (k == "start") {
        ++counters_.starts;
        counters_.running = true;
    } else if (k == "stop" || k == "drain" || k == "drop") {
        // A stop that follows a drain finds running already false and is not counted twice.
        if (counters_.running) ++counters_.stops;
        counters_.running = false;
    } else if (k == "underrun") {
        ++counters_.underruns;
    }
    counters_.format = format;
    Event e{next_seq_++, (int64_t)k_ticks_to_us_floor64((uint64_t)k_uptime_ticks()), k, format};
    if (ring_.size() < kEvents) {
        ring_.push_back(e);
    } else {
        ring_[e.seq % kEvents] = e;
    }
}

I2sModel::Counters I2sModel::counters() {
    std::lock_guard<std::mutex> lock(mutex_);
    return counters_;
}

std::vector<I2sModel::Event> I2sModel::events_since(uint64_t since, size_t max, uint64_t *next) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<Event> out;
    // The oldest event still held: with next_seq_ at 5000 it is 904, found in slot 904.
    uint64_t first = next_seq_ > kEvents ? next_seq_ - kEvents : 0;
    if (since < first) since = first;
    for (uint64_t s = since; s < next_seq_ && out.size() < max; ++s) out.push_back(ring_[s % kEvents]);
    *next = since + out.size();
    return out;
}

I2sModel &sim_i2s_model() {
    static I2sModel model;
    return model;
}
