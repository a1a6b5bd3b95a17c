// audiofilters.Filter: the source run through a series of biquad filters
// and mixed with the dry signal by `mix`.
//
// Invariant: filter_states holds channel_count states per filter, in the
// order of filter_objs; both are swapped together under the audio lock.
#pragma once

#include "shared-module/audiofilters/effect.h"
#include "shared-module/synthio/Biquad.h"

struct audiofilters_filter_obj_t {
    audiofilters_effect_t effect;
    ov_obj_t filter;       // what `filter` returns: None, a Biquad or a tuple of them
    ov_obj_t *filter_objs; // the filters in order (items of a tuple kept alive by `filters`)
    ov_obj_t filters;      // tuple of the filters
    size_t filter_objs_len;
    biquad_filter_state *filter_states; // state [k * channel_count + c] for filter k, channel c
    int16_t *filter_buffer;             // 256 samples per channel
    synthio_block_slot_t mix;
};

extern const ov_obj_type_t audiofilters_filter_type;

void common_hal_audiofilters_filter_construct(audiofilters_filter_obj_t *self, ov_obj_t filter, ov_obj_t mix,
                                              uint32_t buffer_size, uint8_t bits_per_sample, bool samples_signed,
                                              uint8_t channel_count, uint32_t sample_rate);
// None, a Biquad or an iterable of them; TypeError otherwise.
void common_hal_audiofilters_filter_set_filter(audiofilters_filter_obj_t *self, ov_obj_t filter);
void audiofilters_filter_reset_buffer(ov_obj_t self, bool single_channel_output, uint8_t channel);
audioio_get_buffer_result_t audiofilters_filter_get_buffer(ov_obj_t self, bool single_channel_output, uint8_t channel,
                                                           uint8_t **buffer, uint32_t *buffer_length);
