// gifio.GifWriter: the Python type.
#pragma once

#include "shared-module/gifio/GifWriter.h"

extern const ov_obj_type_t gifio_gifwriter_type;
