// jpegio.JpegDecoder: the Python type.
#pragma once

#include "shared-module/jpegio/JpegDecoder.h"

extern const ov_obj_type_t jpegio_jpegdecoder_type;
