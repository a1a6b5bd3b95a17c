// sdcardio.SDCard: an SD card on an SPI bus as a block device.
#pragma once

#include "py/obj.h"
#include "shared-module/sdcardio/SDCard.h"

extern const ov_obj_type_t sdcardio_SDCard_type;
