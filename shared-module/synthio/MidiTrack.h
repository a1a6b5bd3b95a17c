// synthio.MidiTrack: the synthesizer core driven by a minimal MIDI event
// stream (the track bytes of a format-0 Standard MIDI File): note on
// presses, note off releases, everything else is skipped.
//
// Deliberately minimal, and kept so: a note on with velocity 0 presses the
// note; any status 0xF_ (system and meta events) ends the track; running
// status is not supported (a data byte where a status is expected is an
// error).  An error never raises: error_location records the byte and the
// track ends there.
//
// Invariant: pos <= track length; span.dur holds the samples left of the
// current delta time.
#pragma once

#include "shared-module/synthio/__init__.h"

struct synthio_miditrack_obj_t {
    synthio_synth_t synth;
    ov_obj_t track_obj; // owns the event bytes
    const uint8_t *track;
    uint32_t track_len;
    uint32_t pos;
    int32_t error_location; // -1 = none
    uint32_t tempo;         // ticks per second, at least 1
    bool ended;
};

extern const ov_obj_type_t synthio_miditrack_type;

void common_hal_synthio_miditrack_construct(synthio_miditrack_obj_t *self, ov_obj_t track_obj, const uint8_t *track,
                                            uint32_t len, uint32_t tempo, uint32_t sample_rate, ov_obj_t waveform_obj,
                                            ov_obj_t envelope_obj);
void common_hal_synthio_miditrack_deinit(synthio_miditrack_obj_t *self);
void common_hal_synthio_miditrack_set_tempo(synthio_miditrack_obj_t *self, uint32_t tempo);
void synthio_miditrack_reset_buffer(ov_obj_t self, bool single_channel_output, uint8_t channel);
audioio_get_buffer_result_t synthio_miditrack_get_buffer(ov_obj_t self, bool single_channel_output, uint8_t channel,
                                                         uint8_t **buffer, uint32_t *buffer_length);

// The track reader alone, for a reader that is not a synthesizer (tests,
// fuzzing): decodes events from pos until the next non-zero delta time and
// returns that delta in samples (0 when the track ended).  press/release
// get MIDI note numbers.
struct synthio_midi_reader_t {
    const uint8_t *track;
    uint32_t len;
    uint32_t pos;
    int32_t error_location;
    bool ended;
};
typedef void (*synthio_midi_note_fun_t)(void *ctx, bool press, uint8_t note);
uint32_t synthio_midi_read_span(synthio_midi_reader_t *r, uint32_t sample_rate, uint32_t tempo,
                                synthio_midi_note_fun_t note_fun, void *ctx, bool first);
