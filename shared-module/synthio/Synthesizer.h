// synthio.Synthesizer: the synthesizer core as an endless audio source
// that plays whatever notes the program presses, plus `blocks`, a list of
// blocks ticked once per buffer whether or not a note uses them.
//
// Invariant: the feeder never reads the Python list `blocks` (the program
// may be resizing it); it ticks `blocks_snapshot`, a copy the main thread
// refreshes and swaps in under the audio lock.
#pragma once

#include "shared-module/synthio/__init__.h"
#include "supervisor/shared/background_callback.h"

struct synthio_synthesizer_obj_t {
    synthio_synth_t synth;
    ov_obj_t blocks;           // the list the program sees
    ov_obj_t *blocks_snapshot; // its items as last copied (heap array), or null
    size_t blocks_snapshot_len;
    background_callback_t blocks_callback; // queued by the feeder to refresh the copy
};

extern const ov_obj_type_t synthio_synthesizer_type;

void common_hal_synthio_synthesizer_construct(synthio_synthesizer_obj_t *self, uint32_t sample_rate,
                                              uint8_t channel_count, ov_obj_t waveform_obj, ov_obj_t envelope_obj);
void common_hal_synthio_synthesizer_deinit(synthio_synthesizer_obj_t *self);
// Press or release one note (int or Note; validated by the caller).
void common_hal_synthio_synthesizer_press(synthio_synthesizer_obj_t *self, ov_obj_t note);
void common_hal_synthio_synthesizer_release(synthio_synthesizer_obj_t *self, ov_obj_t note);
void common_hal_synthio_synthesizer_release_all(synthio_synthesizer_obj_t *self);
// Copies `blocks` for the feeder when it changed (main thread only).
void synthio_synthesizer_refresh_blocks(synthio_synthesizer_obj_t *self);
void synthio_synthesizer_reset_buffer(ov_obj_t self, bool single_channel_output, uint8_t channel);
audioio_get_buffer_result_t synthio_synthesizer_get_buffer(ov_obj_t self, bool single_channel_output, uint8_t channel,
                                                           uint8_t **buffer, uint32_t *buffer_length);
