// Filter: per chunk the input is split into one lane per channel, every
// filter runs over each lane in turn (so they act in series), and the
// result is mixed with the input.
#include "shared-module/audiofilters/Filter.h"

#include <cstring>

#include "py/misc.h"
#include "py/objtuple.h"
#include "py/objtype.h"
#include "py/runtime.h"

// Applies a list of biquad filters to the audio of the shared effect code, which is given
// filter_chunk as its worker. The filter setter turns its argument into a tuple, allocates one
// state per filter and channel, and swaps the whole set in under the lock. The worker then ticks
// the filters, separates the channels into filter_buffer, filters them there in place, and
// interleaves them again while blending. Object list, length and states must change together,
// since the worker indexes all of them with the same count.
static void filter_chunk(audiofilters_effect_t *e, const uint8_t *in, uint8_t *out, uint32_t n);

void common_hal_audiofilters_filter_construct(audiofilters_filter_obj_t *self, ov_obj_t filter, ov_obj_t mix,
                                              uint32_t buffer_size, uint8_t bits_per_sample, bool samples_signed,
                                              uint8_t channel_count, uint32_t sample_rate) {
    // The set starts out empty, so these fields hold defined values if a later step raises before
    // a filter is installed.
    self->filter = ov_const_none;
    self->filters = ov_const_none;
    self->filter_objs = nullptr;
    self->filter_objs_len = 0;
    self->filter_states = nullptr;
    self->mix.obj = ov_obj_new_float(1.0f);
    synthio_block_assign_slot(mix, &self->mix, OV_QSTR_mix);
    audiofilters_effect_construct(&self->effect, buffer_size, bits_per_sample, samples_signed, channel_count,
                                  sample_rate, filter_chunk);
    // Each lane holds 256 samples, so stereo takes 256 * 2 * 2 = 1024 bytes. filter_chunk uses the
    // same 256 as its lane stride, so a chunk may not hold more than 256 frames.
    size_t lane_bytes = 256 * channel_count * sizeof(int16_t);
    self->filter_buffer = (int16_t *)m_malloc_maybe(lane_bytes);
    if (self->filter_buffer == nullptr) {
        audiofilters_effect_deinit(&self->effect);
        m_malloc_fail(lane_bytes);
    }
    // This comes after the effect's construction because the setter sizes the states from the
    // effect's channel_count.
    common_hal_audiofilters_filter_set_filter(self, filter);
}

// Checks and allocations are finished before any field changes, so an error raised on the way
// leaves the previous filters in place. None gives an empty set, which passes the input through.
void common_hal_audiofilters_filter_set_filter(audiofilters_filter_obj_t *self, ov_obj_t filter) {
    ov_obj_t tuple;
    if (filter == ov_const_none) {
        tuple = ov_const_empty_tuple;
    } else if (ov_obj_is_type(filter, &synthio_biquad_type)) {
        tuple = ov_obj_new_tuple(1, &filter);
    } else if (ov_obj_get_type(filter)->slot_index_iter != 0 && !ov_obj_is_small_int(filter)) {
        // The items are collected once into a tuple, which also replaces the argument as the
        // stored filter. Later changes to a list the caller passed therefore do not reach the
        // running set.
        tuple = ov_call_function_1(ov_obj_from_ptr(&ov_type_tuple), filter);
        filter = tuple;
    } else {
        ov_raise_TypeError_varg("%q must be of type %q or %q, not %q", OV_QSTR_filter, OV_QSTR_Biquad, OV_QSTR_iterable,
                                (qstr)ov_obj_get_type(filter)->name);
    }
    size_t len;
    ov_obj_t *items;
    ov_obj_tuple_get(tuple, &len, &items);
    for (size_t i = 0; i < len; ++i) {
        if (!ov_obj_is_type(items[i], &synthio_biquad_type)) {
            ov_raise_TypeError_varg("%q in %q must be of type %q, not %q", OV_QSTR_object, OV_QSTR_filter,
                                    OV_QSTR_Biquad, (qstr)ov_obj_get_type(items[i])->name);
        }
    }
    // Three filters on stereo need 6 states; filter k on channel c uses number k * channels + c.
    size_t states = len * self->effect.base.channel_count;
    biquad_filter_state *st = nullptr;
    if (states > 0) {
        st = (biquad_filter_state *)m_malloc_maybe(states * sizeof(biquad_filter_state));
        if (st == nullptr) {
            m_malloc_fail(states * sizeof(biquad_filter_state));
        }
        // The new set starts with zeroed states, even for a biquad that was also in the old set.
        memset(st, 0, states * sizeof(biquad_filter_state));
    }
    // Swapped under the feeder's lock: a chunk sees the old set or the new one whole.
    audiosample_lock();
    self->filter = filter;
    // The tuple is stored next to the item pointer taken from it, so the filter objects stay
    // referenced while the worker uses them.
    self->filters = tuple;
    self->filter_objs = items;
    self->filter_objs_len = len;
    self->filter_states = st;
    audiosample_unlock();
}

void audiofilters_filter_reset_buffer(ov_obj_t self_in, bool, uint8_t) {
    auto *self = ov_obj_to_ptr<audiofilters_filter_obj_t>(self_in);
    audiofilters_effect_reset_output(&self->effect);
    if (self->filter_buffer != nullptr) {
        memset(self->filter_buffer, 0, 256 * self->effect.base.channel_count * sizeof(int16_t));
    }
    // The state of each filter on each channel is reset too, so sound from before the reset does
    // not carry over into the next chunk.
    for (size_t i = 0; i < self->filter_objs_len * self->effect.base.channel_count; ++i) {
        synthio_biquad_filter_reset(&self->filter_states[i]);
    }
}

audioio_get_buffer_result_t audiofilters_filter_get_buffer(ov_obj_t self_in, bool, uint8_t, uint8_t **buffer,
                                                           uint32_t *buffer_length) {
    return audiofilters_effect_get_buffer(ov_obj_to_ptr<audiofilters_effect_t>(self_in), buffer, buffer_length);
}

static void filter_chunk(audiofilters_effect_t *e, const uint8_t *in, uint8_t *out, uint32_t n) {
    auto *self = reinterpret_cast<audiofilters_filter_obj_t *>(e);
    // NaN and out-of-range mixes are clamped (NaN as 0: dry).
    float mix = synthio_block_slot_get_limited(&self->mix, 0.0f, 1.0f);
    uint32_t channels = e->base.channel_count;
    size_t count = self->filter_objs_len;
    // Each filter ticks once per chunk, before any channel is processed, so all channels see the
    // same filter settings. Silent chunks tick too, whatever the mix, while a chunk that is merely
    // copied through does not.
    if (in == nullptr || (mix > 0.01f && count > 0)) {
        for (size_t k = 0; k < count; ++k) {
            common_hal_synthio_biquad_tick(ov_obj_to_ptr<synthio_biquad_t>(self->filter_objs[k]));
        }
    }
    if (in == nullptr) {
        audiofilters_write_silence(e, out, n);
        return;
    }
    // With a dry mix or no filters the bytes are copied exactly, and the filter states do not
    // advance.
    if (!(mix > 0.01f) || count == 0) {
        memcpy(out, in, n * (e->base.bits_per_sample / 8));
        return;
    }
    uint32_t frames = n / channels;
    int16_t *lanes = self->filter_buffer;
    for (uint32_t i = 0; i < n; ++i) {
        // Sample i goes to its channel's lane at its frame number. In stereo, i = 5 lands at 1 *
        // 256 + 2 = 258, which is frame 2 of channel 1.
        lanes[(i % channels) * 256 + i / channels] = (int16_t)audiofilters_sample_in(e, in, i);
    }
    for (size_t k = 0; k < count; ++k) {
        const auto *f = ov_obj_to_ptr<synthio_biquad_t>(self->filter_objs[k]);
        for (uint32_t c = 0; c < channels; ++c) {
            // Filtering in place makes the output of filter k the input of filter k + 1. The order
            // of the filters is therefore the order of the tuple.
            synthio_biquad_filter_samples(f, &self->filter_states[k * channels + c], lanes + c * 256, frames);
        }
    }
    float dry = 1.0f - mix;
    for (uint32_t i = 0; i < n; ++i) {
        // The dry sample is read from the input again, because the lanes now hold filtered audio.
        int32_t x = audiofilters_sample_in(e, in, i);
        int32_t y = lanes[(i % channels) * 256 + i / channels];
        int32_t v = audiofilters_trunc((float)x * dry + (float)y * mix);
        if (e->base.bits_per_sample == 16) {
            v = synthio_mix_down_sample(v, 7151);
        } else {
            // 8-bit samples are not widened in this effect, so the blended value is limited to
            // their own signed range.
            v = v < -128 ? -128 : v > 127 ? 127 : v;
        }
        audiofilters_sample_out(e, out, i, v);
    }
}
