// The Synthesizer source: every buffer is 256 frames; presses and releases
// change the channels under the audio lock.
#include "shared-module/synthio/Synthesizer.h"

#include <cstring>

#include "py/gc.h"
#include "py/misc.h"
#include "py/objlist.h"
#include "py/runtime.h"
#include "shared-module/synthio/Note.h"
#include "shared-module/synthio/block.h"

// The empty list and snapshot are set up before synthio_synth_init, which can raise on a bad
// waveform or a failed allocation. With a length of 0, the tick loop in get_buffer does nothing
// until refresh_blocks swaps in a first copy.
void common_hal_synthio_synthesizer_construct(synthio_synthesizer_obj_t *self, uint32_t sample_rate,
                                              uint8_t channel_count, ov_obj_t waveform_obj, ov_obj_t envelope_obj) {
    self->blocks = ov_obj_new_list(0, nullptr);
    self->blocks_snapshot = nullptr;
    self->blocks_snapshot_len = 0;
    self->blocks_callback = {};
    synthio_synth_init(&self->synth, sample_rate, channel_count, waveform_obj, envelope_obj);
}

void common_hal_synthio_synthesizer_deinit(synthio_synthesizer_obj_t *self) { synthio_synth_deinit(&self->synth); }

void common_hal_synthio_synthesizer_press(synthio_synthesizer_obj_t *self, ov_obj_t note) {
    if (ov_obj_is_type(note, &synthio_note_type)) {
        audiosample_lock();
        // This must come before synthio_span_change_note: that call takes the first attack step at
        // once and, for a Note with its own envelope, reads the envelope_def belonging to this
        // sample rate.
        synthio_note_start(ov_obj_to_ptr<synthio_note_obj_t>(note), self->synth.base.sample_rate);
        audiosample_unlock();
    }
    audiosample_lock();
    synthio_span_change_note(&self->synth, ov_const_none, note);
    audiosample_unlock();
}

void common_hal_synthio_synthesizer_release(synthio_synthesizer_obj_t *self, ov_obj_t note) {
    audiosample_lock();
    synthio_span_change_note(&self->synth, note, ov_const_none);
    audiosample_unlock();
}

void common_hal_synthio_synthesizer_release_all(synthio_synthesizer_obj_t *self) {
    audiosample_lock();
    synthio_synth_release_all(&self->synth);
    audiosample_unlock();
}

// Compares the list with the snapshot by object reference, so replacing, adding or reordering
// items triggers a new copy, while a change inside a block does not.
void synthio_synthesizer_refresh_blocks(synthio_synthesizer_obj_t *self) {
    size_t len;
    ov_obj_t *items;
    ov_obj_list_get(self->blocks, &len, &items);
    // Testing for length 0 first keeps memcmp away from the null pointer that stands for an empty
    // snapshot.
    if (len == self->blocks_snapshot_len &&
        (len == 0 || memcmp(items, self->blocks_snapshot, len * sizeof(ov_obj_t)) == 0)) {
        return;
    }
    ov_obj_t *copy = nullptr;
    if (len > 0) {
        copy = (ov_obj_t *)m_malloc_maybe(len * sizeof(ov_obj_t));
        if (copy == nullptr) {
            return; // keep ticking the old copy; tried again next buffer
        }
        ov_obj_list_get(self->blocks, &len, &items);
        memcpy(copy, items, len * sizeof(ov_obj_t));
    }
    // Pointer and length change together under the lock, so the feeder cannot pair a new length
    // with the old array. An emptied list stores null and 0.
    audiosample_lock();
    self->blocks_snapshot = copy;
    self->blocks_snapshot_len = len;
    audiosample_unlock();
}

static void refresh_blocks_callback(void *data) {
    auto *self = (synthio_synthesizer_obj_t *)data;
    // The synthesizer may have been deinitialised between the feeder queuing this callback and the
    // main thread running it.
    if (!synthio_synth_deinited(&self->synth)) {
        synthio_synthesizer_refresh_blocks(self);
    }
}

void synthio_synthesizer_reset_buffer(ov_obj_t self_in, bool single_channel_output, uint8_t channel) {
    auto *self = ov_obj_to_ptr<synthio_synthesizer_obj_t>(self_in);
    synthio_synth_reset_buffer(&self->synth, single_channel_output, channel);
    // Players rewind a source on the main thread before they pull it: the
    // blocks listed so far take part from the first buffer.
    if (!synthio_synth_deinited(&self->synth)) {
        synthio_synthesizer_refresh_blocks(self);
    }
}

audioio_get_buffer_result_t synthio_synthesizer_get_buffer(ov_obj_t self_in, bool single_channel_output,
                                                           uint8_t channel, uint8_t **buffer, uint32_t *buffer_length) {
    auto *self = ov_obj_to_ptr<synthio_synthesizer_obj_t>(self_in);
    if (synthio_synth_deinited(&self->synth)) {
        *buffer = nullptr;
        *buffer_length = 0;
        return GET_BUFFER_ERROR;
    }
    // The span is refilled for each request, so it never runs out and the source has no end.
    self->synth.span.dur = SYNTHIO_MAX_DUR;
    // Interleaved output always asks for channel 0, which starts at the first sample of the frame.
    synthio_synth_synthesize(&self->synth, buffer, buffer_length, single_channel_output ? channel : 0);
    // This runs after synthesis, which started the tick: a block that a note has already read
    // returns its cached value, and the others advance here.
    for (size_t i = 0; i < self->blocks_snapshot_len; ++i) {
        if (synthio_obj_is_block(self->blocks_snapshot[i])) {
            synthio_block_get(self->blocks_snapshot[i]);
        }
    }
    // The program may have changed `blocks` since the last copy: have the
    // main thread look at its next background run.
    background_callback_add(&self->blocks_callback, refresh_blocks_callback, self);
    return GET_BUFFER_MORE_DATA;
}
