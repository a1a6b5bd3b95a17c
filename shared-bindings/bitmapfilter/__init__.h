// Module bitmapfilter: whole-image filters on 16-bit colour bitmaps, and the
// entry points of the portable layer below the argument checks.
//
// Every pixel is an RGB565 colour with its two bytes exchanged.  The entry
// points take finished tables and fixed parameters: nothing below them
// calls Python, so a raising user function can never leave a bitmap half
// filtered.
#pragma once

#include <cstdint>

#include "py/obj.h"
#include "py/objnamedtuple.h"
#include "shared-module/displayio/Bitmap.h"

// Per-channel curves: red[R5], green[G6], blue[B5], each entry already in
// its channel's range.
struct bitmapfilter_lookup_table_t {
    uint8_t r[32];
    uint8_t g[64];
    uint8_t b[32];
};
static_assert(sizeof(bitmapfilter_lookup_table_t) == 128);

constexpr size_t BITMAPFILTER_BLEND_TABLE_SIZE = 4096;

extern const ov_obj_namedtuple_type_const_t<3> bitmapfilter_channel_scale_record;
extern const ov_obj_namedtuple_type_const_t<6> bitmapfilter_channel_scale_offset_record;
extern const ov_obj_namedtuple_type_const_t<9> bitmapfilter_channel_mixer_record;
extern const ov_obj_namedtuple_type_const_t<12> bitmapfilter_channel_mixer_offset_record;

// ksize is the kernel radius; krn holds (2 ksize + 1)^2 weights row by row.
void shared_module_bitmapfilter_morph(displayio_bitmap_t *bitmap, displayio_bitmap_t *mask, int ksize,
                                      const int32_t *krn, float m, float b, bool threshold, int32_t offset,
                                      bool invert);
// weights: twelve floats in the order rr, rg, rb, r_add, gr, gg, gb, g_add,
// br, bg, bb, b_add.
void shared_module_bitmapfilter_mix(displayio_bitmap_t *bitmap, displayio_bitmap_t *mask, const float weights[12]);
void shared_module_bitmapfilter_solarize(displayio_bitmap_t *bitmap, displayio_bitmap_t *mask, float threshold);
void shared_module_bitmapfilter_lookup(displayio_bitmap_t *bitmap, displayio_bitmap_t *mask,
                                       const bitmapfilter_lookup_table_t *table);
// palette_colors: 256 RGB565 values in natural byte order.
void shared_module_bitmapfilter_false_color(displayio_bitmap_t *bitmap, displayio_bitmap_t *mask,
                                            const uint16_t palette_colors[256]);
// Fills the 4096-byte table from fun(a, b); raises whatever fun raises.
void shared_module_bitmapfilter_blend_precompute(ov_obj_t fun, uint8_t *lookup);
void shared_module_bitmapfilter_blend(displayio_bitmap_t *dest, displayio_bitmap_t *src1, displayio_bitmap_t *src2,
                                      displayio_bitmap_t *mask, const uint8_t *lookup);
