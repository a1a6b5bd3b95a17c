// The audio sample protocol: every source of samples begins with
// audiosample_base_t and its type's protocol slot points at an
// audiosample_p_t.  A consumer pulls buffers with get_buffer; a returned
// buffer belongs to the source and stays valid until the next call for the
// same channel.  get_buffer runs on the audio feeder thread: it never
// allocates from the collected heap and never raises.
//
// Invariant: channel_count is 0 exactly when the source is deinitialised.
#pragma once

#include <cstdint>

#include "py/obj.h"
#include "py/objtype.h"
#include "py/qstr.h"

enum audioio_get_buffer_result_t : uint8_t {
    GET_BUFFER_DONE = 0, // this buffer is the last one
    GET_BUFFER_MORE_DATA = 1,
    GET_BUFFER_ERROR = 2,
};

struct audiosample_base_t {
    ov_obj_base_t self;
    uint32_t sample_rate;       // frames per second
    uint32_t max_buffer_length; // largest buffer get_buffer returns, bytes
    uint8_t bits_per_sample;    // 8 or 16
    uint8_t channel_count;      // 1 or 2; 0 = deinitialised
    uint8_t samples_signed;     // 1: two's complement
    bool single_buffer;         // the whole sound is one buffer, returned every time
};

typedef void (*audiosample_reset_buffer_fun)(ov_obj_t self, bool single_channel_output, uint8_t channel);
typedef audioio_get_buffer_result_t (*audiosample_get_buffer_fun)(ov_obj_t self, bool single_channel_output,
                                                                  uint8_t channel, uint8_t **buffer,
                                                                  uint32_t *buffer_length);

struct audiosample_p_t {
    uint16_t name; // OV_QSTR_protocol_audiosample
    audiosample_reset_buffer_fun reset_buffer;
    audiosample_get_buffer_fun get_buffer;
};

// TypeError from the protocol lookup when obj is no source.
const audiosample_p_t *audiosample_check(ov_obj_t obj);
// The header of a source that has passed audiosample_check.
static inline audiosample_base_t *audiosample_base(ov_obj_t obj) { return ov_obj_to_ptr<audiosample_base_t>(obj); }

void audiosample_reset_buffer(ov_obj_t obj, bool single_channel_output, uint8_t channel);
audioio_get_buffer_result_t audiosample_get_buffer(ov_obj_t obj, bool single_channel_output, uint8_t channel,
                                                   uint8_t **buffer, uint32_t *buffer_length);
// ValueError "The sample's %q does not match" unless other fits self.
void audiosample_must_match(audiosample_base_t *self, ov_obj_t other, bool allow_mono_to_stereo);
static inline void audiosample_mark_deinit(audiosample_base_t *self) { self->channel_count = 0; }
static inline bool audiosample_deinited(const audiosample_base_t *self) { return self->channel_count == 0; }
// Raises the deinitialised error.
void audiosample_check_for_deinit(audiosample_base_t *self);

// The lock the feeder thread holds while it pulls a source chain; a change
// to what a chain holds is made under it.  Recursive; defined by the port.
void audiosample_lock();
void audiosample_unlock();
