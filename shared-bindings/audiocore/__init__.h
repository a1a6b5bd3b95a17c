// Module audiocore and the properties every audio source type shares
// (sample_rate read/write, bits_per_sample and channel_count read-only;
// all raise the deinitialised error after deinit).
#pragma once

#include "py/objtype.h"
#include "shared-module/audiocore/__init__.h"

extern const ov_obj_property_t audiosample_sample_rate_obj;
extern const ov_obj_property_t audiosample_bits_per_sample_obj;
extern const ov_obj_property_t audiosample_channel_count_obj;

// The shared rows of a source's locals table.
#define AUDIOSAMPLE_FIELDS                                                                      \
    {OV_ROM_QSTR(OV_QSTR_sample_rate), OV_ROM_PTR(&audiosample_sample_rate_obj)},               \
        {OV_ROM_QSTR(OV_QSTR_bits_per_sample), OV_ROM_PTR(&audiosample_bits_per_sample_obj)}, { \
        OV_ROM_QSTR(OV_QSTR_channel_count), OV_ROM_PTR(&audiosample_channel_count_obj)          \
    }
