// displayio.ColorConverter and its native operations.
#pragma once

#include <cstdint>

#include "py/obj.h"
#include "shared-module/displayio/ColorConverter.h"

extern const ov_obj_type_t displayio_colorconverter_type;

void common_hal_displayio_colorconverter_construct(displayio_colorconverter_t *self, bool dither,
                                                   displayio_colorspace_t input_colorspace);
// The value as the Python convert() gives it: RGB565, 0 for the transparent input.
uint32_t common_hal_displayio_colorconverter_convert(displayio_colorconverter_t *self, uint32_t color);
void common_hal_displayio_colorconverter_set_dither(displayio_colorconverter_t *self, bool dither);
bool common_hal_displayio_colorconverter_get_dither(displayio_colorconverter_t *self);
// RuntimeError "Only one color can be transparent at a time" when one is set.
void common_hal_displayio_colorconverter_make_transparent(displayio_colorconverter_t *self, uint32_t color);
void common_hal_displayio_colorconverter_make_opaque(displayio_colorconverter_t *self, uint32_t color);
