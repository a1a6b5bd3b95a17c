// fontio.Glyph: the named tuple (bitmap, tile_index, width, height, dx, dy,
// shift_x, shift_y) that fonts hand out for one character.
#pragma once

#include "py/obj.h"
#include "py/objnamedtuple.h"

extern const ov_obj_namedtuple_type_const_t<8> fontio_glyph_record;
#define fontio_glyph_type ((const ov_obj_type_t *)&fontio_glyph_record)

ov_obj_t fontio_glyph_new(ov_obj_t bitmap, ov_int_t tile_index, ov_int_t width, ov_int_t height, ov_int_t dx,
                          ov_int_t dy, ov_int_t shift_x, ov_int_t shift_y);
