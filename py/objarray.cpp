// array.array, bytearray and memoryview: construction, item conversion,
// subscription with step-1 slices, operators, iteration, printing and the
// buffer entry, all over the one ov_obj_array_t layout.
//
// Invariant: a store is only ever grown, in place or into a new block; the
// old block is never freed or shrunk here (the collector takes it once no
// view refers to it), so every pointer a memory view or a caller's buffer
// holds stays readable and writable.  Stores are allocated zeroed and the
// bytes past `len` are kept zero, so no stale heap byte is ever visible.
#include "py/objarray.h"
#include "py/objmodule.h"

#include <cstring>

#include "py/argcheck.h"
#include "py/gc.h"
#include "py/map.h"
#include "py/misc.h"
#include "py/objfun.h"
#include "py/objint.h"
#include "py/objslice.h"
#include "py/objstr.h"
#include "py/objtype.h"
#include "py/print.h"
#include "py/qstr.h"
#include "py/runtime.h"

namespace {

// For a view, typecode carries the OV_OBJ_ARRAY_TYPECODE_FLAG_RW bit beside the item code, so the
// raw field must not be compared with a code or handed to the item conversion functions. Read the
// code through this mask and test the flag on the field itself.
inline uint8_t code_of(const ov_obj_array_t *o) { return o->typecode & 0x7F; }
// The answer decides what the free field means. In an array or byte array it counts the spare item
// slots after len; in a view it is the offset, in items, of the first visible item from the start
// of the store. Code that reads or writes free has to know which of the two it holds.
inline bool is_view(const ov_obj_array_t *o) { return o->base.type == &ov_type_memoryview; }
inline bool is_family_type(const ov_obj_type_t *t) {
    return t == &ov_type_array || t == &ov_type_bytearray || t == &ov_type_memoryview;
}

// The array object behind o: itself, or the native base of an instance of
// a class derived from one of the three types; nullptr otherwise.
ov_obj_array_t *family_of(ov_obj_t o) {
    // The sentinel is ruled out before the type lookup, since there is no type to read from it.
    if (!ov_obj_is_obj(o) || o == OV_NO_OBJECT) {
        return nullptr;
    }
    // An object whose own type is one of the three can be cast directly; the search through native
    // bases is needed just for instances of derived classes.
    if (is_family_type(ov_obj_get_type(o))) {
        return (ov_obj_array_t *)o;
    }
    static const ov_obj_type_t *const types[] = {&ov_type_bytearray, &ov_type_array, &ov_type_memoryview};
    for (const ov_obj_type_t *t : types) {
        ov_obj_t b = ov_obj_cast_to_native_base(o, t);
        if (b != OV_NO_OBJECT) {
            // The base is checked for having been initialised before its pointer is used as an
            // array, because the callers read items and len from it straight away.
            ov_obj_assert_native_inited(b);
            return (ov_obj_array_t *)b;
        }
    }
    return nullptr;
}

// Used where the layout is about to be read from an object that may be of the wrong type or an
// instance of a derived class. Callers must go on with the returned pointer, not the argument, as
// the two differ for a derived instance.
ov_obj_array_t *self_of(ov_obj_t o) {
    ov_obj_array_t *a = family_of(o);
    if (a == nullptr) {
        ov_raise_TypeError("array required");
    }
    return a;
}

inline size_t item_size(uint8_t code) { return ov_binary_get_size('@', (char)code, nullptr); }

// Copies that accept a null pointer with a zero length (an empty store).
inline void copy_bytes(void *dst, const void *src, size_t n) {
    // Passing null to memmove is undefined even for zero bytes, hence the test. memmove rather
    // than memcpy lets callers pass overlapping ranges, which slice_store depends on when it
    // shifts a tail within one store.
    if (n != 0) {
        memmove(dst, src, n);
    }
}

[[noreturn]] void raise_too_big() { m_malloc_fail((size_t)-1); }

// a * b, MemoryError when it does not fit a machine word.
size_t mul_checked(size_t a, size_t b) {
    // Sizes come from lengths and repeat counts chosen by the program being run. A product that
    // wrapped would give a small block for a large item count, and the copy that follows would run
    // past its end.
    size_t r;
    if (__builtin_mul_overflow(a, b, &r)) {
        raise_too_big();
    }
    return r;
}
size_t add_checked(size_t a, size_t b) {
    size_t r;
    if (__builtin_add_overflow(a, b, &r)) {
        raise_too_big();
    }
    return r;
}

// The count arrives as a size_t so that callers can add to the old free value at full width; the
// limit is applied here, before the sum reaches the narrower field. A capped value understates the
// room, which costs an earlier growth but no data.
inline void set_free(ov_obj_array_t *o, size_t n) {
    // Spare slots beyond what the field holds are simply never used.
    o->free = n > OV_OBJ_ARRAY_FREE_MAX ? OV_OBJ_ARRAY_FREE_MAX : n;
}

// The store of every empty array: never written (len and free are 0), and
// not null, because buffer users pass it to memchr and memcpy.
uint64_t empty_store;

// A zeroed store for n_bytes.
void *new_store(size_t n_bytes) {
    // The shared empty store must not be written, so an object that points at it has to keep both
    // len and free at 0 until it gets a block of its own.
    if (n_bytes == 0) {
        return &empty_store;
    }
    void *p = m_malloc_without_collect(n_bytes);
    memset(p, 0, n_bytes);
    return p;
}

// Makes room for n_items items in all (n_items >= len), keeping the items.
// In place when the block can grow, else into a new block: the old one is
// left for the collector because a view may still point at it.  Returns
// false with the object unchanged when the heap cannot hold the store.
// free is set to n_items - len.
bool try_grow_store(ov_obj_array_t *o, size_t n_items, size_t n_bytes) {
    // Measured before anything changes: these are the bytes to preserve, and everything after them
    // in the new store has to read as zero.
    size_t used = o->len * item_size(code_of(o));
    void *p = nullptr;
    // Growth in place is tried just for blocks the collector reports a size for. The static empty
    // store and memory outside the heap that a by-reference byte array borrows fail this test and
    // are replaced by a new block. The false argument forbids moving, as a moved block would leave
    // views pointing at the old address.
    if (o->items != nullptr && gc_ptr_on_heap(o->items) && gc_nbytes(o->items) != 0) {
        p = m_realloc_maybe(o->items, n_bytes, false);
    }
    if (p == nullptr) {
        if (n_bytes == 0) {
            p = &empty_store;
        } else {
            // The failing variant of the allocator is used so that grow_for_append can fall back
            // to a smaller request. Nothing in the object has been changed yet when false is
            // returned.
            p = m_malloc_maybe_without_collect(n_bytes);
            if (p == nullptr) {
                return false;
            }
            memset(p, 0, n_bytes);
        }
        copy_bytes(p, o->items, used);
    } else if (n_bytes > used) {
        // Memory gained by growing in place is not known to be zero, so everything after the used
        // bytes is cleared. For 10 used bytes grown to 32, bytes 10 to 31 are zeroed.
        memset((uint8_t *)p + used, 0, n_bytes - used);
    }
    o->items = p;
    set_free(o, n_items - o->len);
    return true;
}

// As try_grow_store, raising MemoryError (object unchanged) on failure.
void grow_store(ov_obj_array_t *o, size_t n_items) {
    // The byte count is checked for overflow first, so try_grow_store can rely on n_bytes being
    // the true size of n_items items.
    size_t n_bytes = mul_checked(n_items, item_size(code_of(o)));
    if (!try_grow_store(o, n_items, n_bytes)) {
        m_malloc_fail(n_bytes);
    }
}

// Room for at least n more items (free < n).  The store grows by an eighth
// (and a few items) beyond that, so repeated small appends cost O(n)
// copying in all; when the heap cannot hold that, by exactly n items.
void grow_for_append(ov_obj_array_t *o, size_t n) {
    size_t len = o->len;
    // With 80 items the spare is 8 + 10 = 18, so a single append makes a store for 98 items.
    // Growing in proportion to the length is what keeps the total copying linear; a fixed step
    // would make it quadratic.
    size_t spare = 8 + (len >> 3);
    if (spare > OV_OBJ_ARRAY_FREE_MAX) {
        spare = OV_OBJ_ARRAY_FREE_MAX;
    }
    size_t n_items, n_bytes;
    // The roomy request is optional, so an overflow here is no error and just leads to the exact
    // request below. It also needs n to fit in the spare: at 80 items, adding 20 exceeds 18 and
    // the store is made for exactly 100.
    if (n <= spare && !__builtin_add_overflow(len, spare, &n_items) &&
        !__builtin_mul_overflow(n_items, item_size(code_of(o)), &n_bytes) && try_grow_store(o, n_items, n_bytes)) {
        return;
    }
    grow_store(o, add_checked(len, n));
}

// Wraps an existing store without copying it or checking the code. free starts at 0, meaning no
// spare room for an array and no offset for a view; callers that need an offset set it afterwards.
ov_obj_array_t *new_array_obj(const ov_obj_type_t *type, uint8_t code, size_t n, void *items) {
    ov_obj_array_t *o = m_new_obj(ov_obj_array_t);
    o->base.type = type;
    o->typecode = code;
    o->free = 0;
    o->len = n;
    o->items = items;
    return o;
}

// Accepts the codes that can be both read and written as items. ov_binary_get_size also knows the
// sizes of 'x' and 'e', so having a size does not prove that a code is usable here. Callers that
// take a code from a program reject BYTEARRAY_TYPECODE themselves.
bool is_array_code(char c) {
    switch (c) {
        case BYTEARRAY_TYPECODE:
        case 'b':
        case 'B':
        case 'h':
        case 'H':
        case 'i':
        case 'I':
        case 'l':
        case 'L':
        case 'q':
        case 'Q':
        case 'f':
        case 'd': return true;
        default: return false;
    }
}

// Writes value as a size-byte integer (little-endian, the native order).
void set_int(uint8_t *dest, size_t size, bool is_signed, ov_obj_t value) {
    // Small integers and booleans are widened to 64 bits and range-checked below, while larger
    // integers are converted and checked by the integer code. In both cases dest is written after
    // the check, so a refused value leaves it untouched.
    int64_t v;
    if (ov_obj_is_small_int(value)) {
        v = ov_obj_small_int_value(value);
    } else if (value == ov_const_false || value == ov_const_true) {
        v = value == ov_const_true;
    } else if (ov_obj_is_type(value, &ov_type_int)) {
        uint8_t buf[8];
        // The sign is tested separately for unsigned items, so a negative value is refused before
        // any conversion is tried.
        if ((!is_signed && ov_obj_int_sign(value) < 0) ||
            !ov_obj_int_to_bytes_impl(value, false, is_signed, size, buf)) {
            ov_raise_OverflowError_varg("value must fit in %d byte(s)", (int)size);
        }
        memcpy(dest, buf, size);
        return;
    } else {
        ov_raise_TypeError_int_conversion(value);
    }
    bool fits;
    // Shifting a 64-bit one by 8 * size would be undefined for 8-byte items, so they are handled
    // apart. Any value of v fits a signed 8-byte item, and an unsigned one only needs v to be
    // non-negative.
    if (size >= 8) {
        fits = is_signed || v >= 0;
    } else if (is_signed) {
        // For one byte the limit is 1 << 7 = 128, so -128 to 127 pass; the unsigned branch below
        // uses 1 << 8 = 256 and passes 0 to 255.
        int64_t lim = (int64_t)1 << (8 * size - 1);
        fits = v >= -lim && v < lim;
    } else {
        fits = v >= 0 && v < ((int64_t)1 << (8 * size));
    }
    if (!fits) {
        ov_raise_OverflowError_varg("value must fit in %d byte(s)", (int)size);
    }
    // Copies the low bytes of v, which come first in little-endian order. The two's complement
    // form makes this right for negative values too: -2 in two bytes is stored as FE FF.
    memcpy(dest, &v, size);
}

// --- iteration -------------------------------------------------------------------------

struct array_it_t {
    ov_obj_base_t base;
    ov_obj_t array;
    size_t offset;
    size_t cur;
};
// A caller may supply its own iterator buffer, and array_getiter builds this struct inside it. A
// field added here that made the struct larger would overrun that buffer, so the build stops
// instead.
static_assert(sizeof(array_it_t) <= sizeof(ov_obj_iter_buf_t));

ov_obj_t array_it_iternext(ov_obj_t self_in) {
    array_it_t *it = (array_it_t *)self_in;
    ov_obj_array_t *a = (ov_obj_array_t *)it->array;
    // The length and the store are read afresh at each step. Items appended during a loop are
    // therefore visited, a shortened array ends the loop early, and a store replaced by growth is
    // picked up.
    if (it->cur < a->len) {
        return ov_binary_get_val_array((char)code_of(a), a->items, it->offset + it->cur++);
    }
    return OV_ITER_DONE;
}

} // namespace

OV_DEFINE_CONST_OBJ_TYPE(ov_type_array_it, OV_QSTR_iterator, OV_TYPEBIT_SELF_ITERATOR, iternext, array_it_iternext);

namespace {

ov_obj_t array_getiter(ov_obj_t self_in, ov_obj_iter_buf_t *iter_buf) {
    ov_obj_array_t *a = self_of(self_in);
    array_it_t *it = iter_buf != nullptr ? (array_it_t *)iter_buf : m_new_obj(array_it_t);
    it->base.type = &ov_type_array_it;
    // Keeps the native array rather than the object passed in, since array_it_iternext casts this
    // field directly and an instance of a derived class has another layout.
    it->array = ov_obj_from_ptr(a);
    // The view's offset is fixed here and added to cur on each read. For other arrays free counts
    // spare slots and must not shift the start.
    it->offset = is_view(a) ? a->free : 0;
    it->cur = 0;
    return ov_obj_from_ptr(it);
}

// --- construction -------------------------------------------------------------------------

// From an initializer (step 4 of construction).
ov_obj_t array_construct(char code, ov_obj_t init) {
    ov_buffer_info_t info;
    size_t sz = item_size((uint8_t)code);
    // Raw bytes are copied into a byte array from any non-text buffer, but into a typed array just
    // from bytes and byte arrays. Other sources are iterated so that values are converted: an 'i'
    // array made from an 'h' array holding 1 and 2 holds 1 and 2, while a byte array made from it
    // gets its 4 raw bytes.
    if ((code == BYTEARRAY_TYPECODE || ov_obj_is_type(init, &ov_type_bytes) || ov_obj_is_bytearray(init)) &&
        !ov_obj_is_str(init) && ov_get_buffer(init, &info, OV_BUF_WANT_READ)) {
        // The bytes must divide evenly into items: 6 bytes make three 'h' items, and 5 bytes raise
        // before anything is allocated.
        if (info.len % sz != 0) {
            ov_raise_ValueError("bytes length not a multiple of item size");
        }
        ov_obj_t o = array_new(code, info.len / sz);
        copy_bytes(((ov_obj_array_t *)o)->items, info.buf, info.len);
        return o;
    }
    // The reported length is a hint for sizing the store once. A missing, zero or negative length,
    // or one that is not a small integer, leaves n at 0 and every item goes through array_append.
    // The iterator alone decides the final length.
    ov_obj_t len_in = ov_obj_len_maybe(init);
    size_t n = 0;
    if (len_in != OV_NO_OBJECT && ov_obj_is_small_int(len_in) && ov_obj_small_int_value(len_in) > 0) {
        n = (size_t)ov_obj_small_int_value(len_in);
    }
    ov_obj_t o = array_new(code, n);
    ov_obj_array_t *a = (ov_obj_array_t *)o;
    ov_obj_iter_buf_t iter_buf;
    ov_obj_t iterable = ov_getiter(init, &iter_buf);
    ov_obj_t item;
    size_t i = 0;
    while ((item = ov_iternext(iterable)) != OV_ITER_DONE) {
        // The first n items fill the slots made in advance. An iterator that yields more than the
        // length promised carries on through array_append, which at that point finds len equal to
        // n and grows the store.
        if (i < n) {
            ov_binary_set_val_array(code, a->items, i, item);
        } else {
            array_append(o, item);
        }
        ++i;
    }
    if (i < n) {
        // __len__ promised more than the iterator gave: the rest of the
        // (zeroed) store becomes spare room.
        a->len = i;
        set_free(a, n - i);
    }
    return o;
}

ov_obj_t array_make_new(const ov_obj_type_t *type, size_t n_args, size_t n_kw, const ov_obj_t *args) {
    ov_arg_check_num(n_args, n_kw, 1, 2, false);
    size_t tl;
    const uint8_t *tc = ov_obj_str_get_data(args[0], &tl);
    char code = tl > 0 ? (char)tc[0] : 0;
    if (tl == 0 || code == BYTEARRAY_TYPECODE || !is_array_code(code)) {
        ov_raise_ValueError("bad typecode");
    }
    if (n_args == 1) {
        return array_new(code, 0);
    }
    return array_construct(code, args[1]);
}

ov_obj_t bytearray_make_new(const ov_obj_type_t *type, size_t n_args, size_t n_kw, const ov_obj_t *args) {
    ov_arg_check_num(n_args, n_kw, 0, 3, false);
    if (n_args == 0) {
        return array_new(BYTEARRAY_TYPECODE, 0);
    }
    ov_obj_t a0 = args[0];
    // Integers and booleans are taken as a count of zero bytes, and have to be caught before
    // array_construct, which would try to iterate them.
    if (ov_obj_is_small_int(a0) || a0 == ov_const_false || a0 == ov_const_true || ov_obj_is_type(a0, &ov_type_int)) {
        if (n_args > 1) {
            ov_raise_TypeError("wrong number of arguments");
        }
        ov_int_t n = ov_obj_get_int(a0);
        if (n < 0) {
            ov_raise_ValueError("negative count");
        }
        return ov_obj_new_bytearray_of_zeros((size_t)n);
    }
    if (ov_obj_is_str(a0) && n_args == 1) {
        ov_raise_TypeError("string argument without an encoding");
    }
    if (ov_obj_is_str(a0)) {
        size_t len;
        const uint8_t *data = ov_obj_str_get_data(a0, &len);
        return ov_obj_new_bytearray(len, data);
    }
    return array_construct(BYTEARRAY_TYPECODE, a0);
}

ov_obj_t memoryview_make_new(const ov_obj_type_t *type, size_t n_args, size_t n_kw, const ov_obj_t *args) {
    ov_arg_check_num(n_args, n_kw, 1, 1, false);
    // Tested before the general buffer path because a view can be shared as it stands, with its
    // code, offset and writable flag. This path also covers an instance of a class derived from
    // memoryview.
    ov_obj_array_t *src = family_of(args[0]);
    if (src != nullptr && is_view(src)) {
        // Same store and offset: the new view shows the same items.
        ov_obj_array_t *v = new_array_obj(&ov_type_memoryview, src->typecode, src->len, src->items);
        v->free = src->free;
        return ov_obj_from_ptr(v);
    }
    ov_buffer_info_t info;
    ov_get_buffer(args[0], &info, OV_BUF_WANT_READ | OV_BUF_RAISE_IF_ABSENT);
    char code = (char)(info.typecode & 0x7F);
    if (code == 'x' || code == 'e' || !is_array_code(code)) {
        ov_raise_ValueError("bad typecode");
    }
    size_t sz = item_size((uint8_t)code);
    // The view points straight at the memory the buffer call returned, so no item is copied and
    // changes to the source show through. The buffer address already includes any start position,
    // so the offset stays 0.
    ov_obj_t v = ov_obj_new_memoryview(code, info.len / sz, info.buf);
    ov_buffer_info_t winfo;
    // The second request only asks whether writing would be granted; its result buffer is not
    // used. A source that refuses leaves the new view read-only, without an error.
    if (ov_get_buffer(args[0], &winfo, OV_BUF_WANT_WRITE)) {
        ((ov_obj_array_t *)v)->typecode |= OV_OBJ_ARRAY_TYPECODE_FLAG_RW;
    }
    return v;
}

// --- printing ------------------------------------------------------------------------------

void array_print(const ov_print_t *print, ov_obj_t self_in, ov_print_kind_t kind) {
    ov_obj_array_t *o = (ov_obj_array_t *)self_in;
    // A byte array is shown as a quoted bytes literal, and other codes as a list of values. An
    // empty typed array shows just its code, as in array('i').
    if (code_of(o) == BYTEARRAY_TYPECODE) {
        ov_print_str(print, "bytearray(b");
        ov_str_print_quoted(print, (const uint8_t *)o->items, o->len, true);
        ov_print_str(print, ")");
        return;
    }
    ov_printf(print, "array('%c'", (int)code_of(o));
    if (o->len > 0) {
        ov_print_str(print, ", [");
        for (size_t i = 0; i < o->len; ++i) {
            if (i > 0) {
                ov_print_str(print, ", ");
            }
            ov_obj_print_helper(print, ov_binary_get_val_array((char)code_of(o), o->items, i), PRINT_REPR);
        }
        ov_print_str(print, "]");
    }
    ov_print_str(print, ")");
}

// --- operators -----------------------------------------------------------------------------

ov_obj_t array_unary_op(ov_unary_op_t op, ov_obj_t self_in) {
    ov_obj_array_t *o = (ov_obj_array_t *)self_in;
    switch (op) {
        case OV_UNARY_OP_BOOL: return ov_obj_new_bool(o->len != 0);
        case OV_UNARY_OP_LEN: return ov_obj_new_small_int((ov_int_t)o->len);
        // The contents can change in place, so a hash based on them could not stay valid while the
        // object served as a key.
        case OV_UNARY_OP_HASH: ov_raise_unhashable(self_in);
        default: return OV_NO_OBJECT;
    }
}

// The repeat count of * as a machine word; a negative count repeats zero
// times.  False when rhs is not an integer.
bool repeat_count(ov_obj_t rhs, size_t *count) {
    ov_int_t n;
    if (ov_obj_is_small_int(rhs)) {
        n = ov_obj_small_int_value(rhs);
    } else if (ov_obj_is_type(rhs, &ov_type_int)) {
        // An integer too large for the small form is either negative, which repeats zero times, or
        // beyond any store that could be allocated, which is reported as a memory error.
        if (ov_obj_int_sign(rhs) < 0) {
            *count = 0;
            return true;
        }
        raise_too_big();
    } else if (rhs == ov_const_false || rhs == ov_const_true) {
        n = rhs == ov_const_true;
    } else {
        return false;
    }
    *count = n < 0 ? 0 : (size_t)n;
    return true;
}

// The start of what a program sees, for both meanings of free. A view with free 3 over 2-byte
// items starts 6 bytes into the store; an array starts at its first byte whatever its spare room
// is.
inline uint8_t *visible_items(const ov_obj_array_t *o, size_t sz) {
    return (uint8_t *)o->items + (is_view(o) ? o->free * sz : 0);
}

ov_obj_t array_binary_op(ov_binary_op_t op, ov_obj_t lhs_in, ov_obj_t rhs_in) {
    ov_obj_array_t *lhs = (ov_obj_array_t *)lhs_in;
    uint8_t code = code_of(lhs);
    size_t sz = item_size(code);
    switch (op) {
        case OV_BINARY_OP_ADD: {
            // Views do not take part in concatenation. Returning OV_NO_OBJECT reports the operator
            // as unsupported, and no data has been touched.
            if (is_view(lhs)) {
                return OV_NO_OBJECT;
            }
            ov_buffer_info_t info;
            ov_get_buffer(rhs_in, &info, OV_BUF_WANT_READ | OV_BUF_RAISE_IF_ABSENT);
            // The right side is taken as raw bytes and counted in items of the left side's size,
            // without regard to its own code. A trailing partial item is not copied: 5 bytes added
            // to an 'h' array give 2 items.
            size_t rn = info.len / sz;
            ov_obj_t r = array_new((char)code, add_checked(lhs->len, rn));
            ov_obj_array_t *ro = (ov_obj_array_t *)r;
            copy_bytes(ro->items, lhs->items, lhs->len * sz);
            copy_bytes((uint8_t *)ro->items + lhs->len * sz, info.buf, rn * sz);
            return r;
        }
        case OV_BINARY_OP_INPLACE_ADD:
            if (is_view(lhs)) {
                return OV_NO_OBJECT;
            }
            array_extend(lhs_in, rhs_in);
            return lhs_in;
        case OV_BINARY_OP_MULTIPLY:
        case OV_BINARY_OP_REVERSE_MULTIPLY: {
            size_t count;
            // The count comes from rhs_in for the reversed operator as well, so this relies on the
            // array being passed as lhs_in in both orders.
            if (!repeat_count(rhs_in, &count)) {
                return OV_NO_OBJECT;
            }
            size_t n = mul_checked(lhs->len, count);
            mul_checked(n, sz);
            ov_obj_t r = array_new((char)code, n);
            if (n != 0) {
                // Goes through visible_items because a view can be repeated too. The result is
                // then a new array or byte array with its own store, not a view.
                ov_seq_multiply(visible_items(lhs, sz), sz, lhs->len, count, ((ov_obj_array_t *)r)->items);
            }
            return r;
        }
        case OV_BINARY_OP_INPLACE_MULTIPLY: {
            if (is_view(lhs)) {
                return OV_NO_OBJECT;
            }
            size_t count;
            if (!repeat_count(rhs_in, &count)) {
                return OV_NO_OBJECT;
            }
            size_t n = mul_checked(lhs->len, count);
            // A fresh store: the old one may be borrowed by a view, so it is
            // neither shrunk nor freed.
            void *store = new_store(mul_checked(n, sz));
            // The old items have to be read before the object is switched to the new store. If
            // allocation fails, the object still has its old store and length.
            if (n != 0) {
                ov_seq_multiply(lhs->items, sz, lhs->len, count, store);
            }
            lhs->items = store;
            lhs->len = n;
            lhs->free = 0;
            return lhs_in;
        }
        case OV_BINARY_OP_CONTAINS: {
            ov_buffer_info_t info;
            if (!ov_obj_is_str(rhs_in) && ov_get_buffer(rhs_in, &info, OV_BUF_WANT_READ)) {
                // Only a byte array is searched for a run of bytes. For the other types a buffer
                // on the left of "in" is reported as not contained.
                if (lhs->base.type != &ov_type_bytearray) {
                    return ov_const_false;
                }
                if (info.len == 0) {
                    return ov_const_true;
                }
                const uint8_t *hay = (const uint8_t *)lhs->items;
                // The bound is written as a sum because lhs->len - info.len would wrap around when
                // the searched run is longer than the array; here the loop simply does not start.
                for (size_t i = 0; i + info.len <= lhs->len; ++i) {
                    if (memcmp(hay + i, info.buf, info.len) == 0) {
                        return ov_const_true;
                    }
                }
                return ov_const_false;
            }
            if (ov_obj_is_small_int(rhs_in) || ov_obj_is_float(rhs_in) || ov_obj_is_type(rhs_in, &ov_type_int) ||
                ov_obj_is_type(rhs_in, &ov_type_float)) {
                ov_raise_NotImplementedError(nullptr);
            }
            return ov_const_false;
        }
        case OV_BINARY_OP_EQUAL:
        case OV_BINARY_OP_LESS:
        case OV_BINARY_OP_LESS_EQUAL:
        case OV_BINARY_OP_MORE:
        case OV_BINARY_OP_MORE_EQUAL: {
            ov_buffer_info_t info;
            // Text grants a buffer too, but is never equal to binary data.
            if (ov_obj_is_str(rhs_in) || !ov_get_buffer(rhs_in, &info, OV_BUF_WANT_READ)) {
                return ov_const_false;
            }
            // Codes are reduced so that byte arrays count as 'B' and upper and lower case of a
            // letter match. An 'H' array can thus be compared with an 'h' array, but not with an
            // 'i' array, whose items have another size.
            int c1 = code == BYTEARRAY_TYPECODE ? 'B' : code;
            int c2 = (info.typecode & 0x7F) == BYTEARRAY_TYPECODE ? 'B' : (info.typecode & 0x7F);
            bool unsigned_side = false;
            if (c1 >= 'A' && c1 <= 'Z') {
                c1 += 'a' - 'A';
                unsigned_side = true;
            }
            if (c2 >= 'A' && c2 <= 'Z') {
                c2 += 'a' - 'A';
                unsigned_side = true;
            }
            // Floating-point items are refused because comparing bytes would not match comparing
            // numbers: 0.0 and -0.0 are equal with different bytes, and a NaN is not equal to
            // itself even with the same bytes.
            if (c1 != c2 || c1 == 'f' || c1 == 'd' || (op != OV_BINARY_OP_EQUAL && !unsigned_side)) {
                ov_raise_NotImplementedError(nullptr);
            }
            return ov_obj_new_bool(
                ov_seq_cmp_bytes(op, visible_items(lhs, sz), lhs->len * sz, (const uint8_t *)info.buf, info.len));
        }
        default: return OV_NO_OBJECT;
    }
}

// --- subscription --------------------------------------------------------------------------

// The items of a slice-store source: an array, byte array or view of the
// same item size, or bytes when the size is 1.
const uint8_t *slice_source(ov_obj_t value, size_t sz, size_t *n_items) {
    // Returns a pointer into the source's own store, not a copy. The result can therefore overlap
    // the array being written, and each caller has to deal with that before it moves items.
    ov_obj_array_t *src = family_of(value);
    if (src != nullptr) {
        size_t ssz = item_size(code_of(src));
        if (ssz != sz) {
            ov_raise_ValueError("lhs and rhs should be compatible");
        }
        *n_items = src->len;
        return visible_items(src, ssz);
    }
    if (ov_obj_is_type(value, &ov_type_bytes)) {
        if (sz != 1) {
            ov_raise_ValueError("lhs and rhs should be compatible");
        }
        return ov_obj_str_get_data_no_check(value, n_items);
    }
    ov_raise_NotImplementedError("array/bytes required on right side");
}

void slice_store(ov_obj_array_t *o, const ov_bound_slice_t *b, ov_obj_t value) {
    uint8_t code = code_of(o);
    size_t sz = item_size(code);
    size_t src_n;
    // Fetched first so that an unsuitable source raises before the array is changed.
    const uint8_t *src = slice_source(value, sz, &src_n);
    size_t start = (size_t)b->start;
    size_t slice_n = (size_t)(b->stop - b->start);
    if (is_view(o)) {
        if (!(o->typecode & OV_OBJ_ARRAY_TYPECODE_FLAG_RW)) {
            ov_raise_TypeError("'memoryview' object doesn't support item assignment");
        }
        // A view does not own its store and cannot shift what lies behind the slice, so a store
        // into it must keep the item count.
        if (src_n != slice_n) {
            ov_raise_ValueError("lhs and rhs should be compatible");
        }
        copy_bytes(visible_items(o, sz) + start * sz, src, src_n * sz);
        return;
    }
    size_t src_bytes = src_n * sz;
    // The slice gets longer, so the tail moves up before the source is written. Replacing items 1
    // and 2 of five by four items gives d = 2: items 3 and 4 move to 5 and 6, the source fills 1
    // to 4, and len becomes 7. Writing the source first would destroy items 3 and 4.
    if (src_n > slice_n) {
        size_t d = src_n - slice_n;
        uint8_t *old = (uint8_t *)o->items;
        size_t old_cap = (o->len + o->free) * sz;
        // The test covers the spare room as well as the items in use. It compares the source's
        // bytes with the whole recorded capacity, so a partial overlap at either end is caught.
        if (src_bytes != 0 && src + src_bytes > old && src < old + old_cap) {
            // The source lives in this store (a view of it): the tail move
            // below would overwrite it, so take a copy first.
            uint8_t *copy = (uint8_t *)new_store(src_bytes);
            memcpy(copy, src, src_bytes);
            src = copy;
        }
        if (o->free < d) {
            // grow_store leaves free at d, and all of that room is used up by this store, so free
            // goes to 0. The items pointer is loaded after this point because growth may have
            // replaced the block.
            grow_store(o, add_checked(o->len, d));
            o->free = 0;
        } else {
            o->free -= d;
        }
        uint8_t *items = (uint8_t *)o->items;
        copy_bytes(items + (b->stop + d) * sz, items + b->stop * sz, (o->len - b->stop) * sz);
        copy_bytes(items + start * sz, src, src_bytes);
        o->len += d;
        gc_keep_alive(src);
    } else {
        // The slice keeps its size or shrinks, so here the source goes in before the tail moves
        // down; the other order could overwrite a source lying in this store. Replacing items 1 to
        // 3 of five by one item gives d = 2: item 4 moves to 2, len becomes 3, and slots 3 and 4
        // are cleared.
        size_t d = slice_n - src_n;
        uint8_t *items = (uint8_t *)o->items;
        copy_bytes(items + start * sz, src, src_bytes);
        copy_bytes(items + (start + src_n) * sz, items + b->stop * sz, (o->len - b->stop) * sz);
        o->len -= d;
        // The vacated tail stays zero, as every byte past len.
        if (d != 0) {
            memset(items + o->len * sz, 0, d * sz);
        }
        // The vacated slots become spare room, so later appends can reuse them without a new
        // block.
        set_free(o, (size_t)o->free + d);
    }
    gc_keep_alive((const void *)value);
}

// Slices with a step other than 1 on an array or byte array (not a view):
// reading copies the selected items; a store needs exactly as many items
// as the slice selects; a deletion closes the gaps in one pass.
static ov_obj_t array_stepped_slice(ov_obj_array_t *o, const ov_bound_slice_t *b, ov_obj_t value) {
    uint8_t code = code_of(o);
    size_t sz = item_size(code);
    size_t n = ov_seq_slice_count(b);
    // The value argument selects the operation, as in array_subscr: the marker object reads,
    // OV_NO_OBJECT deletes, and anything else is stored.
    if (value == OV_MARKER_OBJECT) {
        ov_obj_t r = array_new((char)code, n);
        uint8_t *dst = (uint8_t *)((ov_obj_array_t *)r)->items;
        // The position is signed because a negative step counts down, and the final addition can
        // take it below zero after the last item has been copied.
        int64_t pos = b->start;
        for (size_t i = 0; i < n; ++i, pos += b->step) {
            memcpy(dst + i * sz, (uint8_t *)o->items + pos * sz, sz);
        }
        return r;
    }
    uint8_t *items = (uint8_t *)o->items;
    if (value == OV_NO_OBJECT) {
        // Walk upwards whatever the step's sign: the selected positions are
        // the same set.
        int64_t step = b->step > 0 ? b->step : -(int64_t)b->step;
        // Converts a downward slice to its lowest position. With start 7, step -3 and 3 items, the
        // positions are 7, 4 and 1, so first is 7 + 2 * -3 = 1 and the walk goes upwards by 3.
        int64_t first = b->step > 0 ? b->start : b->start + (int64_t)(n - 1) * b->step;
        size_t w = n == 0 ? o->len : (size_t)first;
        // r reads every item from the first deleted one on, and w is where the next kept item
        // goes. Deleting 1, 4 and 7 of ten items moves 2 and 3 to 1 and 2, 5 and 6 to 3 and 4, and
        // 8 and 9 to 5 and 6, leaving w at 7 as the new length. An empty selection starts w at len
        // and changes nothing.
        for (size_t r = w, k = 0; n != 0 && r < o->len; ++r) {
            if (k < n && (int64_t)r == first + (int64_t)k * step) {
                ++k; // a deleted item
                continue;
            }
            memmove(items + w * sz, items + r * sz, sz);
            ++w;
        }
        memset(items + w * sz, 0, (o->len - w) * sz); // the vacated tail stays zero
        // Uses the old length, so it has to come before len is set to w.
        set_free(o, (size_t)o->free + (o->len - w));
        o->len = w;
        return ov_const_none;
    }
    size_t src_n;
    const uint8_t *src = slice_source(value, sz, &src_n);
    // Separated positions cannot absorb a difference in length, so unlike a step-1 slice this
    // store cannot grow or shrink the array.
    if (src_n != n) {
        ov_raise_ValueError_varg("attempt to assign sequence of size %d to extended slice of size %d", (int)src_n,
                                 (int)n);
    }
    // A source inside this store (a view of it) is copied first.
    uint8_t *copy = (uint8_t *)new_store(src_n * sz);
    memcpy(copy, src, src_n * sz);
    int64_t pos = b->start;
    for (size_t i = 0; i < n; ++i, pos += b->step) {
        memcpy(items + pos * sz, copy + i * sz, sz);
    }
    gc_keep_alive((const void *)value);
    return ov_const_none;
}

// One entry serves reading, storing and deleting, told apart by value. Returning OV_NO_OBJECT
// means the operation is not supported for this object, which is also how a store into a read-only
// view is refused.
ov_obj_t array_subscr(ov_obj_t self_in, ov_obj_t index, ov_obj_t value) {
    ov_obj_array_t *o = (ov_obj_array_t *)self_in;
    if (value == OV_NO_OBJECT && (is_view(o) || !ov_obj_is_slice(index))) {
        return OV_NO_OBJECT; // only slices of an array or byte array can be deleted
    }
    uint8_t code = code_of(o);
    size_t sz = item_size(code);
    if (ov_obj_is_slice(index)) {
        ov_bound_slice_t b;
        // A false result stands for a step other than 1. The bounds in b are filled in all the
        // same and are passed on to array_stepped_slice.
        if (!ov_seq_get_fast_slice_indexes(o->len, index, &b)) {
            if (is_view(o)) {
                ov_raise_NotImplementedError("only slices with step=1 (aka None) are supported");
            }
            return array_stepped_slice(o, &b, value);
        }
        if (value == OV_NO_OBJECT) {
            // Deleting a slice is done as storing nothing into it. The empty array has the same
            // code so that the item size check in slice_source passes.
            ov_obj_t empty = array_new((char)code, 0);
            slice_store(o, &b, empty);
            return ov_const_none;
        }
        if (value != OV_MARKER_OBJECT) {
            if (is_view(o) && !(o->typecode & OV_OBJ_ARRAY_TYPECODE_FLAG_RW)) {
                return OV_NO_OBJECT;
            }
            slice_store(o, &b, value);
            return ov_const_none;
        }
        size_t n = (size_t)(b.stop - b.start);
        if (is_view(o)) {
            // Slicing a view shares the store and just moves the offset. Taking items 2 to 4 of a
            // view with offset 4 gives a view with offset 6 and length 3. The sum is checked
            // before it is stored because the offset must fit the free field.
            size_t off = (size_t)o->free + (size_t)b.start;
            if (off > OV_OBJ_ARRAY_FREE_MAX) {
                ov_raise_OverflowError_varg("memoryview offset too large");
            }
            // Passes the whole typecode field, so the writable flag goes along with the item code
            // and a slice of a read-only view is read-only as well.
            ov_obj_array_t *v = new_array_obj(&ov_type_memoryview, o->typecode, n, o->items);
            v->free = off;
            return ov_obj_from_ptr(v);
        }
        ov_obj_t r = array_new((char)code, n);
        copy_bytes(((ov_obj_array_t *)r)->items, (uint8_t *)o->items + b.start * sz, n * sz);
        return r;
    }
    // The index is resolved against the view's own length before the offset is added. Negative
    // indexes thus count from the view's end, and items of the store outside the view cannot be
    // reached.
    size_t i = ov_get_index(o->base.type, o->len, index, false);
    if (is_view(o)) {
        i += o->free;
    }
    if (value == OV_MARKER_OBJECT) {
        return ov_binary_get_val_array((char)code, o->items, i);
    }
    if (is_view(o) && !(o->typecode & OV_OBJ_ARRAY_TYPECODE_FLAG_RW)) {
        return OV_NO_OBJECT;
    }
    ov_binary_set_val_array((char)code, o->items, i, value);
    return ov_const_none;
}

// --- methods ---------------------------------------------------------------------------------

ov_obj_t memoryview_cast(ov_obj_t self_in, ov_obj_t code_in) {
    // The cast reinterprets the same bytes under another code, so length and offset are both
    // converted through bytes. A 'B' view of 8 items at offset 4 cast to 'I' gives 8 / 4 = 2 items
    // at offset 4 / 4 = 1.
    ov_obj_array_t *o = self_of(self_in);
    size_t tl;
    const uint8_t *tc = ov_obj_str_get_data(code_in, &tl);
    char code = tl > 0 ? (char)tc[0] : 0;
    // Views read and write items, so only codes with a conversion are taken.
    if (tl == 0 || code == BYTEARRAY_TYPECODE || !is_array_code(code)) {
        ov_raise_ValueError("bad typecode");
    }
    size_t s = item_size(code_of(o));
    size_t t = item_size((uint8_t)code);
    size_t n_bytes = s * o->len;
    if (n_bytes % t != 0) {
        ov_raise_TypeError("memoryview: length is not a multiple of itemsize");
    }
    size_t off_bytes = s * o->free;
    if (off_bytes % t != 0) {
        // Truncating would move the view's start; the start is kept instead.
        ov_raise_ValueError("memoryview: offset is not a multiple of itemsize");
    }
    if (off_bytes / t > OV_OBJ_ARRAY_FREE_MAX) {
        ov_raise_OverflowError_varg("memoryview offset too large");
    }
    // The store is shared, and the writable flag is carried over, so a cast cannot turn a
    // read-only view into a writable one.
    ov_obj_array_t *v = new_array_obj(
        &ov_type_memoryview, (uint8_t)code | (o->typecode & OV_OBJ_ARRAY_TYPECODE_FLAG_RW), n_bytes / t, o->items);
    v->free = off_bytes / t;
    return ov_obj_from_ptr(v);
}
OV_DEFINE_CONST_FUN_OBJ_2(memoryview_cast_obj, memoryview_cast);

// hex is the byte-string method of the shared table, which reads any buffer.
ov_obj_t memoryview_hex(size_t n_args, const ov_obj_t *args) {
    // The method is looked up by name in the byte array's table on each call. The view itself is
    // passed on as the first argument, and a table without the entry raises instead of calling
    // through null.
    ov_map_elem_t *e =
        ov_map_lookup((ov_map_t *)&ov_obj_bytearray_locals_dict.map, ov_obj_new_qstr(OV_QSTR_hex), OV_MAP_LOOKUP);
    if (e == nullptr) {
        ov_raise_NotImplementedError("hex");
    }
    return ov_call_function_n_kw(e->value, n_args, 0, args);
}
OV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(memoryview_hex_obj, 1, 2, memoryview_hex);

const ov_rom_map_elem_t memoryview_locals_table[] = {
    {OV_ROM_QSTR(OV_QSTR_cast), OV_ROM_PTR(&memoryview_cast_obj)},
    {OV_ROM_QSTR(OV_QSTR_hex), OV_ROM_PTR(&memoryview_hex_obj)},
};
OV_DEFINE_CONST_DICT(memoryview_locals_dict, memoryview_locals_table);

} // namespace

// --- item codes -----------------------------------------------------------------------------

size_t ov_binary_get_size(char struct_type, char code, size_t *palign) {
    // Sizes are fixed rather than taken from the C compiler: 'l' and 'L' are 4 bytes like 'i' and
    // 'I', even where a C long has 8. struct_type affects just the alignment, which equals the
    // size for '@' and is 1 otherwise.
    size_t size = 0;
    switch (code) {
        case BYTEARRAY_TYPECODE:
        case 'b':
        case 'B':
        case 'x': size = 1; break;
        case 'h':
        case 'H':
        case 'e': size = 2; break;
        case 'i':
        case 'I':
        case 'l':
        case 'L':
        case 'f': size = 4; break;
        case 'q':
        case 'Q':
        case 'd': size = 8; break;
        default: ov_raise_ValueError("bad typecode");
    }
    if (palign != nullptr) {
        *palign = struct_type == '@' ? size : 1;
    }
    return size;
}

// index counts items from the pointer given and is not checked against any length, so callers must
// have bounded it and added a view's offset already.
ov_obj_t ov_binary_get_val_array(char code, void *items, size_t index) {
    switch (code) {
        case BYTEARRAY_TYPECODE:
        case 'B': return ov_obj_new_small_int(((const uint8_t *)items)[index]);
        case 'b': return ov_obj_new_small_int(((const int8_t *)items)[index]);
        case 'h': return ov_obj_new_small_int(((const int16_t *)items)[index]);
        case 'H': return ov_obj_new_small_int(((const uint16_t *)items)[index]);
        case 'i':
        case 'l': return ov_obj_new_int(((const int32_t *)items)[index]);
        case 'I':
        case 'L': return ov_obj_new_int_from_uint(((const uint32_t *)items)[index]);
        case 'q': {
            int64_t v;
            // Eight-byte items are copied out instead of being read through a typed pointer, so
            // their address does not have to be a multiple of 8.
            memcpy(&v, (const uint8_t *)items + index * 8, 8);
            return ov_obj_new_int_from_ll(v);
        }
        case 'Q': {
            uint64_t v;
            memcpy(&v, (const uint8_t *)items + index * 8, 8);
            return ov_obj_new_int_from_ull(v);
        }
        case 'f': return ov_obj_new_float(((const float *)items)[index]);
        case 'd': {
            double v;
            memcpy(&v, (const uint8_t *)items + index * 8, 8);
            return ov_obj_new_float((ov_float_t)v);
        }
        default: ov_raise_ValueError("bad typecode");
    }
}

// Converts and range-checks the value before writing, and raises with the slot unchanged if it
// does not fit. array_append relies on this to try a value in a scratch buffer. As with reading,
// the index is not checked here.
void ov_binary_set_val_array(char code, void *items, size_t index, ov_obj_t value) {
    switch (code) {
        case 'f': {
            float f = ov_obj_get_float(value);
            memcpy((uint8_t *)items + index * 4, &f, 4);
            return;
        }
        case 'd': {
            double d = ov_obj_get_float(value);
            memcpy((uint8_t *)items + index * 8, &d, 8);
            return;
        }
        default: break;
    }
    if (!is_array_code(code)) {
        ov_raise_ValueError("bad typecode");
    }
    size_t sz = item_size((uint8_t)code);
    // Lower-case integer codes are signed and upper-case ones unsigned. BYTEARRAY_TYPECODE has to
    // lie outside 'a' to 'z' for byte array items to be treated as 0 to 255.
    bool is_signed = code >= 'a' && code <= 'z';
    set_int((uint8_t *)items + index * sz, sz, is_signed, value);
}

// --- construction ----------------------------------------------------------------------------

ov_obj_t array_new(char code, size_t n) {
    // Every array and byte array with a store of its own is made here, so this check keeps codes
    // without item conversion out of them.
    if (code == 'x' || code == 'e' || !is_array_code(code)) {
        ov_raise_ValueError("bad typecode");
    }
    size_t sz = item_size((uint8_t)code);
    void *store = new_store(mul_checked(n, sz));
    // The code alone picks the type, so the result is a plain array or byte array even when the
    // operands that led here were views or derived instances.
    const ov_obj_type_t *type = code == BYTEARRAY_TYPECODE ? &ov_type_bytearray : &ov_type_array;
    return ov_obj_from_ptr(new_array_obj(type, (uint8_t)code, n, store));
}

ov_obj_t ov_obj_new_bytearray(size_t n, const void *items) {
    ov_obj_t o = array_new(BYTEARRAY_TYPECODE, n);
    copy_bytes(((ov_obj_array_t *)o)->items, items, n);
    return o;
}

ov_obj_t ov_obj_new_bytearray_of_zeros(size_t n) { return array_new(BYTEARRAY_TYPECODE, n); }

ov_obj_t ov_obj_new_bytearray_by_ref(size_t n, void *items) {
    // A null pointer is meant for an empty array, so n must then be 0. With free at 0 the borrowed
    // memory is never taken to have spare room, and the first append goes through growth; if the
    // memory lies outside the heap, its contents are then copied and the link to the caller's
    // memory ends.
    if (items == nullptr) {
        items = &empty_store;
    }
    return ov_obj_from_ptr(new_array_obj(&ov_type_bytearray, BYTEARRAY_TYPECODE, n, items));
}

ov_obj_t ov_obj_new_memoryview(char code, size_t n_items, void *items) {
    if (items == nullptr) {
        items = &empty_store;
    }
    // The view starts at items with offset 0 and is read-only unless the code passed in carries
    // the writable flag or the caller sets it afterwards, as memoryview_make_new does.
    return ov_obj_from_ptr(new_array_obj(&ov_type_memoryview, (uint8_t)code, n_items, items));
}

// --- operations --------------------------------------------------------------------------------

ov_obj_t array_append(ov_obj_t self_in, ov_obj_t arg) {
    ov_obj_array_t *o = self_of(self_in);
    if (is_view(o)) {
        ov_raise_TypeError("memoryview can't be resized");
    }
    uint8_t code = code_of(o);
    // Check the value first: a refused value leaves the array as it was.
    uint8_t probe[8];
    ov_binary_set_val_array((char)code, probe, 0, arg);
    // Growing comes after the value has been accepted and before the address of the new slot is
    // computed, because growth may replace the store.
    if (o->free == 0) {
        grow_for_append(o, 1);
    }
    size_t sz = item_size(code);
    memcpy((uint8_t *)o->items + o->len * sz, probe, sz);
    o->len++;
    o->free--;
    return ov_const_none;
}

ov_obj_t array_extend(ov_obj_t self_in, ov_obj_t arg) {
    ov_obj_array_t *o = self_of(self_in);
    if (is_view(o)) {
        ov_raise_TypeError("memoryview can't be resized");
    }
    ov_buffer_info_t info;
    // Text is kept out of the raw copy although it grants a buffer, and goes to the item loop,
    // where each item has to pass conversion. Other buffers are appended as bytes, whatever their
    // own code is.
    if (!ov_obj_is_str(arg) && ov_get_buffer(arg, &info, OV_BUF_WANT_READ)) {
        size_t sz = item_size(code_of(o));
        size_t count = info.len / sz;
        if (o->free < count) {
            // A buffer of this very store (self, or a view of it) stays
            // valid: the old block is never freed, and growth in place keeps
            // the bytes where they were.
            grow_for_append(o, count);
        }
        // The test is needed because set_free caps the recorded room: after growth for a very
        // large count, free can be lower than count although the store is big enough, and a plain
        // subtraction would wrap.
        o->free = o->free > count ? o->free - count : 0;
        copy_bytes((uint8_t *)o->items + o->len * sz, info.buf, count * sz);
        o->len += count;
        gc_keep_alive(info.buf);
        return ov_const_none;
    }
    ov_obj_iter_buf_t iter_buf;
    ov_obj_t iterable = ov_getiter(arg, &iter_buf);
    ov_obj_t item;
    // Items are added one at a time, so if one is refused or the iterator raises, those before it
    // stay in the array.
    while ((item = ov_iternext(iterable)) != OV_ITER_DONE) {
        array_append(self_in, item);
    }
    return ov_const_none;
}

// Returns 0 when the buffer is granted and 1 when it is refused, which happens when writing is
// asked of a read-only view. The length is given in bytes, not items. The pointer is borrowed: if
// the array later moves to a new store, the holder goes on seeing the old one.
int array_get_buffer(ov_obj_t self_in, ov_buffer_info_t *bufinfo, ov_uint_t flags) {
    ov_obj_array_t *o = (ov_obj_array_t *)self_in;
    size_t sz = item_size(code_of(o));
    bufinfo->buf = o->items;
    bufinfo->len = o->len * sz;
    bufinfo->typecode = code_of(o);
    if (is_view(o)) {
        if ((flags & OV_BUF_WANT_WRITE) && !(o->typecode & OV_OBJ_ARRAY_TYPECODE_FLAG_RW)) {
            return 1;
        }
        bufinfo->buf = (uint8_t *)o->items + o->free * sz;
    }
    return 0;
}

// --- type records ------------------------------------------------------------------------------

OV_DEFINE_CONST_OBJ_TYPE(ov_type_array, OV_QSTR_array, 0, make_new, array_make_new, print, array_print, unary_op,
                         array_unary_op, binary_op, array_binary_op, subscr, array_subscr, iter, array_getiter, buffer,
                         array_get_buffer, locals_dict, (ov_obj_dict_t *)&ov_obj_array_locals_dict);

OV_DEFINE_CONST_OBJ_TYPE(ov_type_bytearray, OV_QSTR_bytearray, OV_TYPEBIT_EQ_ANY_TYPE | OV_TYPEBIT_TEMP_SLICE_OK,
                         make_new, bytearray_make_new, print, array_print, unary_op, array_unary_op, binary_op,
                         array_binary_op, subscr, array_subscr, iter, array_getiter, buffer, array_get_buffer,
                         locals_dict, (ov_obj_dict_t *)&ov_obj_bytearray_locals_dict);

// Shares its operators, subscription, iteration and buffer entry with the other two types, and
// those functions test is_view where the meaning of free matters. There is no print entry:
// array_print reads from the start of the store and would ignore a view's offset.
OV_DEFINE_CONST_OBJ_TYPE(ov_type_memoryview, OV_QSTR_memoryview, OV_TYPEBIT_EQ_ANY_TYPE | OV_TYPEBIT_TEMP_SLICE_OK,
                         make_new, memoryview_make_new, unary_op, array_unary_op, binary_op, array_binary_op, subscr,
                         array_subscr, iter, array_getiter, buffer, array_get_buffer, locals_dict,
                         (ov_obj_dict_t *)&memoryview_locals_dict);

static const ov_rom_map_elem_t array_module_globals_table[] = {
    {OV_ROM_QSTR(OV_QSTR___name__), OV_ROM_QSTR(OV_QSTR_array)},
    {OV_ROM_QSTR(OV_QSTR_array), OV_ROM_PTR(&ov_type_array)},
};
OV_DEFINE_CONST_DICT(ov_module_array_globals, array_module_globals_table);

// In C++ a const object at namespace scope has internal linkage by default; this declaration gives
// the module record external linkage so that it can be referred to from elsewhere.
extern const ov_obj_module_t ov_module_array;
const ov_obj_module_t ov_module_array = {{&ov_type_module}, (ov_obj_dict_t *)&ov_module_array_globals};
OV_REGISTER_EXTENSIBLE_MODULE(OV_QSTR_array, ov_module_array);
