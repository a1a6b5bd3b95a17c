// The part every audio effect shares: an audio source that wraps another
// source, pulls its buffers and hands out its own double buffer, filled in
// chunks of at most 256 frames, each chunk starting a block tick.
//
// Invariants: the source's remaining buffer always holds whole frames;
// the source, loop flag and effect parameters change only under the audio
// lock, which the feeder holds while it pulls, so a chunk never sees a
// half-made change; get_buffer neither allocates nor raises.
#pragma once

#include <cstdint>

#include "shared-module/audiocore/__init__.h"
#include "shared-module/synthio/block.h"

struct audiofilters_effect_t;

// Processes n interleaved samples; the sample at index i sits at stereo
// position i % channel_count.  in is null when no source plays.
typedef void (*audiofilters_chunk_fun)(audiofilters_effect_t *self, const uint8_t *in, uint8_t *out, uint32_t n);

struct audiofilters_effect_t {
    audiosample_base_t base;
    uint8_t *buffer[2]; // buffer_len bytes each; null once deinitialised
    uint32_t buffer_len;
    uint8_t last_buf_idx;
    const uint8_t *sample_remaining_buffer;
    uint32_t sample_buffer_length; // samples (not bytes) left in it
    bool loop;
    bool more_data;
    bool pass_empty; // nothing has come from the source since its last reset
    ov_obj_t sample; // the source, or None
    audiofilters_chunk_fun chunk;
};

// Allocates the output buffers (deinitialises and raises the out-of-memory
// error on failure).  buffer_size is rounded down to whole frames.
void audiofilters_effect_construct(audiofilters_effect_t *self, uint32_t buffer_size, uint8_t bits_per_sample,
                                   bool samples_signed, uint8_t channel_count, uint32_t sample_rate,
                                   audiofilters_chunk_fun chunk);
void audiofilters_effect_deinit(audiofilters_effect_t *self);
// Raises "The sample's %q does not match" unless sample has exactly this format.
void audiofilters_effect_play(audiofilters_effect_t *self, ov_obj_t sample, bool loop);
void audiofilters_effect_stop(audiofilters_effect_t *self);
static inline bool audiofilters_effect_playing(const audiofilters_effect_t *self) {
    return self->sample != ov_const_none;
}
// Zeroes both output buffers.
void audiofilters_effect_reset_output(audiofilters_effect_t *self);
audioio_get_buffer_result_t audiofilters_effect_get_buffer(audiofilters_effect_t *self, uint8_t **buffer,
                                                           uint32_t *buffer_length);

// Sample i of a buffer as a signed value of the sample width.
static inline int32_t audiofilters_sample_in(const audiofilters_effect_t *self, const uint8_t *p, uint32_t i) {
    if (self->base.bits_per_sample == 8) {
        uint8_t b = p[i];
        return (int8_t)(self->base.samples_signed ? b : (uint8_t)(b ^ 0x80));
    }
    uint16_t u = (uint16_t)(p[2 * i] | (p[2 * i + 1] << 8));
    return (int16_t)(self->base.samples_signed ? u : (uint16_t)(u ^ 0x8000));
}
// Stores a signed value of the sample width (taken modulo that width).
static inline void audiofilters_sample_out(const audiofilters_effect_t *self, uint8_t *p, uint32_t i, int32_t v) {
    if (self->base.bits_per_sample == 8) {
        p[i] = (uint8_t)((uint32_t)v + (self->base.samples_signed ? 0 : 0x80));
        return;
    }
    uint16_t u = (uint16_t)((uint32_t)v + (self->base.samples_signed ? 0 : 0x8000));
    p[2 * i] = (uint8_t)u;
    p[2 * i + 1] = (uint8_t)(u >> 8);
}
// Silence for n samples.
void audiofilters_write_silence(const audiofilters_effect_t *self, uint8_t *out, uint32_t n);

// The soft limit above +-28000 of a sum: the excess is scaled by scale/65536.
static inline int16_t synthio_mix_down_sample(int32_t v, int32_t scale) {
    int64_t r = v;
    if (v > 28000) {
        r = 28000 + (((int64_t)scale * (v - 28000)) >> 16);
    } else if (v < -28000) {
        r = -28000 + (((int64_t)scale * (v + 28000)) >> 16);
    }
    return (int16_t)(uint16_t)(uint32_t)r;
}
// v shifted right by s rounding toward zero, clamped to 16 bits.
static inline int16_t synthio_sat16(int64_t v, int s) {
    v /= (int64_t)1 << s;
    return (int16_t)(v < -32768 ? -32768 : v > 32767 ? 32767 : v);
}
// A float truncated toward zero, NaN as 0 and the rest clamped to int32.
static inline int32_t audiofilters_trunc(float f) {
    if (!(f == f)) {
        return 0;
    }
    if (f >= 2147483520.0f) {
        return INT32_MAX;
    }
    if (f <= -2147483648.0f) {
        return INT32_MIN;
    }
    return (int32_t)f;
}
