// The MIDI track reader and the MidiTrack source.  Delta times are turned
// into samples in 64-bit arithmetic (a long delta at a high rate does not
// fit 32 bits); a span longer than 2^32 - 1 samples is cut to that.
#include "shared-module/synthio/MidiTrack.h"

#include "py/runtime.h"

// Decodes a track of delta times and events, and plays it by pressing and releasing notes on a
// synthesizer between spans of sound. A span read handles events until a delta lasts at least one
// sample; that length becomes span.dur, and the next read happens once it has run out. Reader
// state is copied into a local reader and back around each read. A malformed byte stores its
// position and moves pos to the end, so nothing after it is decoded.
static void fail(synthio_midi_reader_t *r, uint32_t at) {
    r->error_location = (int32_t)at;
    r->ended = true;
    r->pos = r->len;
}

// A variable-length delta; false when the track ended (cleanly or not).
static bool read_delta(synthio_midi_reader_t *r, uint32_t *delta) {
    // Running out of bytes before a delta is the clean end, so no error location is set. Inside a
    // delta it is an error.
    if (r->pos >= r->len) {
        r->ended = true;
        return false;
    }
    uint32_t v = 0;
    for (int i = 0;; ++i) {
        // At most five bytes are accepted; if the fifth still has its top bit set, the track fails
        // at the position after it.
        if (r->pos >= r->len || i == 5) {
            fail(r, r->pos);
            return false;
        }
        uint8_t b = r->track[r->pos++];
        // Each byte adds seven bits, high part first: 0x81 0x48 gives (1 << 7) | 72 = 200.
        v = (v << 7) | (b & 0x7F);
        if (!(b & 0x80)) {
            break;
        }
    }
    *delta = v;
    return true;
}

static bool read_data(synthio_midi_reader_t *r, uint8_t *out) {
    if (r->pos >= r->len) {
        fail(r, r->pos);
        return false;
    }
    uint8_t b = r->track[r->pos];
    // A set top bit marks a status byte, so the event was cut short. The error points at this
    // byte, which is not consumed.
    if (b & 0x80) {
        fail(r, r->pos);
        return false;
    }
    ++r->pos;
    *out = b;
    return true;
}

// One event at pos; false when the track ended.
static bool read_event(synthio_midi_reader_t *r, synthio_midi_note_fun_t note_fun, void *ctx) {
    // Unlike the end before a delta, an end here is an error: a delta must be followed by an
    // event.
    if (r->pos >= r->len) {
        fail(r, r->pos);
        return false;
    }
    uint8_t status = r->track[r->pos];
    if (!(status & 0x80)) {
        fail(r, r->pos); // running status is not supported
        return false;
    }
    ++r->pos;
    uint8_t d0, d1;
    // The low four bits, the channel, are ignored, so all channels play alike. The default covers
    // 0xA, 0xB and 0xE, which carry two data bytes to skip.
    switch (status >> 4) {
        case 0x8:
        case 0x9:
            if (!read_data(r, &d0) || !read_data(r, &d1)) {
                return false;
            }
            note_fun(ctx, (status >> 4) == 0x9, d0); // velocity ignored: 0 presses too
            return true;
        case 0xC:
        case 0xD: return read_data(r, &d0);
        case 0xF:
            r->ended = true;
            r->pos = r->len;
            return false;
        default: return read_data(r, &d0) && read_data(r, &d1);
    }
}

static uint32_t delta_samples(uint32_t delta, uint32_t sample_rate, uint32_t tempo) {
    if (tempo == 0) {
        return 0;
    }
    // The remainder is dropped: 200 ticks at 480 per second and 48000 Hz give 20000 samples, while
    // 1 tick at 10000 per second and 8000 Hz gives 0.
    uint64_t n = (uint64_t)delta * sample_rate / tempo;
    return n > UINT32_MAX ? UINT32_MAX : (uint32_t)n;
}

uint32_t synthio_midi_read_span(synthio_midi_reader_t *r, uint32_t sample_rate, uint32_t tempo,
                                synthio_midi_note_fun_t note_fun, void *ctx, bool first) {
    uint32_t delta = 0;
    // Only the first read starts at a delta. Later ones start at an event, because the delta
    // before it was consumed to end the previous span.
    if (first) {
        if (!read_delta(r, &delta)) {
            return 0;
        }
        if (delta != 0) {
            return delta_samples(delta, sample_rate, tempo);
        }
    }
    // Events until a delta that is more than nothing (in samples, too:
    // a delta shorter than one sample does not hold the track).
    while (!r->ended) {
        if (!read_event(r, note_fun, ctx) || !read_delta(r, &delta)) {
            return 0;
        }
        uint32_t n = delta_samples(delta, sample_rate, tempo);
        if (n != 0) {
            return n;
        }
    }
    return 0;
}

static void track_note(void *ctx, bool press, uint8_t note) {
    auto *synth = (synthio_synth_t *)ctx;
    ov_obj_t n = ov_obj_new_small_int(note);
    if (press) {
        synthio_span_change_note(synth, ov_const_none, n);
    } else {
        synthio_span_change_note(synth, n, ov_const_none);
    }
}

static void start(synthio_miditrack_obj_t *self) {
    synthio_midi_reader_t r = {self->track, self->track_len, 0, -1, false};
    self->synth.span.dur =
        synthio_midi_read_span(&r, self->synth.base.sample_rate, self->tempo, track_note, &self->synth, true);
    self->pos = r.pos;
    self->error_location = r.error_location;
    self->ended = r.ended;
}

void common_hal_synthio_miditrack_construct(synthio_miditrack_obj_t *self, ov_obj_t track_obj, const uint8_t *track,
                                            uint32_t len, uint32_t tempo, uint32_t sample_rate, ov_obj_t waveform_obj,
                                            ov_obj_t envelope_obj) {
    self->track_obj = track_obj;
    self->track = track;
    self->track_len = len;
    self->tempo = tempo;
    // The synthesizer has to be ready before start, which reads its sample rate and may press
    // notes at time zero at once.
    synthio_synth_init(&self->synth, sample_rate, 1, waveform_obj, envelope_obj);
    start(self);
}

void common_hal_synthio_miditrack_deinit(synthio_miditrack_obj_t *self) {
    synthio_synth_deinit(&self->synth);
    self->track_obj = ov_const_none;
    self->track = nullptr;
    self->track_len = 0;
}

void common_hal_synthio_miditrack_set_tempo(synthio_miditrack_obj_t *self, uint32_t tempo) {
    audiosample_lock();
    // Rescales what is left of the current span: 48000 samples at tempo 480 become 24000 at 960.
    // The new tempo must not be 0.
    self->synth.span.dur = (uint32_t)((uint64_t)self->synth.span.dur * self->tempo / tempo);
    self->tempo = tempo;
    audiosample_unlock();
}

void synthio_miditrack_reset_buffer(ov_obj_t self_in, bool single_channel_output, uint8_t channel) {
    auto *self = ov_obj_to_ptr<synthio_miditrack_obj_t>(self_in);
    // Both channels share one synthesizer and one track position, so only the first channel's
    // reset rewinds.
    if (single_channel_output && channel == 1) {
        return;
    }
    synthio_synth_reset_buffer(&self->synth, single_channel_output, channel);
    // Notes of the last pass do not leak into the next.
    for (int i = 0; i < SYNTHIO_MAX_POLYPHONY; ++i) {
        self->synth.span.note_obj[i] = ov_const_none;
        self->synth.envelope_state[i] = {0, 0, SYNTHIO_ENVELOPE_STATE_RELEASE};
    }
    // Must follow the clearing loop, which would otherwise wipe the notes pressed at time zero.
    start(self);
}

audioio_get_buffer_result_t synthio_miditrack_get_buffer(ov_obj_t self_in, bool single_channel_output, uint8_t channel,
                                                         uint8_t **buffer, uint32_t *buffer_length) {
    auto *self = ov_obj_to_ptr<synthio_miditrack_obj_t>(self_in);
    if (synthio_synth_deinited(&self->synth)) {
        *buffer = nullptr;
        *buffer_length = 0;
        return GET_BUFFER_ERROR;
    }
    synthio_synth_synthesize(&self->synth, buffer, buffer_length, single_channel_output ? channel : 0);
    if (self->synth.span.dur > 0) {
        return GET_BUFFER_MORE_DATA;
    }
    // Checked only after the last span has run out. When the read below reaches the end it still
    // returns more data, and the next call reports done.
    if (self->ended) {
        return GET_BUFFER_DONE;
    }
    synthio_midi_reader_t r = {self->track, self->track_len, self->pos, self->error_location, false};
    self->synth.span.dur =
        synthio_midi_read_span(&r, self->synth.base.sample_rate, self->tempo, track_note, &self->synth, false);
    self->pos = r.pos;
    self->error_location = r.error_location;
    self->ended = r.ended;
    return GET_BUFFER_MORE_DATA;
}
