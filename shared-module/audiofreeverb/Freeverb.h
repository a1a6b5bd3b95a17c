// audiofreeverb.Freeverb: a reverb of eight parallel damped comb filters
// into four series all-passes per channel, in Q15 fixed point.
//
// Invariant: every intermediate product is formed in 64 bits or bounded
// below 2^31 before it is narrowed, so no input, room size or damping can
// overflow; each channel of a stereo stream runs through its own set.
#pragma once

#include "shared-module/audiofilters/effect.h"

#define FREEVERB_COMBS 8
#define FREEVERB_ALLPASSES 4

struct audiofreeverb_freeverb_obj_t {
    audiofilters_effect_t effect;
    synthio_block_slot_t roomsize, damp, mix;
    int16_t combbuffersizes[2 * FREEVERB_COMBS];
    int16_t *combbuffers[2 * FREEVERB_COMBS];
    uint16_t combbufferindex[2 * FREEVERB_COMBS];
    int16_t combfilters[2 * FREEVERB_COMBS]; // each comb's low-pass store
    int16_t allpassbuffersizes[2 * FREEVERB_ALLPASSES];
    int16_t *allpassbuffers[2 * FREEVERB_ALLPASSES];
    uint16_t allpassbufferindex[2 * FREEVERB_ALLPASSES];
};

extern const ov_obj_type_t audiofreeverb_freeverb_type;

void common_hal_audiofreeverb_freeverb_construct(audiofreeverb_freeverb_obj_t *self, uint32_t buffer_size,
                                                 uint8_t bits_per_sample, bool samples_signed, uint8_t channel_count,
                                                 uint32_t sample_rate);
void audiofreeverb_freeverb_reset_buffer(ov_obj_t self, bool single_channel_output, uint8_t channel);
audioio_get_buffer_result_t audiofreeverb_freeverb_get_buffer(ov_obj_t self, bool single_channel_output,
                                                              uint8_t channel, uint8_t **buffer,
                                                              uint32_t *buffer_length);
// The dry and wet words (Q15) for a mix of 0..1.
void audiofreeverb_freeverb_get_mix_fixedpoint(float mix, int16_t *dry, int16_t *wet);
