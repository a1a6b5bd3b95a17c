// The synthesizer core shared by Synthesizer and MidiTrack: twelve
// channels, each holding a note (an int MIDI note or a Note) with a 16.16
// phase accumulator and an envelope stepped every 256 samples; synthesis
// mixes the channels into a 32-bit sum and soft-clips it to 16 bits.
//
// Invariants: a channel's note is None exactly when it is free; a note sits
// in at most one channel; the per-sample path is integer only.  The
// interpreter changes channels under the audio lock, the feeder synthesizes
// under it, so a press or release takes effect at a buffer boundary.
#pragma once

#include <cstdint>

#include "py/obj.h"
#include "shared-module/audiocore/__init__.h"

constexpr int SYNTHIO_MAX_POLYPHONY = 12;
constexpr uint32_t SYNTHIO_MAX_DUR = 256;
constexpr uint32_t SYNTHIO_WAVEFORM_MAX_LENGTH = 16384;

enum envelope_state_e : uint8_t {
    SYNTHIO_ENVELOPE_STATE_ATTACK = 0,
    SYNTHIO_ENVELOPE_STATE_DECAY = 1,
    SYNTHIO_ENVELOPE_STATE_SUSTAIN = 2,
    SYNTHIO_ENVELOPE_STATE_RELEASE = 3,
};

// Levels on a 0..32767 scale; steps are per 256 samples.
struct synthio_envelope_definition_t {
    int16_t attack_step, decay_step, release_step;
    uint16_t attack_level, sustain_level;
};

struct synthio_envelope_state_t {
    int16_t level;
    uint16_t substep; // samples since the last step
    envelope_state_e state;
};

struct synthio_midi_span_t {
    uint32_t dur; // samples left in this span (32 bits: long MIDI deltas)
    ov_obj_t note_obj[SYNTHIO_MAX_POLYPHONY];
};

struct synthio_synth_t {
    audiosample_base_t base;
    uint32_t total_envelope;
    int16_t *buffers[2]; // channel_count x 256 samples each, used alternately
    int32_t *mix;        // the 32-bit sum of one buffer (channel_count x 256)
    int16_t *voice;      // one channel's 256 samples before they are mixed
    uint16_t buffer_length;
    uint16_t last_buffer_length;
    uint8_t other_channel; // channel still to be served from the last buffer; 255 none
    uint8_t buffer_index, other_buffer_index;
    const int16_t *waveform; // default waveform of integer notes
    uint32_t waveform_len;
    synthio_envelope_definition_t global_envelope_definition;
    ov_obj_t waveform_obj, filter_obj, envelope_obj;
    synthio_midi_span_t span;
    uint32_t accum[SYNTHIO_MAX_POLYPHONY];
    uint32_t ring_accum[SYNTHIO_MAX_POLYPHONY];
    synthio_envelope_state_t envelope_state[SYNTHIO_MAX_POLYPHONY];
};

// Parses a waveform: an 'h' buffer of 2..16384 samples (raises naming `what`).
void synthio_waveform_parse(ov_obj_t obj, qstr what, const int16_t **buf, uint32_t *len);

// Sets up the synth (buffers allocated without a collection; raises).
void synthio_synth_init(synthio_synth_t *synth, uint32_t sample_rate, uint8_t channel_count, ov_obj_t waveform_obj,
                        ov_obj_t envelope_obj);
void synthio_synth_deinit(synthio_synth_t *synth);
bool synthio_synth_deinited(const synthio_synth_t *synth);
void synthio_synth_set_envelope(synthio_synth_t *synth, ov_obj_t envelope_obj);
void synthio_synth_reset_buffer(synthio_synth_t *synth, bool single_channel_output, uint8_t channel);
// One buffer of min(span.dur, 256) frames for `channel`.
void synthio_synth_synthesize(synthio_synth_t *synth, uint8_t **buffer, uint32_t *buffer_length, uint8_t channel);

// Channel allocation: old = None presses new; new = None releases old.
void synthio_span_change_note(synthio_synth_t *synth, ov_obj_t old_note, ov_obj_t new_note);
// The channel holding note, or -1.
int synthio_span_find(const synthio_synth_t *synth, ov_obj_t note);
// Every occupied channel goes to RELEASE.
void synthio_synth_release_all(synthio_synth_t *synth);

// Envelope arithmetic.
void synthio_envelope_definition_set(synthio_envelope_definition_t *def, ov_obj_t envelope_obj, uint32_t sample_rate);
void synthio_envelope_step(synthio_envelope_state_t *state, const synthio_envelope_definition_t *def, uint32_t n);

// The 16.16 frequency f bent by b (octaves in Q15, clamped to +-12 octaves).
uint64_t synthio_pitch_bend(uint32_t f, int32_t b);
// Hz in 16.16, rounded.
uint32_t synthio_frequency_scaled(ov_float_t hz);
