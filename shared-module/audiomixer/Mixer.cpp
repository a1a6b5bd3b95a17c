// The mixer's arithmetic.  Per output buffer, every voice with a source
// adds its samples in steps of at most 256 frames; before each step its
// level and panning are read and turned into a left and a right factor
// (Q15 gains over 32767); each sample is scaled, truncated, clamped to 16
// bits and added to the sum with saturation.  8-bit samples are taken as
// the high byte of a 16-bit one; unsigned samples have their sign bit
// flipped on the way in and out.
#include "shared-module/audiomixer/Mixer.h"

#include <cmath>
#include <cstring>

#include "py/misc.h"
#include "py/runtime.h"

// Mixes several voices into a pair of alternating output buffers. A pull that needs new data
// clears a 16-bit accumulator, lets each playing voice add its samples to it, and converts the
// result to the output format. Playing a voice fetches its source's first buffer straight away;
// later buffers are fetched during mixing, which also clears the source of a voice that has ended.
// A voice without a source is skipped, so that one field decides whether it is heard. Left and
// right may be pulled separately, with counters deciding when a new buffer has to be mixed.
static int32_t clamp16(int32_t v) { return v < -32768 ? -32768 : v > 32767 ? 32767 : v; }

void common_hal_audiomixer_mixer_construct(audiomixer_mixer_obj_t *self, uint8_t voice_count, uint32_t buffer_size,
                                           uint8_t bits_per_sample, bool samples_signed, uint8_t channel_count,
                                           uint32_t sample_rate) {
    // Each output buffer gets half the requested size, cut to a multiple of 4 bytes so that it
    // holds whole frames even in 16-bit stereo: 1030 gives 512.
    self->len = buffer_size / 8 * 4;
    self->first_buffer = (uint8_t *)m_malloc_maybe_without_collect(self->len);
    self->second_buffer = (uint8_t *)m_malloc_maybe_without_collect(self->len);
    uint32_t values = self->len / (bits_per_sample / 8);
    // The accumulator holds 16-bit values whatever the output width, so for 8-bit output it takes
    // twice the bytes of an output buffer.
    self->mix = (int16_t *)m_malloc_maybe_without_collect(values * sizeof(int16_t));
    self->base.bits_per_sample = bits_per_sample;
    self->base.samples_signed = samples_signed;
    self->base.channel_count = channel_count;
    self->base.sample_rate = sample_rate;
    self->base.max_buffer_length = buffer_size;
    self->base.single_buffer = false;
    self->use_first_buffer = true;
    self->last_buffer = self->previous_buffer = self->first_buffer;
    self->read_count = self->left_read_count = self->right_read_count = 0;
    // The allocations are checked together only after the other fields are set; on failure deinit
    // drops whichever succeeded before the error is raised.
    if (self->first_buffer == nullptr || self->second_buffer == nullptr || self->mix == nullptr) {
        common_hal_audiomixer_mixer_deinit(self);
        m_malloc_fail(self->len);
    }
}

void common_hal_audiomixer_mixer_deinit(audiomixer_mixer_obj_t *self) {
    audiosample_lock();
    audiosample_mark_deinit(&self->base);
    // A null first buffer is what the pull function tests to report an error after
    // deinitialisation.
    self->first_buffer = self->second_buffer = nullptr;
    self->last_buffer = self->previous_buffer = nullptr;
    self->mix = nullptr;
    for (uint8_t i = 0; i < self->voice_count; ++i) {
        // Empty voice slots are tolerated here, which matters when a failed construction calls
        // this; get_playing and reset_buffer need every slot filled.
        if (self->voices[i] != nullptr) {
            self->voices[i]->sample = ov_const_none;
        }
    }
    audiosample_unlock();
}

bool common_hal_audiomixer_mixer_get_playing(audiomixer_mixer_obj_t *self) {
    for (uint8_t i = 0; i < self->voice_count; ++i) {
        // A voice counts as playing until its source is cleared. One whose last sample lands
        // exactly at the end of an output buffer still counts until the next mix looks for more
        // data.
        if (self->voices[i]->sample != ov_const_none) {
            return true;
        }
    }
    return false;
}

void audiomixer_mixer_reset_buffer(ov_obj_t self_in, bool single_channel_output, uint8_t channel) {
    auto *self = ov_obj_to_ptr<audiomixer_mixer_obj_t>(self_in);
    // The call for the left channel, or for both, resets the shared state; repeating it for the
    // right would clear the counters again.
    if (single_channel_output && channel == 1) {
        return;
    }
    for (uint8_t i = 0; i < self->voice_count; ++i) {
        // A reset stops the voices rather than rewinding them, so the output is silent until one
        // is played again.
        self->voices[i]->sample = ov_const_none;
    }
    self->read_count = self->left_read_count = self->right_read_count = 0;
}

void audiomixer_voice_factors(ov_float_t level, ov_float_t panning, uint8_t mixer_channels, float *left, float *right) {
    if (!(level >= 0)) {
        level = 0; // also NaN
    }
    if (level > 1) {
        level = 1;
    }
    const ov_float_t pan_limit = 1 - 1.0f / 32768;
    // The negated comparison also catches NaN, which becomes centre, while values that are too low
    // become the limit.
    if (!(panning >= -pan_limit)) {
        panning = panning != panning ? 0 : -pan_limit;
    }
    if (panning > pan_limit) {
        panning = pan_limit;
    }
    // The limit keeps p within -32767..32767, so 0x7FFF plus or minus p cannot go negative before
    // the unsigned multiplication.
    int32_t p = (int32_t)lroundf(panning * 32768);
    // Full level gives 32768, which fits only because the type is unsigned.
    uint16_t l = (uint16_t)(uint32_t)(level * 32768);
    uint32_t gl = l, gr = l;
    // Panning only lowers the opposite side. Level 1 with panning 0.5 gives p 16384, a left gain
    // of 16383 and a right gain of 32768; at the positive limit the left gain is 0. A mono mixer
    // ignores panning.
    if (mixer_channels == 2) {
        if (p < 0) {
            gr = (l * (uint32_t)(0x7FFF + p)) >> 15;
        } else {
            gl = (l * (uint32_t)(0x7FFF - p)) >> 15;
        }
    }
    *left = (float)gl / 32767.0f;
    *right = (float)gr / 32767.0f;
}

// One source sample as a signed 16-bit value.
static int32_t sample_at(const uint8_t *p, uint8_t bits, bool is_signed) {
    // An 8-bit 0x40 becomes 0x4000. An unsigned 8-bit 0x80 becomes 0x8000, which the flip below
    // turns into 0, the midpoint.
    int32_t v = bits == 8 ? (int32_t)((uint32_t)p[0] << 8) : (int32_t)(p[0] | (p[1] << 8));
    if (!is_signed) {
        v ^= 0x8000;
    }
    return (int16_t)v;
}

// The clamp is needed even at full level, because a gain of 32768 over 32767 is slightly above 1
// and could push -32768 out of range.
static int32_t scale(float factor, int32_t s) { return clamp16((int32_t)(factor * (float)s)); }

// Gets the voice's next buffer (looping when asked); false when the voice
// has ended, having cleared its source.
static bool refill(audiomixer_mixervoice_obj_t *v, uint32_t sample_bytes) {
    // The second try serves a source whose first buffer was empty, or one that has to be rewound
    // and then starts with an empty buffer.
    for (int tries = 0; tries < 2; ++tries) {
        if (!v->more_data) {
            if (!v->loop || v->pass_empty) {
                // A looping source that gave nothing in a whole pass would spin here for ever.
                v->sample = ov_const_none;
                return false;
            }
            audiosample_reset_buffer(v->sample, false, 0);
            v->pass_empty = true;
        }
        uint8_t *buf = nullptr;
        uint32_t len = 0;
        audioio_get_buffer_result_t r = audiosample_get_buffer(v->sample, false, 0, &buf, &len);
        if (r == GET_BUFFER_ERROR) {
            v->sample = ov_const_none;
            return false;
        }
        // Trims to whole samples, not whole frames, so a stereo buffer may end between left and
        // right; the mixing loop allows for that.
        len -= len % sample_bytes;
        v->remaining_buffer = buf;
        v->buffer_length = buf == nullptr ? 0 : len;
        v->more_data = r == GET_BUFFER_MORE_DATA;
        if (v->buffer_length > 0) {
            v->pass_empty = false;
            return true;
        }
    }
    // Two empty buffers in a row end the voice, even if the source still promises more.
    v->sample = ov_const_none;
    return false;
}

static void mix_voice(audiomixer_mixer_obj_t *self, audiomixer_mixervoice_obj_t *v, uint32_t values) {
    audiosample_base_t *src = audiosample_base(v->sample);
    // The width comes from the mixer but signedness and channel count come from the source, so a
    // source must have the mixer's sample width. The format check in play runs before a source is
    // stored.
    uint8_t bits = self->base.bits_per_sample;
    uint32_t sb = bits / 8;
    bool is_signed = src->samples_signed;
    uint8_t channels = self->base.channel_count;
    bool mono_to_stereo = channels == 2 && src->channel_count == 1;
    uint32_t out = 0;
    while (out < values) {
        if (v->buffer_length == 0 && !refill(v, sb)) {
            // The rest of the accumulator keeps what earlier voices put there, or zero.
            return;
        }
        // At most 256 frames per step, so changing levels follow at that pace.
        uint32_t step = 256u * channels;
        uint32_t left_out = values - out;
        // Counted in output values: 100 bytes of 16-bit mono are 50 samples, which fill 100 values
        // of a stereo mix.
        uint32_t have = v->buffer_length / sb * (mono_to_stereo ? 2 : 1);
        uint32_t n = step < have ? step : have;
        n = n < left_out ? n : left_out;
        if (mono_to_stereo) {
            // Each mono sample fills a left and a right value, so the count must be even.
            n &= ~1u;
            if (n == 0) {
                return; // the output's last sample is half a frame: impossible with stereo values
            }
        }
        // A tick per step, so LFO-driven levels move at the pace of the frames mixed.
        shared_bindings_synthio_lfo_tick(self->base.sample_rate, (uint16_t)(n / channels));
        const ov_float_t pan_limit = 1 - 1.0f / 32768;
        float fl, fr;
        // Level and panning are read after the tick, so that they belong to the step about to be
        // mixed.
        audiomixer_voice_factors(synthio_block_slot_get_limited(&v->level, 0, 1),
                                 synthio_block_slot_get_limited(&v->panning, -pan_limit, pan_limit), channels, &fl,
                                 &fr);
        const uint8_t *p = v->remaining_buffer;
        if (mono_to_stereo) {
            for (uint32_t i = 0; i < n; i += 2) {
                // One source sample is read for every two output values, so p advances at half the
                // pace of the output.
                int32_t s = sample_at(p, bits, is_signed);
                p += sb;
                self->mix[out + i] = (int16_t)clamp16(self->mix[out + i] + scale(fl, s));
                self->mix[out + i + 1] = (int16_t)clamp16(self->mix[out + i + 1] + scale(fr, s));
            }
        } else {
            // The side is chosen by the position in the whole output, not in this step, so left
            // and right stay in place when a source buffer ended in mid-frame.
            for (uint32_t i = 0; i < n; ++i) {
                int32_t s = sample_at(p, bits, is_signed);
                p += sb;
                // Left factor on the first sample of a frame, right on the second.
                float f = (channels == 2 && ((out + i) & 1)) ? fr : fl;
                self->mix[out + i] = (int16_t)clamp16(self->mix[out + i] + scale(f, s));
            }
        }
        // Counted in source bytes, which for mono into stereo is half of what the output values
        // would suggest.
        uint32_t used = (uint32_t)(p - v->remaining_buffer);
        v->remaining_buffer += used;
        v->buffer_length -= used;
        out += n;
    }
}

static void mix_one_buffer(audiomixer_mixer_obj_t *self, uint8_t *dest) {
    uint8_t bits = self->base.bits_per_sample;
    uint32_t values = self->len / (bits / 8);
    // Voices add to the accumulator, so the previous buffer's sums must be cleared first.
    memset(self->mix, 0, values * sizeof(int16_t));
    // The sum saturates after each voice, so the order can matter: 30000, 10000 and -10000 give
    // 22767, while 30000, -10000 and 10000 give 30000.
    for (uint8_t i = 0; i < self->voice_count; ++i) {
        audiomixer_mixervoice_obj_t *v = self->voices[i];
        if (v->sample != ov_const_none) {
            mix_voice(self, v, values);
        }
    }
    // For unsigned output a silent 0 becomes 0x8000, stored as 0x80 in 8 bits.
    uint16_t flip = self->base.samples_signed ? 0 : 0x8000;
    for (uint32_t i = 0; i < values; ++i) {
        uint16_t u = (uint16_t)self->mix[i] ^ flip;
        if (bits == 8) {
            dest[i] = (uint8_t)(u >> 8);
        } else {
            dest[2 * i] = (uint8_t)u;
            dest[2 * i + 1] = (uint8_t)(u >> 8);
        }
    }
}

audioio_get_buffer_result_t audiomixer_mixer_get_buffer(ov_obj_t self_in, bool single_channel_output, uint8_t channel,
                                                        uint8_t **buffer, uint32_t *buffer_length) {
    auto *self = ov_obj_to_ptr<audiomixer_mixer_obj_t>(self_in);
    if (self->first_buffer == nullptr) {
        *buffer = nullptr;
        *buffer_length = 0;
        return GET_BUFFER_ERROR;
    }
    bool right = single_channel_output && channel == 1;
    uint32_t *counter = right ? &self->right_read_count : &self->left_read_count;
    // A side that has taken every buffer mixed so far triggers a new mix; the other side then gets
    // the same data without mixing. If left pulls twice before right, read_count is 2 and right,
    // at 0, gets the previous buffer, then the last one. Only two buffers are kept, so neither
    // side may fall further behind.
    if (*counter == self->read_count) {
        uint8_t *dest = self->use_first_buffer ? self->first_buffer : self->second_buffer;
        self->use_first_buffer = !self->use_first_buffer;
        mix_one_buffer(self, dest);
        // The old last buffer must be saved before dest replaces it.
        self->previous_buffer = self->last_buffer;
        self->last_buffer = dest;
        ++self->read_count;
    }
    *buffer = *counter + 1 == self->read_count ? self->last_buffer : self->previous_buffer;
    ++*counter;
    // Samples are interleaved, so the right channel starts one sample into the buffer.
    if (right) {
        *buffer += self->base.bits_per_sample / 8;
    }
    *buffer_length = self->len;
    return GET_BUFFER_MORE_DATA;
}

void common_hal_audiomixer_mixervoice_play(audiomixer_mixervoice_obj_t *self, ov_obj_t sample, bool loop) {
    audiomixer_mixer_obj_t *mixer = self->parent;
    // Checked before the lock and before any change, so a rejected sample leaves the voice as it
    // was.
    audiosample_must_match(&mixer->base, sample, true);
    uint32_t sb = mixer->base.bits_per_sample / 8;
    // Under the feeder's lock: it must never see a half-started voice.
    audiosample_lock();
    self->sample = sample;
    self->loop = loop;
    audiosample_reset_buffer(sample, false, 0);
    uint8_t *buf = nullptr;
    uint32_t len = 0;
    audioio_get_buffer_result_t r = audiosample_get_buffer(sample, false, 0, &buf, &len);
    len -= len % sb;
    self->remaining_buffer = buf;
    self->buffer_length = (r == GET_BUFFER_ERROR || buf == nullptr) ? 0 : len;
    self->more_data = r == GET_BUFFER_MORE_DATA;
    // If the first buffer is empty and the last, the next refill ends the voice even when looping.
    self->pass_empty = self->buffer_length == 0;
    if (r == GET_BUFFER_ERROR) {
        self->sample = ov_const_none;
    }
    audiosample_unlock();
}

void common_hal_audiomixer_mixervoice_stop(audiomixer_mixervoice_obj_t *self) {
    audiosample_lock();
    // Leftover samples need no clearing, because mixing tests the source first and play replaces
    // the buffer fields.
    self->sample = ov_const_none;
    audiosample_unlock();
}

void common_hal_audiomixer_mixervoice_end(audiomixer_mixervoice_obj_t *self) {
    if (self->sample != ov_const_none) {
        // The current pass plays to its end; refill then finds no more data and no loop, and
        // clears the source.
        self->loop = false;
    }
}
