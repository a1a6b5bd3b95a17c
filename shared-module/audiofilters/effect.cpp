// The effects' shared pull loop.  A source that ends is restarted when
// looping; one that gives nothing in a whole pass is dropped, so a looping
// empty source cannot spin the feeder.
#include "shared-module/audiofilters/effect.h"

#include <cstring>

#include "py/misc.h"
#include "py/runtime.h"

// Wraps one audio source and keeps producing output whether or not that source has samples.
// Playing takes the source's first buffer at once; each pull then flips to the other output buffer
// and fills it through the effect's chunk function, fetching more input whenever the remaining
// samples run out. The pull loop tests the count of samples left before it looks at the source, so
// whatever drops the source must also leave that count at zero. After deinitialisation a pull
// reports an error.
void audiofilters_effect_construct(audiofilters_effect_t *self, uint32_t buffer_size, uint8_t bits_per_sample,
                                   bool samples_signed, uint8_t channel_count, uint32_t sample_rate,
                                   audiofilters_chunk_fun chunk) {
    uint32_t frame = (uint32_t)channel_count * (bits_per_sample / 8);
    self->buffer_len = buffer_size / frame * frame;
    self->base.sample_rate = sample_rate;
    self->base.bits_per_sample = bits_per_sample;
    self->base.samples_signed = samples_signed;
    self->base.channel_count = channel_count;
    self->base.single_buffer = false;
    self->base.max_buffer_length = self->buffer_len;
    self->last_buf_idx = 1;
    self->sample_remaining_buffer = nullptr;
    self->sample_buffer_length = 0;
    self->loop = self->more_data = false;
    self->pass_empty = true;
    self->sample = ov_const_none;
    self->chunk = chunk;
    self->buffer[0] = (uint8_t *)m_malloc_maybe(self->buffer_len);
    self->buffer[1] = (uint8_t *)m_malloc_maybe(self->buffer_len);
    if (self->buffer[0] == nullptr || self->buffer[1] == nullptr) {
        audiofilters_effect_deinit(self);
        m_malloc_fail(self->buffer_len);
    }
    // The chunk function has not run yet, so the buffers must not expose whatever the allocator
    // returned.
    audiofilters_effect_reset_output(self);
}

void audiofilters_effect_deinit(audiofilters_effect_t *self) {
    audiosample_lock();
    audiosample_mark_deinit(&self->base);
    self->buffer[0] = self->buffer[1] = nullptr;
    self->sample = ov_const_none;
    self->sample_remaining_buffer = nullptr;
    self->sample_buffer_length = 0;
    audiosample_unlock();
}

void audiofilters_effect_reset_output(audiofilters_effect_t *self) {
    for (uint8_t *b : self->buffer) {
        if (b != nullptr) {
            memset(b, 0, self->buffer_len);
        }
    }
}

// Takes the source's next buffer; false (source dropped) on an error.
static bool fetch(audiofilters_effect_t *self) {
    uint8_t *buf = nullptr;
    uint32_t len = 0;
    audioio_get_buffer_result_t r = audiosample_get_buffer(self->sample, false, 0, &buf, &len);
    // An error or a null buffer counts as zero bytes, so the chunk function is never handed a
    // pointer without samples behind it.
    if (r == GET_BUFFER_ERROR || buf == nullptr) {
        len = 0;
    }
    uint32_t sb = self->base.bits_per_sample / 8;
    uint32_t frame = sb * self->base.channel_count;
    // A partial frame at the end is discarded, which keeps left and right from swapping in the
    // next buffer. With 16-bit stereo, 1023 bytes become 1020, counted below as 510 samples.
    len -= len % frame;
    self->sample_remaining_buffer = buf;
    self->sample_buffer_length = len / sb;
    self->more_data = r == GET_BUFFER_MORE_DATA;
    if (len > 0) {
        self->pass_empty = false;
    }
    if (r == GET_BUFFER_ERROR) {
        self->sample = ov_const_none;
        return false;
    }
    return true;
}

void audiofilters_effect_play(audiofilters_effect_t *self, ov_obj_t sample, bool loop) {
    // The format check comes before the lock and before any field changes, so a mismatch leaves
    // the current source playing.
    audiosample_must_match(&self->base, sample, false);
    audiosample_lock();
    self->sample = sample;
    self->loop = loop;
    self->pass_empty = true;
    audiosample_reset_buffer(sample, false, 0);
    fetch(self);
    audiosample_unlock();
}

void audiofilters_effect_stop(audiofilters_effect_t *self) {
    audiosample_lock();
    self->sample = ov_const_none;
    // Without this the samples already fetched would still be played, since the pull loop uses
    // them before asking for a source.
    self->sample_buffer_length = 0;
    audiosample_unlock();
}

void audiofilters_write_silence(const audiofilters_effect_t *self, uint8_t *out, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) {
        // Goes through the sample writer because silence is not a zero byte in unsigned formats:
        // it is 0x80 for 8 bits and 0x8000 for 16.
        audiofilters_sample_out(self, out, i, 0);
    }
}

// Gets more source samples when the current buffer is used up; false when
// no source is left.
static bool refill(audiofilters_effect_t *self) {
    // Two tries bound the work done per chunk. A source that returns two empty buffers but still
    // promises more is kept: this call returns false, the chunk runs without input, and the next
    // chunk asks again.
    for (int tries = 0; tries < 2 && self->sample != ov_const_none && self->sample_buffer_length == 0; ++tries) {
        if (!self->more_data) {
            if (!self->loop || self->pass_empty) {
                self->sample = ov_const_none;
                break;
            }
            audiosample_reset_buffer(self->sample, false, 0);
            self->pass_empty = true;
        }
        fetch(self);
    }
    return self->sample != ov_const_none && self->sample_buffer_length > 0;
}

audioio_get_buffer_result_t audiofilters_effect_get_buffer(audiofilters_effect_t *self, uint8_t **buffer,
                                                           uint32_t *buffer_length) {
    if (self->buffer[0] == nullptr) {
        *buffer = nullptr;
        *buffer_length = 0;
        return GET_BUFFER_ERROR;
    }
    self->last_buf_idx ^= 1;
    uint8_t *out = self->buffer[self->last_buf_idx];
    uint32_t sb = self->base.bits_per_sample / 8;
    uint32_t channels = self->base.channel_count;
    uint32_t total = self->buffer_len / sb;
    uint32_t done = 0;
    while (done < total) {
        bool have = self->sample_buffer_length > 0 || refill(self);
        uint32_t n = 256 * channels;
        // All the limits are whole frames, so each chunk starts on the first channel. With 510
        // stereo samples to make and 100 left in the source, the first chunk has 100 samples and
        // the next at most 410.
        n = n < total - done ? n : total - done;
        if (have && self->sample_buffer_length < n) {
            n = self->sample_buffer_length;
        }
        // A tick per chunk, so block inputs move at the pace of the frames made.
        shared_bindings_synthio_lfo_tick(self->base.sample_rate, (uint16_t)(n / channels));
        self->chunk(self, have ? self->sample_remaining_buffer : nullptr, out + done * sb, n);
        if (have) {
            self->sample_remaining_buffer += n * sb;
            self->sample_buffer_length -= n;
        }
        done += n;
    }
    *buffer = out;
    *buffer_length = self->buffer_len;
    return GET_BUFFER_MORE_DATA;
}
