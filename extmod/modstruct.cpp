// The struct module: calcsize, pack, pack_into, unpack and unpack_from over
// format strings of an optional byte-order character and counted item codes.
//
// Invariant: every format is measured first (size, values consumed, items
// produced) in 64-bit arithmetic and refused when its size passes
// STRUCT_SIZE_MAX, so no offset or count below ever wraps; the buffer is
// checked against that size before any byte is read or written.
#include "extmod/modstruct.h"

#include <cstring>

#include "extmod/halffloat.h"
#include "py/objarray.h"
#include "py/argcheck.h"
#include "py/gc.h"
#include "py/map.h"
#include "py/misc.h"
#include "py/objfun.h"
#include "py/objint.h"
#include "py/objmodule.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/qstr.h"
#include "py/runtime.h"

namespace {

// The largest format size: a machine word's positive range, so sizes,
// offsets and counts stay ov_int_t-sized everywhere.
constexpr uint64_t STRUCT_SIZE_MAX = 0x7FFFFFFF;

struct struct_format_t {
    const uint8_t *p; // next item
    const uint8_t *end;
    bool big_endian; // '>' and '!'
    bool native;     // '@' (or no prefix): items aligned to their size
};

struct struct_layout_t {
    size_t size;     // bytes the format covers
    size_t n_values; // values pack consumes
    size_t n_items;  // values unpack produces
};

[[noreturn]] void struct_too_large() { ov_raise_ValueError("struct format too large"); }

void struct_format_begin(ov_obj_t fmt_in, struct_format_t *f) {
    size_t len;
    const uint8_t *p = ov_obj_str_get_data(fmt_in, &len);
    f->p = p;
    f->end = p + len;
    f->big_endian = false;
    f->native = true;
    if (len > 0) {
        switch (*p) {
            case '@': break;
            // '=' is this board's own order (little-endian) with standard sizes.
            case '<':
            case '=': f->native = false; break;
            case '>':
            case '!':
                f->native = false;
                f->big_endian = true;
                break;
            default: return;
        }
        f->p++;
    }
}

// The next item's count and code; false at the end of the format.
bool struct_format_next(struct_format_t *f, size_t *count, uint8_t *code) {
    if (f->p == f->end) {
        return false;
    }
    bool counted = false;
    uint64_t n = 0;
    while (f->p < f->end && *f->p >= '0' && *f->p <= '9') {
        n = n * 10 + (*f->p++ - '0');
        if (n > STRUCT_SIZE_MAX) {
            struct_too_large();
        }
        counted = true;
    }
    if (f->p == f->end) {
        ov_raise_ValueError("bad typecode"); // a count without its code
    }
    *code = *f->p++;
    *count = counted ? (size_t)n : 1;
    return true;
}

// Size of one item of a numeric or pad code; its alignment in *align.
size_t struct_item_size(const struct_format_t *f, uint8_t code, size_t *align) {
    // Byte 1 is the array's internal code for bytearray storage, never a format letter.
    if (code == BYTEARRAY_TYPECODE) {
        ov_raise_ValueError("bad typecode");
    }
    return ov_binary_get_size(f->native ? '@' : '<', (char)code, align);
}

size_t struct_round_up(size_t offset, size_t align) { return (offset + align - 1) / align * align; }

struct_layout_t struct_measure(ov_obj_t fmt_in) {
    struct_format_t f;
    struct_format_begin(fmt_in, &f);
    uint64_t size = 0;
    struct_layout_t l = {0, 0, 0};
    size_t count;
    uint8_t code;
    while (struct_format_next(&f, &count, &code)) {
        if (code == 's') {
            size += count;
            l.n_values++;
            l.n_items++;
        } else {
            size_t align;
            size_t item = struct_item_size(&f, code, &align);
            if (count > 0) {
                size = struct_round_up((size_t)size, align) + (uint64_t)item * count;
            }
            if (code != 'x') {
                l.n_values += count;
                l.n_items += count;
            }
        }
        if (size > STRUCT_SIZE_MAX) {
            struct_too_large();
        }
    }
    l.size = (size_t)size;
    return l;
}

// ---- packing ----

void struct_put_bytes(uint8_t *dst, const uint8_t *le, size_t n, bool big_endian) {
    for (size_t i = 0; i < n; ++i) {
        dst[big_endian ? n - 1 - i : i] = le[i];
    }
}

// One numeric item.  The value is converted completely before any byte is
// written, so a refused value leaves the item as it was.
void struct_pack_value(const struct_format_t *f, uint8_t code, size_t size, uint8_t *dst, ov_obj_t value) {
    uint8_t le[8];
    switch (code) {
        case 'e': {
            uint16_t h = ov_half_from_float(ov_obj_get_float(value));
            le[0] = (uint8_t)h;
            le[1] = (uint8_t)(h >> 8);
            break;
        }
        case 'f': {
            float v = ov_obj_get_float(value);
            memcpy(le, &v, 4);
            break;
        }
        case 'd': {
            double v = ov_obj_get_float(value);
            memcpy(le, &v, 8);
            break;
        }
        default: {
            if (value == ov_const_false || value == ov_const_true) {
                value = ov_obj_new_small_int(value == ov_const_true);
            }
            if (!ov_obj_is_small_int(value) && !ov_obj_is_type(value, &ov_type_int)) {
                ov_raise_TypeError_int_conversion(value);
            }
            bool is_signed = code >= 'a' && code <= 'z';
            if (ov_obj_is_small_int(value)) {
                // The common case without the big-integer conversion.
                int64_t v = ov_obj_small_int_value(value);
                bool fits = is_signed ? (size == 8 ||
                                         (v >= -((int64_t)1 << (8 * size - 1)) && v < ((int64_t)1 << (8 * size - 1))))
                                      : (v >= 0 && (size == 8 || v < ((int64_t)1 << (8 * size))));
                if (!fits) {
                    ov_raise_OverflowError_varg("value must fit in %d byte(s)", (int)size);
                }
                for (size_t i = 0; i < size; ++i) {
                    le[i] = (uint8_t)((uint64_t)v >> (8 * i));
                }
                break;
            }
            if (!ov_obj_int_to_bytes_impl(value, false, is_signed, size, le)) {
                ov_raise_OverflowError_varg("value must fit in %d byte(s)", (int)size);
            }
            break;
        }
    }
    struct_put_bytes(dst, le, size, f->big_endian);
}

// Packs values into dst (at least the layout's size).  Items are written in
// order until the values run out; then the count must match.
void struct_pack_into_region(ov_obj_t fmt_in, const struct_layout_t &l, uint8_t *dst, size_t n_values,
                             const ov_obj_t *values) {
    struct_format_t f;
    struct_format_begin(fmt_in, &f);
    size_t offset = 0;
    size_t next = 0;
    size_t count;
    uint8_t code;
    while (struct_format_next(&f, &count, &code)) {
        if (code == 's') {
            if (next == n_values) {
                break;
            }
            ov_buffer_info_t info;
            ov_get_buffer(values[next++], &info, OV_BUF_WANT_READ | OV_BUF_RAISE_IF_ABSENT);
            size_t n = info.len < count ? info.len : count;
            if (n > 0) {
                memmove(dst + offset, info.buf, n);
            }
            if (count > n) {
                memset(dst + offset + n, 0, count - n);
            }
            offset += count;
            continue;
        }
        size_t align;
        size_t size = struct_item_size(&f, code, &align);
        if (count == 0) {
            continue;
        }
        if (code != 'x' && next == n_values) {
            break;
        }
        offset = struct_round_up(offset, align);
        if (code == 'x') {
            memset(dst + offset, 0, count);
            offset += count;
            continue;
        }
        for (size_t k = 0; k < count && next < n_values; ++k) {
            struct_pack_value(&f, code, size, dst + offset, values[next++]);
            offset += size;
        }
    }
    ov_arg_validate_length(n_values, l.n_values, OV_QSTR_values);
}

ov_obj_t struct_calcsize(ov_obj_t fmt_in) { return ov_obj_new_int_from_uint((ov_uint_t)struct_measure(fmt_in).size); }
OV_DEFINE_CONST_FUN_OBJ_1(struct_calcsize_obj, struct_calcsize);

ov_obj_t struct_pack_values(ov_obj_t fmt_in, size_t n_values, const ov_obj_t *values) {
    struct_layout_t l = struct_measure(fmt_in);
    ov_obj_t result = ov_obj_new_bytes_of_zeros(l.size);
    size_t len;
    // A new object nobody else has seen yet: its bytes may still be filled.
    uint8_t *dst = (uint8_t *)ov_obj_str_get_data_no_check(result, &len);
    struct_pack_into_region(fmt_in, l, dst, n_values, values);
    return result;
}

ov_obj_t struct_pack(size_t n_args, const ov_obj_t *args) { return struct_pack_values(args[0], n_args - 1, args + 1); }
OV_DEFINE_CONST_FUN_OBJ_VAR(struct_pack_obj, 1, struct_pack);

ov_obj_t struct_pack_into(size_t n_args, const ov_obj_t *args) {
    struct_layout_t l = struct_measure(args[0]);
    ov_buffer_info_t info;
    ov_get_buffer(args[1], &info, OV_BUF_WANT_WRITE | OV_BUF_RAISE_IF_ABSENT);
    int64_t offset = ov_obj_get_int(args[2]);
    if (offset < 0) {
        offset += (int64_t)info.len;
    }
    if (offset < 0 || offset > (int64_t)info.len || info.len - (size_t)offset < l.size) {
        ov_raise_RuntimeError("Buffer too small");
    }
    uint8_t none = 0; // the start of an empty buffer, which may be null
    uint8_t *base = info.buf != nullptr ? (uint8_t *)info.buf : &none;
    struct_pack_into_region(args[0], l, base + offset, n_args - 3, args + 3);
    // A value's __float__ may grow the buffer elsewhere: the block written
    // into must stay allocated until the last item is in.
    gc_keep_alive(info.buf);
    return ov_const_none;
}
OV_DEFINE_CONST_FUN_OBJ_VAR(struct_pack_into_obj, 3, struct_pack_into);

// ---- unpacking ----

// A read buffer whose start is never null, even when it is empty.
void struct_get_read_buffer(ov_obj_t buffer, ov_buffer_info_t *info) {
    static const uint8_t empty = 0;
    ov_get_buffer(buffer, info, OV_BUF_WANT_READ | OV_BUF_RAISE_IF_ABSENT);
    if (info->buf == nullptr) {
        info->buf = (void *)&empty;
    }
}

ov_obj_t struct_unpack_value(const struct_format_t *f, uint8_t code, size_t size, const uint8_t *src) {
    uint64_t v = 0;
    for (size_t i = 0; i < size; ++i) {
        v |= (uint64_t)src[f->big_endian ? i : size - 1 - i] << (8 * (size - 1 - i));
    }
    switch (code) {
        case 'e': return ov_obj_new_float(ov_half_to_float((uint16_t)v));
        case 'f': {
            uint32_t b = (uint32_t)v;
            float x;
            memcpy(&x, &b, 4);
            return ov_obj_new_float(x);
        }
        case 'd': {
            double x;
            memcpy(&x, &v, 8);
            return ov_obj_new_float((ov_float_t)x);
        }
        default: break;
    }
    if (code >= 'A' && code <= 'Z') {
        return ov_obj_new_int_from_ull(v);
    }
    // Sign-extend from the item's width.
    unsigned shift = (unsigned)(64 - 8 * size);
    return ov_obj_new_int_from_ll((int64_t)(v << shift) >> shift);
}

// Unpacks from src, which holds at least the layout's size.
ov_obj_t struct_unpack_region(ov_obj_t fmt_in, const struct_layout_t &l, const uint8_t *src) {
    ov_obj_t result = ov_obj_new_tuple(l.n_items, nullptr);
    ov_obj_t *items;
    size_t n;
    ov_obj_tuple_get(result, &n, &items);
    struct_format_t f;
    struct_format_begin(fmt_in, &f);
    size_t offset = 0;
    size_t next = 0;
    size_t count;
    uint8_t code;
    while (struct_format_next(&f, &count, &code)) {
        if (code == 's') {
            items[next++] = ov_obj_new_bytes(src + offset, count);
            offset += count;
            continue;
        }
        size_t align;
        size_t size = struct_item_size(&f, code, &align);
        if (count == 0) {
            continue;
        }
        offset = struct_round_up(offset, align);
        if (code == 'x') {
            offset += count;
            continue;
        }
        for (size_t k = 0; k < count; ++k) {
            items[next++] = struct_unpack_value(&f, code, size, src + offset);
            offset += size;
        }
    }
    return result;
}

ov_obj_t struct_unpack(ov_obj_t fmt_in, ov_obj_t buffer) {
    struct_layout_t l = struct_measure(fmt_in);
    ov_buffer_info_t info;
    struct_get_read_buffer(buffer, &info);
    if (info.len != l.size) {
        ov_raise_RuntimeError("buffer size must match format");
    }
    return struct_unpack_region(fmt_in, l, (const uint8_t *)info.buf);
}
OV_DEFINE_CONST_FUN_OBJ_2(struct_unpack_obj, struct_unpack);

ov_obj_t struct_unpack_from(size_t n_args, const ov_obj_t *pos_args, ov_map_t *kw_args) {
    enum { ARG_format, ARG_buffer, ARG_offset };
    static const ov_arg_t allowed[] = {
        {OV_QSTR_format, OV_ARG_REQUIRED | OV_ARG_OBJ, {}},
        {OV_QSTR_buffer, OV_ARG_REQUIRED | OV_ARG_OBJ, {}},
        {OV_QSTR_offset, OV_ARG_INT, {.u_int = 0}},
    };
    ov_arg_val_t args[OV_ARRAY_SIZE(allowed)];
    ov_arg_parse_all(n_args, pos_args, kw_args, OV_ARRAY_SIZE(allowed), allowed, args);
    return extmod_struct_unpack_from(args[ARG_format].u_obj, args[ARG_buffer].u_obj, args[ARG_offset].u_int);
}
OV_DEFINE_CONST_FUN_OBJ_KW(struct_unpack_from_obj, 1, struct_unpack_from);

} // namespace

ov_obj_t extmod_struct_unpack_from(ov_obj_t format, ov_obj_t buffer, ov_int_t offset_in) {
    struct_layout_t l = struct_measure(format);
    ov_buffer_info_t info;
    struct_get_read_buffer(buffer, &info);
    int64_t offset = offset_in;
    if (offset < 0) {
        offset += (int64_t)info.len;
        if (offset < 0) {
            ov_raise_RuntimeError("Buffer too small");
        }
    }
    // An offset past the end leaves no bytes at all.
    if (offset > (int64_t)info.len || info.len - (size_t)offset < l.size) {
        ov_raise_RuntimeError("buffer too small");
    }
    return struct_unpack_region(format, l, (const uint8_t *)info.buf + offset);
}

ov_obj_t extmod_struct_pack(ov_obj_t format, ov_obj_t values) {
    size_t n;
    ov_obj_t *items;
    ov_obj_get_array(values, &n, &items);
    return struct_pack_values(format, n, items);
}

namespace {

const ov_rom_map_elem_t struct_module_globals_table[] = {
    {OV_ROM_QSTR(OV_QSTR___name__), OV_ROM_QSTR(OV_QSTR_struct)},
    {OV_ROM_QSTR(OV_QSTR_calcsize), OV_ROM_PTR(&struct_calcsize_obj)},
    {OV_ROM_QSTR(OV_QSTR_pack), OV_ROM_PTR(&struct_pack_obj)},
    {OV_ROM_QSTR(OV_QSTR_pack_into), OV_ROM_PTR(&struct_pack_into_obj)},
    {OV_ROM_QSTR(OV_QSTR_unpack), OV_ROM_PTR(&struct_unpack_obj)},
    {OV_ROM_QSTR(OV_QSTR_unpack_from), OV_ROM_PTR(&struct_unpack_from_obj)},
};
OV_DEFINE_CONST_DICT(struct_module_globals, struct_module_globals_table);

} // namespace

extern const ov_obj_module_t ov_module_struct;
const ov_obj_module_t ov_module_struct = {{&ov_type_module}, (ov_obj_dict_t *)&struct_module_globals};
OV_REGISTER_MODULE(OV_QSTR_struct, ov_module_struct);
