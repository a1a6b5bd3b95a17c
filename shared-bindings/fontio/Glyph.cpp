// fontio.Glyph as a named-tuple type fixed at build time.
#include "shared-bindings/fontio/Glyph.h"

#include "py/objmalloc.h"
#include "py/objnamedtuple.h"
#include "py/objtuple.h"
#include "py/qstr.h"

// Defines the glyph record as a constant named-tuple type with eight fields and a function that
// fills one in. The names listed here and the items stored there are matched by position only, so
// a change to one needs the same change in the other.
const ov_obj_namedtuple_type_const_t<8> fontio_glyph_record = {
    {&ov_type_type},
    OV_TYPEBIT_EQ_ANY_TYPE,
    OV_QSTR_Glyph,
    OV_NAMEDTUPLE_SLOT_INDEX,
    OV_NAMEDTUPLE_SLOTS_INIT,
    8,
    {OV_QSTR_bitmap, OV_QSTR_tile_index, OV_QSTR_width, OV_QSTR_height, OV_QSTR_dx, OV_QSTR_dy, OV_QSTR_shift_x,
     OV_QSTR_shift_y},
};

ov_obj_t fontio_glyph_new(ov_obj_t bitmap, ov_int_t tile_index, ov_int_t width, ov_int_t height, ov_int_t dx,
                          ov_int_t dy, ov_int_t shift_x, ov_int_t shift_y) {
    // Header and eight item slots come from one allocation.
    auto *t = ov_obj_malloc_var(ov_obj_tuple_t, ov_obj_t, 8, fontio_glyph_type);
    t->len = 8;
    t->items[0] = bitmap;
    t->items[1] = ov_obj_new_int(tile_index);
    t->items[2] = ov_obj_new_int(width);
    t->items[3] = ov_obj_new_int(height);
    t->items[4] = ov_obj_new_int(dx);
    t->items[5] = ov_obj_new_int(dy);
    t->items[6] = ov_obj_new_int(shift_x);
    t->items[7] = ov_obj_new_int(shift_y);
    return ov_obj_from_ptr(t);
}
