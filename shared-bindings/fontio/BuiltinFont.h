// fontio.BuiltinFont: a font compiled into the firmware.
#pragma once

#include "py/obj.h"
#include "shared-module/fontio/BuiltinFont.h"

extern const ov_obj_type_t fontio_builtinfont_type;

ov_obj_t common_hal_fontio_builtinfont_get_bitmap(const fontio_builtinfont_t *self);
// (width, height) of the glyph cell.
ov_obj_t common_hal_fontio_builtinfont_get_bounding_box(const fontio_builtinfont_t *self);
// A Glyph, or None when the font has no glyph for the code point.
ov_obj_t common_hal_fontio_builtinfont_get_glyph(const fontio_builtinfont_t *self, ov_int_t codepoint);
