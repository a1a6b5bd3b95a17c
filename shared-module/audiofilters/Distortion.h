// audiofilters.Distortion: the source shaped by one of four distortion
// curves between a pre and a post gain (in dB), optionally soft-clipped,
// and mixed with the dry signal.
//
// Invariant: the shaping works on 16-bit scale (8-bit samples are widened
// first and narrowed after), and every float reaching an integer is finite
// and in range, whatever the block inputs give.
#pragma once

#include "shared-module/audiofilters/effect.h"

enum audiofilters_distortion_mode : uint8_t {
    DISTORTION_MODE_CLIP = 0,
    DISTORTION_MODE_LOFI = 1,
    DISTORTION_MODE_OVERDRIVE = 2,
    DISTORTION_MODE_WAVESHAPE = 3,
};

struct audiofilters_distortion_obj_t {
    audiofilters_effect_t effect;
    synthio_block_slot_t drive, pre_gain, post_gain, mix;
    audiofilters_distortion_mode mode;
    bool soft_clip;
};

extern const ov_obj_type_t audiofilters_distortion_type;
extern const ov_obj_type_t audiofilters_distortion_mode_type;

void common_hal_audiofilters_distortion_construct(audiofilters_distortion_obj_t *self, uint32_t buffer_size,
                                                  uint8_t bits_per_sample, bool samples_signed, uint8_t channel_count,
                                                  uint32_t sample_rate);
void audiofilters_distortion_reset_buffer(ov_obj_t self, bool single_channel_output, uint8_t channel);
audioio_get_buffer_result_t audiofilters_distortion_get_buffer(ov_obj_t self, bool single_channel_output,
                                                               uint8_t channel, uint8_t **buffer,
                                                               uint32_t *buffer_length);
// One 16-bit-scale sample through the curve (drive, gains already linear).
int32_t audiofilters_distortion_shape(audiofilters_distortion_mode mode, bool soft_clip, float drive, float pre,
                                      float post, int32_t x);
