// aesio.AES, the Python-facing type.
#pragma once

#include "shared-module/aesio/aes.h"

extern const ov_obj_type_t aesio_aes_type;
