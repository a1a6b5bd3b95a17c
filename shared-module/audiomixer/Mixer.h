// audiomixer.Mixer: the voices' sources summed into one stream with each
// voice's level and panning, in two alternating output buffers.  Level and
// panning are block inputs (a number, or an LFO/Math block), evaluated once
// per step of at most 256 frames, each step starting a block tick.
//
// Invariants: a voice's remaining buffer holds whole samples; the sum is
// kept as signed 16-bit values in `mix`, each voice adding its scaled
// samples with saturation, so the result does not depend on which voice
// wrote first.  Voices change their source only under the audio lock the
// feeder holds while it pulls.
#pragma once

#include "shared-module/audiocore/__init__.h"
#include "shared-module/synthio/block.h"

struct audiomixer_mixer_obj_t;

struct audiomixer_mixervoice_obj_t {
    ov_obj_base_t base;
    audiomixer_mixer_obj_t *parent;
    ov_obj_t sample; // the source, or None (idle)
    bool loop;
    bool more_data;               // the source has buffers after the current one
    bool pass_empty;              // nothing has come from the source since its last reset
    uint8_t *remaining_buffer;    // bytes not yet mixed
    uint32_t buffer_length;       // bytes left in remaining_buffer
    synthio_block_slot_t level;   // block input, clamped to 0..1 when used
    synthio_block_slot_t panning; // block input, -1 left to +1 right
};

struct audiomixer_mixer_obj_t {
    audiosample_base_t base;
    uint8_t *first_buffer; // len bytes each; null once deinitialised
    uint8_t *second_buffer;
    int16_t *mix; // the sum of one buffer, len / bytes_per_sample values
    uint32_t len;
    bool use_first_buffer;
    uint8_t *last_buffer; // the buffer mixed most recently, and the one before
    uint8_t *previous_buffer;
    uint32_t read_count;
    uint32_t left_read_count;
    uint32_t right_read_count;
    uint8_t voice_count;
    ov_obj_t voice_tuple;
    audiomixer_mixervoice_obj_t *voices[];
};

extern const ov_obj_type_t audiomixer_mixer_type;
extern const ov_obj_type_t audiomixer_mixervoice_type;

void common_hal_audiomixer_mixer_construct(audiomixer_mixer_obj_t *self, uint8_t voice_count, uint32_t buffer_size,
                                           uint8_t bits_per_sample, bool samples_signed, uint8_t channel_count,
                                           uint32_t sample_rate);
void common_hal_audiomixer_mixer_deinit(audiomixer_mixer_obj_t *self);
bool common_hal_audiomixer_mixer_get_playing(audiomixer_mixer_obj_t *self);
void audiomixer_mixer_reset_buffer(ov_obj_t self, bool single_channel_output, uint8_t channel);
audioio_get_buffer_result_t audiomixer_mixer_get_buffer(ov_obj_t self, bool single_channel_output, uint8_t channel,
                                                        uint8_t **buffer, uint32_t *buffer_length);

// Checks the sample (raises), then starts it on the voice.
void common_hal_audiomixer_mixervoice_play(audiomixer_mixervoice_obj_t *self, ov_obj_t sample, bool loop);
void common_hal_audiomixer_mixervoice_stop(audiomixer_mixervoice_obj_t *self);
void common_hal_audiomixer_mixervoice_end(audiomixer_mixervoice_obj_t *self);

// The gains of one voice step: left and right factors as the mixer applies them.
void audiomixer_voice_factors(ov_float_t level, ov_float_t panning, uint8_t mixer_channels, float *left, float *right);
