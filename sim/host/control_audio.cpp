// Audio commands over the I2S model.  Invariant: they only read the model.
#include "sim/host/control_audio.h"

#include "sim/devices/i2s_model.h"
#include "sim/host/wav_capture.h"

namespace {

// Both handlers use this, so a format has the same three keys in the state reply and in each log
// event.
JsonValue format_json(const I2sFormat &f) {
    JsonValue o = JsonValue::object();
    o.set("rate", JsonValue::number(f.rate));
    o.set("channels", JsonValue::number(f.channels));
    o.set("bits", JsonValue::number(f.bits));
    return o;
}

} // namespace

bool control_audio(const JsonValue &, JsonValue *reply, std::string *, ControlAfter *) {
    // The counters are copied once, so every field taken from c belongs to the same reading; the
    // two WAV figures below are asked for separately and may be slightly later.
    I2sModel::Counters c = sim_i2s_model().counters();
    reply->set("running", JsonValue::boolean(c.running));
    reply->set("format", format_json(c.format));
    // JSON numbers are built from doubles, which hold whole numbers exactly up to 2^53; a larger
    // count would be rounded.
    reply->set("blocks", JsonValue::number((double)c.blocks));
    reply->set("bytes", JsonValue::number((double)c.bytes));
    reply->set("frames", JsonValue::number((double)c.frames));
    reply->set("silent_blocks", JsonValue::number((double)c.silent_blocks));
    reply->set("underruns", JsonValue::number((double)c.underruns));
    reply->set("starts", JsonValue::number((double)c.starts));
    reply->set("stops", JsonValue::number((double)c.stops));
    reply->set("wav_bytes", JsonValue::number((double)sim_wav_bytes()));
    reply->set("wav_skipped_blocks", JsonValue::number((double)sim_wav_skipped_blocks()));
    return true;
}

bool control_audio_log(const JsonValue &req, JsonValue *reply, std::string *error, ControlAfter *) {
    // These defaults stand when the request leaves the keys out: read from sequence 0, at most
    // 1000 events.
    double since = 0, max = 1000;
    const JsonValue *s = req.get("since");
    if (s) {
        // The bound is 2^53, up to which a double holds every whole number, so the cast to
        // uint64_t below loses nothing.
        if (!s->is_int_in(0, 9007199254740992.0)) {
            *error = "\"since\" must be a whole number from 0";
            return false;
        }
        since = s->as_number();
    }
    const JsonValue *m = req.get("max");
    if (m) {
        // The bound comes from the model but the message spells it out, so a change of kEvents
        // needs the text changed too.
        if (!m->is_int_in(1, (double)I2sModel::kEvents)) {
            *error = "\"max\" must be a whole number from 1 to 4096";
            return false;
        }
        max = m->as_number();
    }
    uint64_t next = 0;
    std::vector<I2sModel::Event> events = sim_i2s_model().events_since((uint64_t)since, (size_t)max, &next);
    JsonValue list = JsonValue::array();
    for (const I2sModel::Event &e : events) {
        JsonValue o = JsonValue::object();
        o.set("seq", JsonValue::number((double)e.seq));
        o.set("t_us", JsonValue::number((double)e.uptime_us));
        o.set("event", JsonValue::string(e.kind));
        o.set("format", format_json(e.format));
        list.push(std::move(o));
    }
    // An empty list is still a success, and next is sent with it.
    reply->set("events", std::move(list));
    reply->set("next", JsonValue::number((double)next));
    return true;
}
