// The per-buffer step of a Note: bend, loudness from amplitude and
// panning (Q15), and the ring frequency's bend.  Setters that change what
// the feeder reads as a pair (a buffer and its length) take the audio lock.
#include "shared-module/synthio/Note.h"

#include "py/runtime.h"

// Holds a note's settings and works out its loudness and pitch for each step. Setters keep the
// value as given beside the form the step uses, and swap buffers or envelopes under the audio
// lock. Starting a note ties its envelope to the sample rate, so an envelope set earlier is only
// converted then.
static constexpr ov_float_t kPanLimit = 1.0f - 1.0f / 32768;

void synthio_note_set_frequency(synthio_note_obj_t *self, ov_float_t hz) {
    self->frequency = hz;
    self->frequency_scaled = synthio_frequency_scaled(hz);
}

void synthio_note_set_ring_frequency(synthio_note_obj_t *self, ov_float_t hz) {
    self->ring_frequency = hz;
    self->ring_frequency_scaled = synthio_frequency_scaled(hz);
}

void synthio_note_set_waveform(synthio_note_obj_t *self, ov_obj_t waveform) {
    const int16_t *buf = nullptr;
    uint32_t len = 0;
    if (waveform != ov_const_none) {
        // May raise, so it runs before the lock and before any field changes.
        synthio_waveform_parse(waveform, OV_QSTR_waveform, &buf, &len);
    }
    audiosample_lock();
    self->waveform_obj = waveform;
    self->waveform_buf = buf;
    self->waveform_len = len;
    audiosample_unlock();
}

void synthio_note_set_ring_waveform(synthio_note_obj_t *self, ov_obj_t waveform) {
    const int16_t *buf = nullptr;
    uint32_t len = 0;
    if (waveform != ov_const_none) {
        synthio_waveform_parse(waveform, OV_QSTR_ring_waveform, &buf, &len);
    }
    audiosample_lock();
    self->ring_waveform_obj = waveform;
    self->ring_waveform_buf = buf;
    self->ring_waveform_len = len;
    audiosample_unlock();
}

void synthio_note_set_envelope(synthio_note_obj_t *self, ov_obj_t envelope) {
    synthio_envelope_definition_t def = {};
    // With no sample rate yet the definition stays zeroed; synthio_note_start fills it in when it
    // sees the rate change.
    if (envelope != ov_const_none && self->sample_rate != 0) {
        synthio_envelope_definition_set(&def, envelope, self->sample_rate);
    }
    audiosample_lock();
    self->envelope_obj = envelope;
    self->envelope_def = def;
    audiosample_unlock();
}

void synthio_note_start(synthio_note_obj_t *self, uint32_t sample_rate) {
    if (self->sample_rate != sample_rate && self->envelope_obj != ov_const_none) {
        synthio_envelope_definition_set(&self->envelope_def, self->envelope_obj, sample_rate);
    }
    self->sample_rate = sample_rate;
    self->filter_state.x[0] = self->filter_state.x[1] = 0;
}

uint64_t synthio_note_step(synthio_note_obj_t *self, int32_t *loudness0, int32_t *loudness1) {
    int32_t p = synthio_block_slot_get_scaled(&self->panning, -kPanLimit, kPanLimit);
    int32_t a = synthio_block_slot_get_scaled(&self->amplitude, -kPanLimit, kPanLimit);
    // Panning lowers one side and leaves the other at full level. With p and a both 16384, left is
    // 32768 and right 16383, so a loudness of 10000 on each side becomes 5000 and 2499.
    int32_t left = p < 0 ? p + 0x7FFF : 0x8000;
    int32_t right = p < 0 ? 0x8000 : 0x7FFF - p;
    *loudness0 = (*loudness0 * ((left * a) >> 15)) >> 15;
    *loudness1 = (*loudness1 * ((right * a) >> 15)) >> 15;
    if (self->ring_frequency_scaled != 0) {
        int32_t rb = synthio_block_slot_get_scaled(&self->ring_bend, -12, 12);
        uint64_t bent = synthio_pitch_bend(self->ring_frequency_scaled, rb);
        // Held at the 32-bit maximum, since a plain cast would wrap a high pitch round to a low
        // one.
        self->ring_frequency_bent = bent > UINT32_MAX ? UINT32_MAX : (uint32_t)bent;
    }
    int32_t b = synthio_block_slot_get_scaled(&self->bend, -12, 12);
    // The main frequency is returned in 64 bits without that limit, so the caller has to cope with
    // larger values.
    return synthio_pitch_bend(self->frequency_scaled, b);
}
