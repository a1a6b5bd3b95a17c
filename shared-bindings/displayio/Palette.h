// displayio.Palette and its native operations.
#pragma once

#include <cstdint>

#include "py/obj.h"
#include "shared-module/displayio/Palette.h"

// Declares the type object scripts see and the functions that build a palette and then work on it.
// The construct call takes the colour count, so it comes before the others. Colour and
// transparency are handled per index, while dither is one flag for the whole palette.
extern const ov_obj_type_t displayio_palette_type;

void common_hal_displayio_palette_construct(displayio_palette_t *self, uint32_t color_count, bool dither);
void common_hal_displayio_palette_set_color(displayio_palette_t *self, uint32_t index, uint32_t color);
uint32_t common_hal_displayio_palette_get_color(displayio_palette_t *self, uint32_t index);
uint32_t common_hal_displayio_palette_get_len(displayio_palette_t *self);
void common_hal_displayio_palette_make_opaque(displayio_palette_t *self, uint32_t index);
void common_hal_displayio_palette_make_transparent(displayio_palette_t *self, uint32_t index);
bool common_hal_displayio_palette_is_transparent(displayio_palette_t *self, uint32_t index);
void common_hal_displayio_palette_set_dither(displayio_palette_t *self, bool dither);
bool common_hal_displayio_palette_get_dither(displayio_palette_t *self);
