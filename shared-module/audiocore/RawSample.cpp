// RawSample's buffer walk.  Every result is GET_BUFFER_DONE: the sound is
// the buffer (or its two halves), so a consumer loops or ends after it.
#include "shared-module/audiocore/RawSample.h"

// Serves a caller's sample memory without copying it. Construction records the memory and its
// format, and each fetch returns a pointer into it, either to the whole buffer or to the half that
// buffer_index selects. Deinitialising marks the base and drops both references to the memory.
void common_hal_audioio_rawsample_construct(audioio_rawsample_obj_t *self, ov_obj_t buffer_obj, uint8_t *buffer,
                                            uint32_t len, uint8_t bytes_per_sample, bool samples_signed,
                                            uint8_t channel_count, uint32_t sample_rate, bool single_buffer) {
    self->buffer = buffer;
    self->buffer_obj = buffer_obj;
    self->length = len;
    self->buffer_index = 0;
    self->base.bits_per_sample = bytes_per_sample * 8;
    self->base.samples_signed = samples_signed;
    self->base.max_buffer_length = len;
    self->base.channel_count = channel_count;
    self->base.sample_rate = sample_rate;
    self->base.single_buffer = single_buffer;
}

void common_hal_audioio_rawsample_deinit(audioio_rawsample_obj_t *self) {
    audiosample_mark_deinit(&self->base);
    self->buffer = nullptr;
    self->buffer_obj = ov_const_none;
}

// There is nothing to rewind here, and buffer_index keeps its value, so a double-buffered sample
// goes on with the half that was due.
void audioio_rawsample_reset_buffer(ov_obj_t, bool, uint8_t) {}

audioio_get_buffer_result_t audioio_rawsample_get_buffer(ov_obj_t self_in, bool single_channel_output, uint8_t channel,
                                                         uint8_t **buffer, uint32_t *buffer_length) {
    auto *self = ov_obj_to_ptr<audioio_rawsample_obj_t>(self_in);
    uint32_t offset = 0;
    uint32_t len = self->length;
    if (!self->base.single_buffer) {
        // With a length of 1000, successive calls return 500 bytes at offset 0, then 500 at offset
        // 500.
        len /= 2;
        offset = self->buffer_index * len;
        self->buffer_index = 1 - self->buffer_index;
    }
    if (single_channel_output) {
        // The modulo maps channel 1 of a mono sample to offset 0; in 16-bit stereo it gives 2
        // bytes. It needs a nonzero channel_count, and audiosample_get_buffer turns deinitialised
        // sources away beforehand.
        offset += (channel % self->base.channel_count) * (self->base.bits_per_sample / 8);
    }
    *buffer = self->buffer + offset;
    *buffer_length = len;
    return GET_BUFFER_DONE;
}
