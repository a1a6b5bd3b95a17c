// synthio.Note: one sound the synthesizer can play, with its own
// frequency, waveform and loop points, envelope, filter, ring modulation,
// amplitude and panning; the time-varying parameters are block inputs.
#pragma once

#include "py/obj.h"
#include "shared-module/synthio/Biquad.h"
#include "shared-module/synthio/__init__.h"
#include "shared-module/synthio/block.h"

struct synthio_note_obj_t {
    ov_obj_base_t base;
    synthio_block_slot_t panning, bend, amplitude, ring_bend;
    ov_float_t frequency, ring_frequency; // Hz
    ov_obj_t waveform_obj, envelope_obj, ring_waveform_obj, filter_obj;
    biquad_filter_state filter_state;
    uint32_t sample_rate; // the rate envelope_def was computed for; 0 = none yet
    uint32_t frequency_scaled, ring_frequency_scaled, ring_frequency_bent; // 16.16 Hz
    const int16_t *waveform_buf;
    uint32_t waveform_len;
    const int16_t *ring_waveform_buf;
    uint32_t ring_waveform_len;
    synthio_block_slot_t waveform_loop_start, waveform_loop_end;
    synthio_block_slot_t ring_waveform_loop_start, ring_waveform_loop_end;
    synthio_envelope_definition_t envelope_def;
};

extern const ov_obj_type_t synthio_note_type;

void synthio_note_set_frequency(synthio_note_obj_t *self, ov_float_t hz);
void synthio_note_set_ring_frequency(synthio_note_obj_t *self, ov_float_t hz);
void synthio_note_set_waveform(synthio_note_obj_t *self, ov_obj_t waveform);
void synthio_note_set_ring_waveform(synthio_note_obj_t *self, ov_obj_t waveform);
void synthio_note_set_envelope(synthio_note_obj_t *self, ov_obj_t envelope);
// Called when the note is pressed on a synthesizer running at sample_rate.
void synthio_note_start(synthio_note_obj_t *self, uint32_t sample_rate);
// This buffer's bent frequency (16.16, 64 bits); scales the loudness pair.
uint64_t synthio_note_step(synthio_note_obj_t *self, int32_t *loudness0, int32_t *loudness1);
