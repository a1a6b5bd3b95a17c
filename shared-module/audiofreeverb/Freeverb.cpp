// Freeverb: the ring lengths are the classic tunings at 44.1 kHz; the
// parameters are read once per chunk and turned into Q15 words.
#include "shared-module/audiofreeverb/Freeverb.h"

#include <cstring>

#include "py/misc.h"
#include "py/runtime.h"

// Builds one set of delay rings per channel and sends each sample through them: the scaled input
// feeds all the combs, their delayed outputs are summed, and the sum passes through the all-passes
// one after another before it is mixed with the dry sample. The rings, their indices and the
// low-pass stores carry the reverb tail from one chunk to the next. The lengths are in samples and
// do not follow the sample rate, so at 22050 Hz each delay lasts twice as long as at 44100 Hz.
static const int16_t comb_lengths[FREEVERB_COMBS] = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
static const int16_t allpass_lengths[FREEVERB_ALLPASSES] = {556, 441, 341, 225};

static void freeverb_chunk(audiofilters_effect_t *e, const uint8_t *in, uint8_t *out, uint32_t n);

static int16_t *ring(audiofreeverb_freeverb_obj_t *self, int16_t len) {
    size_t bytes = (size_t)len * sizeof(int16_t);
    auto *r = (int16_t *)m_malloc_maybe(bytes);
    if (r == nullptr) {
        audiofilters_effect_deinit(&self->effect);
        m_malloc_fail(bytes);
    }
    // The filters read a slot before they first write it, so a ring has to start silent.
    memset(r, 0, bytes);
    return r;
}

void common_hal_audiofreeverb_freeverb_construct(audiofreeverb_freeverb_obj_t *self, uint32_t buffer_size,
                                                 uint8_t bits_per_sample, bool samples_signed, uint8_t channel_count,
                                                 uint32_t sample_rate) {
    // For a mono stream the second half of each pointer table stays null; the chunk code never
    // reaches it because its channel index is then 0.
    memset(self->combbuffers, 0, sizeof self->combbuffers);
    memset(self->allpassbuffers, 0, sizeof self->allpassbuffers);
    audiofilters_effect_construct(&self->effect, buffer_size, bits_per_sample, samples_signed, channel_count,
                                  sample_rate, freeverb_chunk);
    for (int c = 0; c < channel_count; ++c) {
        for (int i = 0; i < FREEVERB_COMBS; ++i) {
            int k = c * FREEVERB_COMBS + i;
            self->combbuffersizes[k] = comb_lengths[i];
            self->combbuffers[k] = ring(self, comb_lengths[i]);
            self->combbufferindex[k] = 0;
            self->combfilters[k] = 0;
        }
        for (int i = 0; i < FREEVERB_ALLPASSES; ++i) {
            int k = c * FREEVERB_ALLPASSES + i;
            self->allpassbuffersizes[k] = allpass_lengths[i];
            self->allpassbuffers[k] = ring(self, allpass_lengths[i]);
            self->allpassbufferindex[k] = 0;
        }
    }
}

void audiofreeverb_freeverb_reset_buffer(ov_obj_t self_in, bool, uint8_t) {
    // The rings keep their contents: a replay starts inside the old tail.
    audiofilters_effect_reset_output(ov_obj_to_ptr<audiofilters_effect_t>(self_in));
}

audioio_get_buffer_result_t audiofreeverb_freeverb_get_buffer(ov_obj_t self_in, bool, uint8_t, uint8_t **buffer,
                                                              uint32_t *buffer_length) {
    return audiofilters_effect_get_buffer(ov_obj_to_ptr<audiofilters_effect_t>(self_in), buffer, buffer_length);
}

void audiofreeverb_freeverb_get_mix_fixedpoint(float mix, int16_t *dry, int16_t *wet) {
    // One side stays at full gain while the other fades. A mix of 0.25 gives dry 32767 and wet
    // 16383, 0.5 gives 32767 for both, and 0.75 gives dry 16383 and wet 32767. The mix must
    // already lie in 0..1, as the words would otherwise go negative.
    float d = 2.0f - 2.0f * mix, w = 2.0f * mix;
    *dry = (int16_t)((d < 1.0f ? d : 1.0f) * 32767.0f);
    *wet = (int16_t)((w < 1.0f ? w : 1.0f) * 32767.0f);
}

static void freeverb_chunk(audiofilters_effect_t *e, const uint8_t *in, uint8_t *out, uint32_t n) {
    // This cast relies on effect being the first member of the Freeverb object.
    auto *self = reinterpret_cast<audiofreeverb_freeverb_obj_t *>(e);
    int32_t damp1 = (int32_t)(synthio_block_slot_get_limited(&self->damp, 0.0f, 1.0f) * 13107.2f);
    // The two damping words add up to 32768, so the low-pass neither gains nor loses level on a
    // steady signal. A damp of 0.5 gives 6553 and 26215.
    int32_t damp2 = 32768 - damp1;
    // The feedback runs from 22937 to 32112, about 0.7 to 0.98, and stays below 32768 so that the
    // combs die away.
    int32_t room = 22937 + (int32_t)(synthio_block_slot_get_limited(&self->roomsize, 0.0f, 1.0f) * 9175.04f);
    int16_t dry, wet;
    audiofreeverb_freeverb_get_mix_fixedpoint(synthio_block_slot_get_limited(&self->mix, 0.0f, 1.0f), &dry, &wet);
    uint32_t channels = e->base.channel_count;
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t c = i % channels;
        // Without a source the filters still run on zeros, which lets the tail ring out.
        int32_t x = in == nullptr ? 0 : audiofilters_sample_in(e, in, i);
        // Scales by about 1/15 to leave headroom for the feedback in the combs: 30000 becomes
        // 1999.
        int32_t input = synthio_sat16((int64_t)x * 8738, 17);
        int64_t sum = 0;
        for (int j = 0; j < FREEVERB_COMBS; ++j) {
            int k = (int)c * FREEVERB_COMBS + j;
            int16_t *r = self->combbuffers[k];
            uint16_t idx = self->combbufferindex[k];
            // The oldest value is read before its slot is overwritten, which gives a delay of
            // exactly the ring's length.
            int32_t v = r[idx];
            self->combfilters[k] = synthio_sat16((int64_t)v * damp2 + (int64_t)self->combfilters[k] * damp1, 15);
            r[idx] = synthio_sat16(synthio_sat16((int64_t)self->combfilters[k] * room, 15) + input, 0);
            if (++idx >= self->combbuffersizes[k]) {
                idx = 0;
            }
            self->combbufferindex[k] = idx;
            sum += v;
        }
        // The factor is about 0.24. Eight full-scale combs add up to 262136, and that product
        // needs the 64-bit sum.
        int32_t o = synthio_sat16(sum * 31457, 17);
        for (int j = 0; j < FREEVERB_ALLPASSES; ++j) {
            int k = (int)c * FREEVERB_ALLPASSES + j;
            int16_t *r = self->allpassbuffers[k];
            uint16_t idx = self->allpassbufferindex[k];
            int32_t b = r[idx];
            // The ring needs the incoming o, so it is written before o is replaced. With b 1000
            // and o 200 the slot gets 700 and o becomes 400.
            r[idx] = (int16_t)(uint16_t)(uint32_t)(o + (b >> 1));
            o = synthio_sat16((int64_t)b - o, 1);
            if (++idx >= self->allpassbuffersizes[k]) {
                idx = 0;
            }
            self->allpassbufferindex[k] = idx;
        }
        // Each term is clamped to 16 bits, so the sum lies within -65536..65534, which the soft
        // limit brings into -32096..32095.
        int32_t v = synthio_sat16((int64_t)x * dry, 15) + synthio_sat16((int64_t)wet * o * 30, 15);
        audiofilters_sample_out(e, out, i, synthio_mix_down_sample(v, 7151));
    }
}
