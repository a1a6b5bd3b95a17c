// Distortion: the gains are turned from dB into factors once per chunk;
// the curves are evaluated per sample in single precision.
#include "shared-module/audiofilters/Distortion.h"

#include <cmath>
#include <cstring>

// Runs each sample through a distortion curve and blends the result with the input. Construction
// and fetching are left to the shared effect code, which is given distortion_chunk as its worker.
// For each chunk, that worker reads the block inputs once, then sends the samples one by one
// through audiofilters_distortion_shape. The curves keep no state between samples, so interleaved
// channels need no separation.
static void distortion_chunk(audiofilters_effect_t *e, const uint8_t *in, uint8_t *out, uint32_t n);

void common_hal_audiofilters_distortion_construct(audiofilters_distortion_obj_t *self, uint32_t buffer_size,
                                                  uint8_t bits_per_sample, bool samples_signed, uint8_t channel_count,
                                                  uint32_t sample_rate) {
    audiofilters_effect_construct(&self->effect, buffer_size, bits_per_sample, samples_signed, channel_count,
                                  sample_rate, distortion_chunk);
}

void audiofilters_distortion_reset_buffer(ov_obj_t self_in, bool, uint8_t) {
    audiofilters_effect_reset_output(ov_obj_to_ptr<audiofilters_effect_t>(self_in));
}

audioio_get_buffer_result_t audiofilters_distortion_get_buffer(ov_obj_t self_in, bool, uint8_t, uint8_t **buffer,
                                                               uint32_t *buffer_length) {
    return audiofilters_effect_get_buffer(ov_obj_to_ptr<audiofilters_effect_t>(self_in), buffer, buffer_length);
}

int32_t audiofilters_distortion_shape(audiofilters_distortion_mode mode, bool soft_clip, float drive, float pre,
                                      float post, int32_t x) {
    int32_t w = audiofilters_trunc((float)x * pre);
    if (mode == DISTORTION_MODE_LOFI) {
        int bits = (int)lroundf(14.0f * drive);
        // Clears the low bits to coarsen the sample. A drive of 0.5 gives 7 bits and steps of 128,
        // so 200 becomes 128 and -1 becomes -128; a drive of 0 leaves the value unchanged.
        w &= -(1 << bits);
        if (!soft_clip) {
            // Without soft clipping the gain is applied directly on the 16-bit scale, which avoids
            // the slight 32767/32768 scaling of the float path below.
            int32_t word = audiofilters_trunc((float)w * post);
            return word < -32767 ? -32767 : word > 32767 ? 32767 : word;
        }
    }
    float f = (float)w * (1.0f / 32768.0f);
    float y;
    switch (mode) {
        // The power is taken of the magnitude and the sign put back, since powf of a negative base
        // with a fractional exponent is NaN. A drive of 0.5 lifts 0.25 to about 0.5.
        case DISTORTION_MODE_CLIP: y = f == 0.0f ? 0.0f : copysignf(powf(fabsf(f), 1.0001f - drive), f); break;
        case DISTORTION_MODE_WAVESHAPE: {
            // Using 1.0001 keeps the divisor above 0 at full drive. At a drive of 0.5, k is about
            // 2, and an input of 0.5 becomes 3 * 0.5 / 2 = 0.75.
            float k = 2.0f * drive / (1.0001f - drive);
            y = (1.0f + k) * f / (1.0f + k * fabsf(f));
            break;
        }
        case DISTORTION_MODE_OVERDRIVE: {
            float fp = f * 0.686306f;
            // Beyond +-20 the curve is 1 to single precision, and e^f' would overflow into inf / inf.
            fp = fp > 20.0f ? 20.0f : fp < -20.0f ? -20.0f : fp;
            // This curve does not use drive; only the gains change how hard it is pushed.
            float a = expf(-0.75f * sqrtf(fabsf(fp)));
            y = (expf(fp) - expf(-fp * (1.0f + a))) / (expf(fp) + expf(-fp));
            break;
        }
        case DISTORTION_MODE_LOFI:
        default: y = f; break;
    }
    y *= post;
    if (soft_clip) {
        // Both branches stay within -1 to 1 however large y is (1 gives about 0.63), so only the
        // other path needs the clamp below.
        y = y > 0.0f ? 1.0f - expf(-y) : expf(y) - 1.0f;
    }
    int32_t word = audiofilters_trunc(y * 32767.0f);
    if (!soft_clip) {
        word = word < -32767 ? -32767 : word > 32767 ? 32767 : word;
    }
    return word;
}

static void distortion_chunk(audiofilters_effect_t *e, const uint8_t *in, uint8_t *out, uint32_t n) {
    // The cast relies on effect being the first member of the object.
    auto *self = reinterpret_cast<audiofilters_distortion_obj_t *>(e);
    // Out-of-range and NaN inputs are clamped (NaN to the low end).
    float drive = synthio_block_slot_get_limited(&self->drive, 0.0f, 1.0f);
    // The constant is ln(10) / 20, so 20 dB gives e^2.3026, a factor of 10.
    float pre = expf(synthio_block_slot_get_limited(&self->pre_gain, -60.0f, 60.0f) * 0.115129255f);
    float post = expf(synthio_block_slot_get_limited(&self->post_gain, -80.0f, 24.0f) * 0.115129255f);
    float mix = synthio_block_slot_get_limited(&self->mix, 0.0f, 1.0f);
    if (in == nullptr) {
        audiofilters_write_silence(e, out, n);
        return;
    }
    // At a mix of 0.01 or less the input bytes are copied unchanged. n counts samples, not bytes
    // or frames.
    if (!(mix > 0.01f)) {
        memcpy(out, in, n * (e->base.bits_per_sample / 8));
        return;
    }
    bool wide = e->base.bits_per_sample == 16;
    float dry = 1.0f - mix;
    for (uint32_t i = 0; i < n; ++i) {
        // 8-bit samples are scaled up so the curves see one range: 100 becomes 25600, and the
        // shift by 8 at the end brings it back to 100.
        int32_t x = audiofilters_sample_in(e, in, i) * (wide ? 1 : 256);
        int32_t word = audiofilters_distortion_shape(self->mode, self->soft_clip, drive, pre, post, x);
        int32_t v = audiofilters_trunc(dry * (float)x + mix * (float)word);
        v = v < -32768 ? -32768 : v > 32767 ? 32767 : v;
        audiofilters_sample_out(e, out, i, wide ? v : v >> 8);
    }
}
