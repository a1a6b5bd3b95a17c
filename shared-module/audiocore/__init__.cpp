// The sample protocol's shared operations.
#include "shared-module/audiocore/__init__.h"

#include "py/objtype.h"
#include "py/runtime.h"
#include "shared-bindings/util/hardware_object.h"

// Routes calls on a generic object to the sample source behind it, through the protocol table
// found on its type. The check and the matching step raise and suit setup code, while the reset
// and fetch calls report or ignore a bad object without raising themselves. Deinitialisation is
// read from the shared base header.
const audiosample_p_t *audiosample_check(ov_obj_t obj) {
    return (const audiosample_p_t *)ov_proto_get_or_throw(OV_QSTR_protocol_audiosample, obj);
}

void audiosample_reset_buffer(ov_obj_t obj, bool single_channel_output, uint8_t channel) {
    const audiosample_p_t *p = (const audiosample_p_t *)ov_proto_get(OV_QSTR_protocol_audiosample, obj);
    // An object without the protocol is passed over silently, unlike in audiosample_check.
    if (p != nullptr) {
        p->reset_buffer(obj, single_channel_output, channel);
    }
}

audioio_get_buffer_result_t audiosample_get_buffer(ov_obj_t obj, bool single_channel_output, uint8_t channel,
                                                   uint8_t **buffer, uint32_t *buffer_length) {
    const audiosample_p_t *p = (const audiosample_p_t *)ov_proto_get(OV_QSTR_protocol_audiosample, obj);
    // The protocol test has to come first, because reading the object as an audiosample_base_t is
    // valid only for a source.
    if (p == nullptr || audiosample_deinited(audiosample_base(obj))) {
        *buffer = nullptr;
        *buffer_length = 0;
        return GET_BUFFER_ERROR;
    }
    return p->get_buffer(obj, single_channel_output, channel, buffer, buffer_length);
}

void audiosample_must_match(audiosample_base_t *self, ov_obj_t other_in, bool allow_mono_to_stereo) {
    audiosample_check(other_in);
    audiosample_base_t *other = audiosample_base(other_in);
    // A deinitialised source has channel_count 0. Testing for that first gives the proper error
    // instead of a channel mismatch, or no error at all when self is stereo and mono is allowed.
    audiosample_check_for_deinit(other);
    if (other->sample_rate != self->sample_rate) {
        ov_raise_ValueError_varg("The sample's %q does not match", OV_QSTR_sample_rate);
    }
    // The exception works one way: a stereo self accepts a mono source when allowed, but a mono
    // self still rejects a stereo one.
    if ((!allow_mono_to_stereo || self->channel_count != 2) && other->channel_count != self->channel_count) {
        ov_raise_ValueError_varg("The sample's %q does not match", OV_QSTR_channel_count);
    }
    if (other->bits_per_sample != self->bits_per_sample) {
        ov_raise_ValueError_varg("The sample's %q does not match", OV_QSTR_bits_per_sample);
    }
    if (other->samples_signed != self->samples_signed) {
        ov_raise_ValueError_varg("The sample's %q does not match", OV_QSTR_signedness);
    }
}

void audiosample_check_for_deinit(audiosample_base_t *self) {
    if (audiosample_deinited(self)) {
        raise_deinited_error();
    }
}
