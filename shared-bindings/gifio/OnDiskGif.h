// gifio.OnDiskGif: the Python type.
#pragma once

#include "shared-module/gifio/OnDiskGif.h"

extern const ov_obj_type_t gifio_ondiskgif_type;
