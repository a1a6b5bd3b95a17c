// audiocore.RawSample: samples in the caller's buffer, returned whole
// (single_buffer) or half by half.  The buffer object is kept in `buffer_obj`
// so the collector keeps the memory alive while the sample is in use.
#pragma once

#include "shared-module/audiocore/__init__.h"

struct audioio_rawsample_obj_t {
    audiosample_base_t base;
    uint8_t *buffer;      // the caller's sample memory; null once deinitialised
    ov_obj_t buffer_obj;  // the object that owns it
    uint32_t length;      // bytes
    uint8_t buffer_index; // 0 or 1: which half comes next when double-buffered
};

extern const ov_obj_type_t audioio_rawsample_type;

void common_hal_audioio_rawsample_construct(audioio_rawsample_obj_t *self, ov_obj_t buffer_obj, uint8_t *buffer,
                                            uint32_t len, uint8_t bytes_per_sample, bool samples_signed,
                                            uint8_t channel_count, uint32_t sample_rate, bool single_buffer);
void common_hal_audioio_rawsample_deinit(audioio_rawsample_obj_t *self);
void audioio_rawsample_reset_buffer(ov_obj_t self, bool single_channel_output, uint8_t channel);
audioio_get_buffer_result_t audioio_rawsample_get_buffer(ov_obj_t self, bool single_channel_output, uint8_t channel,
                                                         uint8_t **buffer, uint32_t *buffer_length);
