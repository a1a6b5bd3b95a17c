// Module bitmapfilter: argument tables and checks, the weight types, and the
// tables that Python functions fill before any pixel changes.
//
// Invariant: every call into user code (curves, blend functions, weight
// items) finishes before the portable layer is entered, so an exception
// from it leaves the bitmap as it was.
#include "shared-bindings/bitmapfilter/__init__.h"

#include <cmath>

#include "py/argcheck.h"
#include "py/misc.h"
#include "py/objarray.h"
#include "py/objfun.h"
#include "py/objmodule.h"
#include "py/objnamedtuple.h"
#include "py/objtuple.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "shared-bindings/displayio/Bitmap.h"
#include "shared-bindings/displayio/Palette.h"
#include "shared-module/bitmapfilter/pixel.h"

// --- weight types -------------------------------------------------------------

const ov_obj_namedtuple_type_const_t<3> bitmapfilter_channel_scale_record = {
    {&ov_type_type},
    OV_TYPEBIT_EQ_ANY_TYPE,
    OV_QSTR_ChannelScale,
    OV_NAMEDTUPLE_SLOT_INDEX,
    OV_NAMEDTUPLE_SLOTS_INIT,
    3,
    {OV_QSTR_r, OV_QSTR_g, OV_QSTR_b},
};
// The three factors come first and the three offsets after them, so this field order differs from
// the matrix order the portable mix takes. scale_offset_pos in bitmapfilter_mix does the
// reordering; a change of field order here needs the same change there.
const ov_obj_namedtuple_type_const_t<6> bitmapfilter_channel_scale_offset_record = {
    {&ov_type_type},
    OV_TYPEBIT_EQ_ANY_TYPE,
    OV_QSTR_ChannelScaleOffset,
    OV_NAMEDTUPLE_SLOT_INDEX,
    OV_NAMEDTUPLE_SLOTS_INIT,
    6,
    {OV_QSTR_r, OV_QSTR_g, OV_QSTR_b, OV_QSTR_r_add, OV_QSTR_g_add, OV_QSTR_b_add},
};
// Nine factors, one row of three after another, with no offset fields. In the twelve-float matrix
// each row is followed by its offset, so the second row starts at index 4 and not at 3.
const ov_obj_namedtuple_type_const_t<9> bitmapfilter_channel_mixer_record = {
    {&ov_type_type},
    OV_TYPEBIT_EQ_ANY_TYPE,
    OV_QSTR_ChannelMixer,
    OV_NAMEDTUPLE_SLOT_INDEX,
    OV_NAMEDTUPLE_SLOTS_INIT,
    9,
    {OV_QSTR_rr, OV_QSTR_rg, OV_QSTR_rb, OV_QSTR_gr, OV_QSTR_gg, OV_QSTR_gb, OV_QSTR_br, OV_QSTR_bg, OV_QSTR_bb},
};
// The field order equals the matrix order of shared_module_bitmapfilter_mix, which is why
// mixer_offset_pos is a plain 0 to 11 count.
const ov_obj_namedtuple_type_const_t<12> bitmapfilter_channel_mixer_offset_record = {
    {&ov_type_type},
    OV_TYPEBIT_EQ_ANY_TYPE,
    OV_QSTR_ChannelMixerOffset,
    OV_NAMEDTUPLE_SLOT_INDEX,
    OV_NAMEDTUPLE_SLOTS_INIT,
    12,
    {OV_QSTR_rr, OV_QSTR_rg, OV_QSTR_rb, OV_QSTR_r_add, OV_QSTR_gr, OV_QSTR_gg, OV_QSTR_gb, OV_QSTR_g_add, OV_QSTR_br,
     OV_QSTR_bg, OV_QSTR_bb, OV_QSTR_b_add},
};
// These give the records the plain type pointer that ov_obj_get_type returns, so bitmapfilter_mix
// can compare the two directly.
#define SCALE_TYPE ((const ov_obj_type_t *)&bitmapfilter_channel_scale_record)
#define SCALE_OFFSET_TYPE ((const ov_obj_type_t *)&bitmapfilter_channel_scale_offset_record)
#define MIXER_TYPE ((const ov_obj_type_t *)&bitmapfilter_channel_mixer_record)
#define MIXER_OFFSET_TYPE ((const ov_obj_type_t *)&bitmapfilter_channel_mixer_offset_record)

// --- shared checks -------------------------------------------------------------

static displayio_bitmap_t *bitmap_arg(ov_obj_t obj, qstr name) {
    // The name goes to the check so that a failure can point at the right argument; blend passes
    // three bitmaps through here as dest, src1 and src2.
    return (displayio_bitmap_t *)ov_arg_validate_type(obj, &displayio_bitmap_type, name);
}

// Accepts a bitmap or None. What it returns for None should not be used as a pointer; mask_or_null
// sorts that case out.
static displayio_bitmap_t *mask_arg(ov_obj_t obj) {
    return (displayio_bitmap_t *)ov_arg_validate_type_or_none(obj, &displayio_bitmap_type, OV_QSTR_mask);
}

// Turns Python's None into nullptr, the form in which the portable functions receive "no mask".
// The type check runs first, so an object that is neither None nor a bitmap is refused before the
// comparison. The mask's size is not compared with the bitmap's here.
static displayio_bitmap_t *mask_or_null(ov_obj_t obj) {
    displayio_bitmap_t *mask = mask_arg(obj);
    return obj == ov_const_none ? nullptr : mask;
}

// --- morph ---------------------------------------------------------------------

static ov_obj_t bitmapfilter_morph(size_t n_args, const ov_obj_t *pos_args, ov_map_t *kw_args) {
    // The ARG_ names index args, which is filled in the order of allowed[]. A new argument has to
    // go in at the same place in both lists.
    enum { ARG_bitmap, ARG_weights, ARG_mul, ARG_add, ARG_threshold, ARG_offset, ARG_invert, ARG_mask };
    static const ov_arg_t allowed[] = {
        {OV_QSTR_bitmap, OV_ARG_REQUIRED | OV_ARG_OBJ, {}},    {OV_QSTR_weights, OV_ARG_REQUIRED | OV_ARG_OBJ, {}},
        {OV_QSTR_mul, OV_ARG_OBJ, {.u_rom_obj = OV_ROM_NONE}}, {OV_QSTR_add, OV_ARG_OBJ, {.u_rom_obj = OV_ROM_INT(0)}},
        {OV_QSTR_threshold, OV_ARG_BOOL, {.u_bool = false}},   {OV_QSTR_offset, OV_ARG_INT, {.u_int = 0}},
        {OV_QSTR_invert, OV_ARG_BOOL, {.u_bool = false}},      {OV_QSTR_mask, OV_ARG_OBJ, {.u_rom_obj = OV_ROM_NONE}},
    };
    ov_arg_val_t args[OV_ARRAY_SIZE(allowed)];
    ov_arg_parse_all(n_args, pos_args, kw_args, OV_ARRAY_SIZE(allowed), allowed, args);
    displayio_bitmap_t *bitmap = bitmap_arg(args[ARG_bitmap].u_obj, OV_QSTR_bitmap);
    displayio_bitmap_t *mask = mask_or_null(args[ARG_mask].u_obj);
    ov_obj_t weights = args[ARG_weights].u_obj;
    ov_int_t n = ov_obj_get_int(ov_obj_len(weights));
    // The root is cut to an integer and squared again to test for a perfect square. 25 gives 5 and
    // passes; 10 gives 3, and 9 is not 10; 16 gives 4, which is even and has no centre element. An
    // empty sequence gives 0, which the even test also refuses, so the allocation below has at
    // least one element.
    int s = (int)sqrtf((float)n);
    if (s % 2 == 0 || (ov_int_t)s * s != n) {
        ov_raise_ValueError("weights must be a sequence with an odd square number of elements (usually 9 or 25)");
    }
    // On the collected heap, reached from this frame while the items convert.
    int32_t *krn = (int32_t *)m_malloc(sizeof(int32_t) * (size_t)n);
    // 64 bits wide, so that adding up many 32-bit weights cannot overflow.
    int64_t sum = 0;
    for (ov_int_t i = 0; i < n; i++) {
        // Length and subscript are all that is asked of weights, so a list, a tuple or an object
        // with its own item method will do. This may run Python code and raise, which is harmless
        // here because no pixel has changed yet.
        krn[i] = ov_obj_get_int(ov_obj_subscr(weights, ov_obj_new_small_int(i), OV_MARKER_OBJECT));
        sum += krn[i];
    }
    float mul;
    if (args[ARG_mul].u_obj == ov_const_none) {
        // Without mul the kernel is normalised to keep the overall brightness: nine weights of 1
        // sum to 9 and give mul = 1/9. Edge-finding kernels often sum to 0; they get 1 and so
        // avoid a division by zero.
        mul = sum == 0 ? 1.0f : 1.0f / (float)sum;
    } else {
        mul = ov_obj_get_float(args[ARG_mul].u_obj);
    }
    // Converted before the filter starts, since a wrong type raises. In that case krn is not freed
    // by hand and is left to the collector.
    float add = ov_obj_get_float(args[ARG_add].u_obj);
    // The portable function takes the radius, not the side: 9 weights have side 3 and radius 1, 25
    // have side 5 and radius 2, and a single weight has radius 0.
    shared_module_bitmapfilter_morph(bitmap, mask, s / 2, krn, mul, add, args[ARG_threshold].u_bool,
                                     (int32_t)args[ARG_offset].u_int, args[ARG_invert].u_bool);
    // Gives the kernel back at once instead of waiting for a collection. This relies on the filter
    // keeping no pointer to krn after it returns.
    m_free(krn);
    // The bitmap is changed in place and the same object is returned, so calls can be nested.
    return args[ARG_bitmap].u_obj;
}
static OV_DEFINE_CONST_FUN_OBJ_KW(bitmapfilter_morph_obj, 0, bitmapfilter_morph);

// --- mix -----------------------------------------------------------------------

static ov_obj_t bitmapfilter_mix(size_t n_args, const ov_obj_t *pos_args, ov_map_t *kw_args) {
    enum { ARG_bitmap, ARG_weights, ARG_mask };
    static const ov_arg_t allowed[] = {
        {OV_QSTR_bitmap, OV_ARG_REQUIRED | OV_ARG_OBJ, {}},
        {OV_QSTR_weights, OV_ARG_REQUIRED | OV_ARG_OBJ, {}},
        {OV_QSTR_mask, OV_ARG_OBJ, {.u_rom_obj = OV_ROM_NONE}},
    };
    ov_arg_val_t args[OV_ARRAY_SIZE(allowed)];
    ov_arg_parse_all(n_args, pos_args, kw_args, OV_ARRAY_SIZE(allowed), allowed, args);
    displayio_bitmap_t *bitmap = bitmap_arg(args[ARG_bitmap].u_obj, OV_QSTR_bitmap);
    displayio_bitmap_t *mask = mask_or_null(args[ARG_mask].u_obj);
    ov_obj_t w = args[ARG_weights].u_obj;
    // The type is compared by identity below, so a subclass of one of the four records is not
    // accepted and ends in the ValueError.
    const ov_obj_type_t *type = ov_obj_get_type(w);
    // Where each field goes in the matrix order rr rg rb r_add gr gg gb
    // g_add br bg bb b_add.  ChannelScaleOffset is read by field name.
    static const uint8_t scale_pos[] = {0, 5, 10};
    // The fields r, g, b go to the diagonal and r_add, g_add, b_add to the end of their rows: the
    // fourth field, r_add, lands in weights[3].
    static const uint8_t scale_offset_pos[] = {0, 5, 10, 3, 7, 11};
    // Skips 3, 7 and 11, the offset cells, which stay 0 for a ChannelMixer.
    static const uint8_t mixer_pos[] = {0, 1, 2, 4, 5, 6, 8, 9, 10};
    static const uint8_t mixer_offset_pos[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    // pos and count are set together in each branch; count must equal the length of the chosen
    // table, because the loop below indexes pos with it.
    const uint8_t *pos;
    size_t count;
    if (type == SCALE_TYPE) {
        pos = scale_pos, count = 3;
    } else if (type == SCALE_OFFSET_TYPE) {
        pos = scale_offset_pos, count = 6;
    } else if (type == MIXER_TYPE) {
        pos = mixer_pos, count = 9;
    } else if (type == MIXER_OFFSET_TYPE) {
        pos = mixer_offset_pos, count = 12;
    } else {
        ov_raise_ValueError_varg("weights must be an object of type %q, %q, %q, or %q, not %q ",
                                 (qstr)OV_QSTR_ChannelScale, (qstr)OV_QSTR_ChannelScaleOffset,
                                 (qstr)OV_QSTR_ChannelMixer, (qstr)OV_QSTR_ChannelMixerOffset, (qstr)type->name);
    }
    size_t len;
    ov_obj_t *items;
    ov_obj_tuple_get(w, &len, &items);
    // Starts at zero so that cells the record has no field for add nothing. ChannelScale(1, 0.5,
    // 0) sets weights[0] = 1, weights[5] = 0.5 and weights[10] = 0, and the other nine stay 0.
    float weights[12] = {};
    // Bounded by both the table and the tuple, so neither pos nor items is read past its end.
    for (size_t i = 0; i < count && i < len; i++) {
        weights[pos[i]] = ov_obj_get_float(items[i]);
    }
    shared_module_bitmapfilter_mix(bitmap, mask, weights);
    return args[ARG_bitmap].u_obj;
}
static OV_DEFINE_CONST_FUN_OBJ_KW(bitmapfilter_mix_obj, 0, bitmapfilter_mix);

// --- solarize ------------------------------------------------------------------

static ov_obj_t bitmapfilter_solarize(size_t n_args, const ov_obj_t *pos_args, ov_map_t *kw_args) {
    enum { ARG_bitmap, ARG_threshold, ARG_mask };
    // The threshold default is OV_NO_OBJECT and not None. An omitted threshold thus becomes 0.5
    // below, while an explicit None goes on to the float conversion like other values.
    static const ov_arg_t allowed[] = {
        {OV_QSTR_bitmap, OV_ARG_REQUIRED | OV_ARG_OBJ, {}},
        {OV_QSTR_threshold, OV_ARG_OBJ, {.u_rom_obj = OV_NO_OBJECT}},
        {OV_QSTR_mask, OV_ARG_OBJ, {.u_rom_obj = OV_ROM_NONE}},
    };
    ov_arg_val_t args[OV_ARRAY_SIZE(allowed)];
    ov_arg_parse_all(n_args, pos_args, kw_args, OV_ARRAY_SIZE(allowed), allowed, args);
    displayio_bitmap_t *bitmap = bitmap_arg(args[ARG_bitmap].u_obj, OV_QSTR_bitmap);
    displayio_bitmap_t *mask = mask_or_null(args[ARG_mask].u_obj);
    float threshold = args[ARG_threshold].u_obj == OV_NO_OBJECT ? 0.5f : ov_obj_get_float(args[ARG_threshold].u_obj);
    shared_module_bitmapfilter_solarize(bitmap, mask, threshold);
    return args[ARG_bitmap].u_obj;
}
static OV_DEFINE_CONST_FUN_OBJ_KW(bitmapfilter_solarize_obj, 0, bitmapfilter_solarize);

// --- lookup --------------------------------------------------------------------

// One curve entry: round(top * f(i / top)), held to the channel's range.
static uint8_t curve(ov_obj_t fun, int i, int top) {
    // Maps the index onto 0..1 with both ends reached: for top 31, entry 0 asks for f(0) and entry
    // 31 for f(1).
    float x = (float)i / (float)top;
    float y = ov_obj_get_float(ov_call_function_1(fun, ov_obj_new_float(x)));
    // The clamp comes before the narrowing to a byte. A curve that returns 5 for a green entry
    // gives 315, which would wrap to 59; clamped, it is 63. Negative results become 0.
    return (uint8_t)bitmapfilter_clamp(bitmapfilter_round((float)top * y), 0, top);
}

// Recognises tuples and types built on them by their iterator function, so a namedtuple of three
// curves works as well as a plain tuple. Other objects, callables among them, are taken by lookup
// as a single curve.
static bool is_tuple_like(ov_obj_t o) {
    if (!ov_obj_is_obj(o)) {
        return false;
    }
    const ov_obj_type_t *t = ov_obj_get_type(o);
    // The slot is tested for presence first, as a type need not have an iterator.
    return OV_OBJ_TYPE_HAS_SLOT(t, iter) && OV_OBJ_TYPE_GET_SLOT(t, iter) == ov_obj_tuple_getiter;
}

static ov_obj_t bitmapfilter_lookup(size_t n_args, const ov_obj_t *pos_args, ov_map_t *kw_args) {
    enum { ARG_bitmap, ARG_lookup, ARG_mask };
    static const ov_arg_t allowed[] = {
        {OV_QSTR_bitmap, OV_ARG_REQUIRED | OV_ARG_OBJ, {}},
        {OV_QSTR_lookup, OV_ARG_REQUIRED | OV_ARG_OBJ, {}},
        {OV_QSTR_mask, OV_ARG_OBJ, {.u_rom_obj = OV_ROM_NONE}},
    };
    ov_arg_val_t args[OV_ARRAY_SIZE(allowed)];
    ov_arg_parse_all(n_args, pos_args, kw_args, OV_ARRAY_SIZE(allowed), allowed, args);
    displayio_bitmap_t *bitmap = bitmap_arg(args[ARG_bitmap].u_obj, OV_QSTR_bitmap);
    displayio_bitmap_t *mask = mask_or_null(args[ARG_mask].u_obj);
    // One callable serves all three channels unless a tuple replaces it below.
    ov_obj_t fr = args[ARG_lookup].u_obj, fg = fr, fb = fr;
    if (is_tuple_like(fr)) {
        size_t len;
        ov_obj_t *items;
        ov_obj_tuple_get(fr, &len, &items);
        // Has to precede the reads of items[0] to items[2], which assume exactly three entries.
        ov_arg_validate_length(len, 3, OV_QSTR_lookup);
        fr = items[0], fg = items[1], fb = items[2];
    }
    bitmapfilter_lookup_table_t table;
    for (int i = 0; i < 32; i++) {
        table.r[i] = curve(fr, i, 31);
        // When blue uses the same object as red, the red result is copied instead of calling
        // Python again; both channels have 32 levels, so the entries agree. One shared function is
        // called 96 times in all, three different ones 128 times.
        table.b[i] = fb == fr ? table.r[i] : curve(fb, i, 31);
    }
    // Green has its own loop because it has 6 bits in RGB565, hence 64 entries and a top of 63.
    for (int i = 0; i < 64; i++) {
        table.g[i] = curve(fg, i, 63);
    }
    shared_module_bitmapfilter_lookup(bitmap, mask, &table);
    return args[ARG_bitmap].u_obj;
}
static OV_DEFINE_CONST_FUN_OBJ_KW(bitmapfilter_lookup_obj, 0, bitmapfilter_lookup);

// --- false_color ---------------------------------------------------------------

static ov_obj_t bitmapfilter_false_color(size_t n_args, const ov_obj_t *pos_args, ov_map_t *kw_args) {
    enum { ARG_bitmap, ARG_palette, ARG_mask };
    static const ov_arg_t allowed[] = {
        {OV_QSTR_bitmap, OV_ARG_REQUIRED | OV_ARG_OBJ, {}},
        {OV_QSTR_palette, OV_ARG_REQUIRED | OV_ARG_OBJ, {}},
        {OV_QSTR_mask, OV_ARG_OBJ, {.u_rom_obj = OV_ROM_NONE}},
    };
    ov_arg_val_t args[OV_ARRAY_SIZE(allowed)];
    ov_arg_parse_all(n_args, pos_args, kw_args, OV_ARRAY_SIZE(allowed), allowed, args);
    displayio_bitmap_t *bitmap = bitmap_arg(args[ARG_bitmap].u_obj, OV_QSTR_bitmap);
    auto *palette =
        (displayio_palette_t *)ov_arg_validate_type(args[ARG_palette].u_obj, &displayio_palette_type, OV_QSTR_palette);
    displayio_bitmap_t *mask = mask_or_null(args[ARG_mask].u_obj);
    // The loop below reads all 256 entries, so a shorter or longer palette is refused first.
    ov_arg_validate_length(common_hal_displayio_palette_get_len(palette), 256, OV_QSTR_palette);
    uint16_t colors[256];
    for (uint32_t i = 0; i < 256; i++) {
        uint32_t c = common_hal_displayio_palette_get_color(palette, i);
        // Packs 0xRRGGBB into RGB565 by keeping the top 5, 6 and 5 bits of the channels. 0xFF8040
        // gives 0xF800 for red, 0x0400 for green and 0x0008 for blue, together 0xFC08. The byte
        // order stays natural, as the portable function expects.
        colors[i] = (uint16_t)(((c >> 8) & 0xF800) | ((c >> 5) & 0x07E0) | ((c >> 3) & 0x001F));
    }
    shared_module_bitmapfilter_false_color(bitmap, mask, colors);
    return args[ARG_bitmap].u_obj;
}
static OV_DEFINE_CONST_FUN_OBJ_KW(bitmapfilter_false_color_obj, 0, bitmapfilter_false_color);

// --- blend ---------------------------------------------------------------------

static ov_obj_t bitmapfilter_blend_precompute(size_t n_args, const ov_obj_t *pos_args, ov_map_t *kw_args) {
    enum { ARG_lookup, ARG_table };
    static const ov_arg_t allowed[] = {
        {OV_QSTR_lookup, OV_ARG_REQUIRED | OV_ARG_OBJ, {}},
        {OV_QSTR_table, OV_ARG_OBJ, {.u_rom_obj = OV_ROM_NONE}},
    };
    ov_arg_val_t args[OV_ARRAY_SIZE(allowed)];
    ov_arg_parse_all(n_args, pos_args, kw_args, OV_ARRAY_SIZE(allowed), allowed, args);
    ov_obj_t table = args[ARG_table].u_obj;
    ov_buffer_info_t info;
    // Without a table a new bytearray is made and returned. A table passed in is filled in place
    // and returned as the same object, so one buffer can be used again for several functions.
    if (table == ov_const_none) {
        table = ov_obj_new_bytearray_of_zeros(BITMAPFILTER_BLEND_TABLE_SIZE);
        ov_get_buffer(table, &info, OV_BUF_WANT_WRITE | OV_BUF_RAISE_IF_ABSENT);
    } else if (!ov_get_buffer(table, &info, OV_BUF_WANT_WRITE) || info.len != BITMAPFILTER_BLEND_TABLE_SIZE) {
        ov_raise_TypeError_varg("%q must be of type %q or %q, not %q", (qstr)OV_QSTR_table, (qstr)OV_QSTR_NoneType,
                                (qstr)OV_QSTR_WritableBuffer, (qstr)ov_obj_get_type(table)->name);
    }
    shared_module_bitmapfilter_blend_precompute(args[ARG_lookup].u_obj, (uint8_t *)info.buf);
    return table;
}
static OV_DEFINE_CONST_FUN_OBJ_KW(bitmapfilter_blend_precompute_obj, 0, bitmapfilter_blend_precompute);

static ov_obj_t bitmapfilter_blend(size_t n_args, const ov_obj_t *pos_args, ov_map_t *kw_args) {
    enum { ARG_dest, ARG_src1, ARG_src2, ARG_lookup, ARG_mask };
    static const ov_arg_t allowed[] = {
        {OV_QSTR_dest, OV_ARG_REQUIRED | OV_ARG_OBJ, {}},       {OV_QSTR_src1, OV_ARG_REQUIRED | OV_ARG_OBJ, {}},
        {OV_QSTR_src2, OV_ARG_REQUIRED | OV_ARG_OBJ, {}},       {OV_QSTR_lookup, OV_ARG_REQUIRED | OV_ARG_OBJ, {}},
        {OV_QSTR_mask, OV_ARG_OBJ, {.u_rom_obj = OV_ROM_NONE}},
    };
    ov_arg_val_t args[OV_ARRAY_SIZE(allowed)];
    ov_arg_parse_all(n_args, pos_args, kw_args, OV_ARRAY_SIZE(allowed), allowed, args);
    displayio_bitmap_t *dest = bitmap_arg(args[ARG_dest].u_obj, OV_QSTR_dest);
    displayio_bitmap_t *src1 = bitmap_arg(args[ARG_src1].u_obj, OV_QSTR_src1);
    displayio_bitmap_t *src2 = bitmap_arg(args[ARG_src2].u_obj, OV_QSTR_src2);
    displayio_bitmap_t *mask = mask_or_null(args[ARG_mask].u_obj);
    ov_obj_t lookup = args[ARG_lookup].u_obj;
    ov_buffer_info_t info;
    // Callables are tried first, so an object that is both callable and a buffer is called.
    // Passing the result of blend_precompute avoids evaluating the function again on every blend.
    if (ov_obj_is_callable(lookup)) {
        // The table is filled completely before any pixel is written.
        lookup = ov_obj_new_bytearray_of_zeros(BITMAPFILTER_BLEND_TABLE_SIZE);
        ov_get_buffer(lookup, &info, OV_BUF_WANT_READ | OV_BUF_RAISE_IF_ABSENT);
        // The function is taken from args because lookup now names the new bytearray.
        shared_module_bitmapfilter_blend_precompute(args[ARG_lookup].u_obj, (uint8_t *)info.buf);
    } else if (!ov_get_buffer(lookup, &info, OV_BUF_WANT_READ) || info.len != BITMAPFILTER_BLEND_TABLE_SIZE) {
        ov_raise_TypeError_varg("%q must be of type %q or %q, not %q", (qstr)OV_QSTR_lookup, (qstr)OV_QSTR_callable,
                                (qstr)OV_QSTR_ReadableBuffer, (qstr)ov_obj_get_type(lookup)->name);
    }
    // Both branches leave info pointing at exactly BITMAPFILTER_BLEND_TABLE_SIZE bytes; the
    // portable function gets no length and relies on that.
    shared_module_bitmapfilter_blend(dest, src1, src2, mask, (const uint8_t *)info.buf);
    return args[ARG_dest].u_obj;
}
static OV_DEFINE_CONST_FUN_OBJ_KW(bitmapfilter_blend_obj, 0, bitmapfilter_blend);

static const ov_rom_map_elem_t bitmapfilter_module_globals_table[] = {
    {OV_ROM_QSTR(OV_QSTR___name__), OV_ROM_QSTR(OV_QSTR_bitmapfilter)},
    {OV_ROM_QSTR(OV_QSTR_morph), OV_ROM_PTR(&bitmapfilter_morph_obj)},
    {OV_ROM_QSTR(OV_QSTR_mix), OV_ROM_PTR(&bitmapfilter_mix_obj)},
    {OV_ROM_QSTR(OV_QSTR_solarize), OV_ROM_PTR(&bitmapfilter_solarize_obj)},
    {OV_ROM_QSTR(OV_QSTR_false_color), OV_ROM_PTR(&bitmapfilter_false_color_obj)},
    {OV_ROM_QSTR(OV_QSTR_lookup), OV_ROM_PTR(&bitmapfilter_lookup_obj)},
    {OV_ROM_QSTR(OV_QSTR_ChannelScale), OV_ROM_PTR(&bitmapfilter_channel_scale_record)},
    {OV_ROM_QSTR(OV_QSTR_ChannelScaleOffset), OV_ROM_PTR(&bitmapfilter_channel_scale_offset_record)},
    {OV_ROM_QSTR(OV_QSTR_ChannelMixer), OV_ROM_PTR(&bitmapfilter_channel_mixer_record)},
    {OV_ROM_QSTR(OV_QSTR_ChannelMixerOffset), OV_ROM_PTR(&bitmapfilter_channel_mixer_offset_record)},
    {OV_ROM_QSTR(OV_QSTR_blend), OV_ROM_PTR(&bitmapfilter_blend_obj)},
    {OV_ROM_QSTR(OV_QSTR_blend_precompute), OV_ROM_PTR(&bitmapfilter_blend_precompute_obj)},
};
static OV_DEFINE_CONST_DICT(bitmapfilter_module_globals, bitmapfilter_module_globals_table);

// A const object at namespace scope has internal linkage in C++. This declaration gives the module
// object external linkage, so other translation units can refer to it.
extern const ov_obj_module_t bitmapfilter_module;
const ov_obj_module_t bitmapfilter_module = {{&ov_type_module}, (ov_obj_dict_t *)&bitmapfilter_module_globals};
OV_REGISTER_MODULE(OV_QSTR_bitmapfilter, bitmapfilter_module);
