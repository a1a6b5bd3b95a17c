// list: storage rules, methods, operators, subscription and the sort.
//
// Invariant: see py/objlist.h.  Beyond it: no raw pointer into the item
// array is used after anything that can run Python code (an item's __eq__
// or __lt__, a key function) or reallocate the array; such loops read
// items and len anew, and the sort works on a detached array.
#include "py/objlist.h"

#include "py/argcheck.h"
#include "py/gc.h"
#include "py/map.h"
#include "py/misc.h"
#include "py/nlr.h"
#include "py/objfun.h"
#include "py/objmalloc.h"
#include "py/objslice.h"
#include "py/objtuple.h"
#include "py/print.h"
#include "py/qstr.h"
#include "py/runtime.h"

// A plain cast with no type check: the caller must already know that o is a list, as the slot
// functions do for self and as the operators establish with ov_obj_is_list for the other operand.
static inline ov_obj_list_t *as_list(ov_obj_t o) { return (ov_obj_list_t *)o; }

// Sets the capacity and leaves len alone, so alloc must not be below the length the list is to
// keep. The array may move, which makes earlier copies of l->items stale. Slots gained are zeroed,
// so that no leftover heap contents sit beyond len.
static void list_resize(ov_obj_list_t *l, size_t alloc) {
    l->items = (ov_obj_t *)m_realloc(l->items, alloc * sizeof(ov_obj_t));
    if (alloc > l->alloc) {
        memset(l->items + l->alloc, 0, (alloc - l->alloc) * sizeof(ov_obj_t));
    }
    l->alloc = alloc;
}

// Grows the array (doubling) so that one more item fits.
static void list_make_room_for_one(ov_obj_list_t *l) {
    if (l->len >= l->alloc) {
        list_resize(l, 2 * l->alloc);
    }
}

// After removals: halve while more than half of a larger-than-minimum array is unused.
static void list_maybe_shrink(ov_obj_list_t *l) {
    // Since 2 * len < alloc, half the array still holds the items: alloc 9 with len 4 becomes 4.
    // Arrays of 4 or fewer slots are left alone, so halving cannot reach 0, from which doubling
    // could not grow again.
    if (l->alloc > 4 && 2 * l->len < l->alloc) {
        list_resize(l, l->alloc / 2);
    }
}

// --- native operations ------------------------------------------------------------

ov_obj_t ov_obj_new_list(size_t n, const ov_obj_t *items) {
    // Copies n items, or with a null items leaves n zeroed slots that the caller must fill before
    // the list is used. At least 4 slots are allocated, so an empty list has an array too and can
    // grow by doubling.
    ov_obj_list_t *o = ov_obj_malloc(ov_obj_list_t, &ov_type_list);
    size_t alloc = n < 4 ? 4 : n;
    // Checked before the allocation, because alloc * sizeof(ov_obj_t) would otherwise wrap and
    // yield an array far too small for n items.
    if (alloc > SIZE_MAX / sizeof(ov_obj_t)) {
        m_malloc_fail(SIZE_MAX);
    }
    o->items = m_new0(ov_obj_t, alloc);
    o->alloc = alloc;
    o->len = n;
    if (items != nullptr && n > 0) {
        memcpy(o->items, items, n * sizeof(ov_obj_t));
    }
    return ov_obj_from_ptr(o);
}

ov_obj_t ov_obj_list_append(ov_obj_t self, ov_obj_t arg) {
    ov_obj_list_t *l = as_list(self);
    list_make_room_for_one(l);
    l->items[l->len++] = arg;
    return ov_const_none;
}

// A list source is copied in one block; anything else is drawn through its iterator and appended
// item by item, so an exception midway leaves the items taken so far in the list.
ov_obj_t ov_obj_list_extend(ov_obj_t self, ov_obj_t iterable) {
    ov_obj_list_t *l = as_list(self);
    if (ov_obj_is_list(iterable)) {
        ov_obj_list_t *src = as_list(iterable);
        // The count is fixed before anything changes. When the list extends itself, the copy reads
        // [0, m) and writes [m, 2m), which do not overlap, and len is raised only afterwards.
        size_t m = src->len;
        if (l->alloc < l->len + m) {
            // Four slots are added beyond the need, to spare the next few appends a reallocation:
            // len 3 plus 5 items gives room for 12.
            list_resize(l, l->len + m + 4);
        }
        // Read src->items only now: extending a list by itself has just moved it.
        memcpy(l->items + l->len, src->items, m * sizeof(ov_obj_t));
        l->len += m;
        return ov_const_none;
    }
    ov_obj_iter_buf_t iter_buf;
    ov_obj_t iter = ov_getiter(iterable, &iter_buf);
    ov_obj_t item;
    while ((item = ov_iternext(iter)) != OV_ITER_DONE) {
        ov_obj_list_append(self, item);
    }
    return ov_const_none;
}

// Hands out the list's own array, not a copy. The pointer goes stale as soon as an operation
// reallocates the array, so fetch it again after changing the list.
void ov_obj_list_get(ov_obj_t self, size_t *len, ov_obj_t **items) {
    *len = as_list(self)->len;
    *items = as_list(self)->items;
}

// Growing writes no items: the caller must fill the slots from the old length up. Shrinking clears
// the dropped slots so that they hold no old references, and keeps the capacity.
void ov_obj_list_set_len(ov_obj_t self, size_t len) {
    ov_obj_list_t *l = as_list(self);
    if (len > l->alloc) {
        list_resize(l, len);
    } else if (len < l->len) {
        memset(l->items + len, 0, (l->len - len) * sizeof(ov_obj_t));
    }
    l->len = len;
}

void ov_obj_list_store(ov_obj_t self, ov_obj_t index, ov_obj_t value) {
    ov_obj_list_t *l = as_list(self);
    // The index is resolved before l->items is read for the store, so the array used is the one
    // current at that moment.
    size_t i = ov_get_index(&ov_type_list, l->len, index, false);
    l->items[i] = value;
}

// The index must already be resolved and below len, since nothing is checked here; list_pop,
// list_subscr and ov_obj_list_remove see to that first.
ov_obj_t ov_obj_list_pop(ov_obj_t self, size_t index) {
    ov_obj_list_t *l = as_list(self);
    ov_obj_t item = l->items[index];
    // With len lowered first, len - index is the number of items behind the removed one. For len 5
    // and index 1, len becomes 4, the 3 items at 2..4 move to 1..3, and slot 4 is cleared.
    l->len -= 1;
    memmove(l->items + index, l->items + index + 1, (l->len - index) * sizeof(ov_obj_t));
    l->items[l->len] = OV_NO_OBJECT;
    list_maybe_shrink(l);
    return item;
}

ov_obj_t ov_obj_list_remove(ov_obj_t self, ov_obj_t value) {
    ov_obj_list_t *l = as_list(self);
    // The same layout that list.index receives, with no start or stop. The search is given the
    // addresses of items and len, not their values, so that it can follow changes made by an
    // item's __eq__.
    ov_obj_t args[2] = {self, value};
    size_t i = ov_seq_index_obj_live(&l->items, &l->len, 2, args);
    if (i >= l->len) {
        // The matching item's __eq__ shrank the list under it.
        ov_raise_ValueError("object not in sequence");
    }
    ov_obj_list_pop(self, i);
    return ov_const_none;
}

// Clamps out-of-range positions instead of raising. In a list of 3, index -1 means 2, -5 becomes
// -2 and then 0, and 9 becomes 3, which appends. The index must lie in [0, len] before the move,
// or its count would wrap.
ov_obj_t ov_obj_list_insert(ov_obj_t self, ov_obj_t index, ov_obj_t value) {
    ov_obj_list_t *l = as_list(self);
    int64_t i = ov_obj_get_int(index);
    if (i < 0) {
        i += (int64_t)l->len;
        if (i < 0) {
            i = 0;
        }
    }
    if (i > (int64_t)l->len) {
        i = (int64_t)l->len;
    }
    // Room comes first because the move below writes slot len, one past the last item. Growing may
    // move the array, so l->items is read afterwards.
    list_make_room_for_one(l);
    memmove(l->items + i + 1, l->items + i, (l->len - (size_t)i) * sizeof(ov_obj_t));
    l->items[i] = value;
    l->len += 1;
    return ov_const_none;
}

ov_obj_t ov_obj_list_clear(ov_obj_t self) {
    ov_obj_list_t *l = as_list(self);
    l->len = 0;
    l->items = (ov_obj_t *)m_realloc(l->items, 4 * sizeof(ov_obj_t));
    l->alloc = 4;
    // The reallocation keeps the old contents of the first slots, so they are zeroed to let go of
    // the former items.
    memset(l->items, 0, 4 * sizeof(ov_obj_t));
    return ov_const_none;
}

// --- the sort --------------------------------------------------------------------------

// The in-place quicksort (no memory beyond the stack; not stable, the key
// called on every comparison): what list.sort falls back to when the heap
// has no room for the merge sort's buffers.
// Whether a comes before b: LESS on the keys, compared for identity with less_result.
static inline bool sort_before(ov_obj_t a_key, ov_obj_t b_key, ov_obj_t less_result) {
    // For a reverse sort less_result is False, so the test reads "a is not less than b" and holds
    // for equal keys as well. The scans in ov_quicksort therefore cannot count on the pivot's
    // equals to stop them.
    return ov_binary_op(OV_BINARY_OP_LESS, a_key, b_key) == less_result;
}

// Nothing is cached: the key function runs again for each comparison of an item, so it should give
// the same answer each time for the order to mean anything.
static inline ov_obj_t sort_key(ov_obj_t key_fn, ov_obj_t item) {
    return key_fn == OV_NO_OBJECT ? item : ov_call_function_1(key_fn, item);
}

// Sorts head..tail with tail included, taking the last item as pivot. For 3, 1, 2 the pivot is 2:
// the scans stop at 3 and 1 and swap them, giving 1, 3, 2; then they meet at index 1, where 3
// changes places with the pivot, giving 1, 2, 3.
void ov_quicksort(ov_obj_t *head, ov_obj_t *tail, ov_obj_t key_fn, ov_obj_t less_result) {
    // Indices, not pointers: the scans may step one place outside the range.
    ptrdiff_t lo = 0, hi = tail - head;
    while (lo < hi) {
        // Repeated for each partition, since the recursion and the Python code run by keys and
        // comparisons both use C stack.
        ov_cstack_check();
        ov_obj_t pivot_key = sort_key(key_fn, head[hi]);
        // Both scans step before they test and never pass each other, so
        // they end (whatever the comparisons answer) and stay inside [lo, hi].
        ptrdiff_t h = lo - 1, t = hi;
        for (;;) {
            do {
                ++h;
            } while (h < t && sort_before(sort_key(key_fn, head[h]), pivot_key, less_result));
            do {
                --t;
            } while (h < t && sort_before(pivot_key, sort_key(key_fn, head[t]), less_result));
            if (h >= t) {
                break;
            }
            ov_obj_t x = head[h];
            head[h] = head[t];
            head[t] = x;
        }
        // The upward scan stopped at h, so what lies left of it belongs before the pivot or was
        // swapped there. Exchanging head[h] with head[hi] puts the pivot in its final place, and
        // neither side includes it again.
        ov_obj_t x = head[h];
        head[h] = head[hi];
        head[hi] = x;
        // Recurse into the smaller side, loop on the larger: depth stays logarithmic.
        if (h - lo < hi - h) {
            ov_quicksort(head + lo, head + h - 1, key_fn, less_result);
            lo = h + 1;
        } else {
            ov_quicksort(head + h + 1, head + hi, key_fn, less_result);
            hi = h - 1;
        }
    }
}

// A stable merge sort: each key is computed once, runs of up to 16 items are
// sorted by insertion, then merged pairwise from one buffer into the other.
// A comparison or key that raises leaves every item in the buffer the last
// complete step wrote (sort_state_t::current), never a half-moved one: an
// insertion compares before it moves, and a merge pass only writes the
// other buffer.
struct sort_state_t {
    ov_obj_t *items; // the values, in the order of the step last finished
    ov_obj_t *keys;  // their keys, in the same order (== items without a key function)
    ov_obj_t *spare_items;
    ov_obj_t *spare_keys;
    size_t len;
};

constexpr size_t SORT_RUN = 16;

static inline bool key_less(ov_obj_t a, ov_obj_t b) {
    // Two small ints, the commonest keys: their tagged words order as their values.
    if ((a & b & 1) != 0) {
        return (ov_int_t)a < (ov_int_t)b;
    }
    return ov_obj_is_true(ov_binary_op(OV_BINARY_OP_LESS, a, b));
}

// Insertion sort of [lo, hi): the place is found first, then the items move.
static void sort_insertion(sort_state_t *st, size_t lo, size_t hi) {
    bool keyed = st->keys != st->items;
    for (size_t i = lo + 1; i < hi; ++i) {
        ov_obj_t k = st->keys[i];
        size_t j = i;
        while (j > lo && key_less(k, st->keys[j - 1])) {
            --j;
        }
        if (j == i) {
            continue;
        }
        ov_obj_t item = st->items[i];
        memmove(&st->items[j + 1], &st->items[j], (i - j) * sizeof(ov_obj_t));
        st->items[j] = item;
        if (keyed) {
            memmove(&st->keys[j + 1], &st->keys[j], (i - j) * sizeof(ov_obj_t));
            st->keys[j] = k;
        }
    }
}

// One pass: runs of `width` merged pairwise into the spare buffers, which
// then become the current ones.  An item is taken from the right run only
// when it is strictly less, so equal keys keep their order.
static void sort_merge_pass(sort_state_t *st, size_t width) {
    bool keyed = st->keys != st->items;
    const ov_obj_t *si = st->items, *sk = st->keys;
    ov_obj_t *di = st->spare_items, *dk = keyed ? st->spare_keys : st->spare_items;
    size_t n = st->len;
    for (size_t lo = 0; lo < n; lo += 2 * width) {
        size_t mid = lo + width < n ? lo + width : n;
        size_t hi = lo + 2 * width < n ? lo + 2 * width : n;
        size_t a = lo, b = mid, o = lo;
        while (a < mid && b < hi) {
            if (key_less(sk[b], sk[a])) {
                di[o] = si[b];
                dk[o++] = sk[b++];
            } else {
                di[o] = si[a];
                dk[o++] = sk[a++];
            }
        }
        for (; a < mid; ++a, ++o) {
            di[o] = si[a];
            dk[o] = sk[a];
        }
        for (; b < hi; ++b, ++o) {
            di[o] = si[b];
            dk[o] = sk[b];
        }
    }
    ov_obj_t *t = st->items;
    st->items = st->spare_items;
    st->spare_items = t;
    if (keyed) {
        t = st->keys;
        st->keys = st->spare_keys;
        st->spare_keys = t;
    } else {
        st->keys = st->items;
    }
}

static void reverse_items(ov_obj_t *a, size_t n) {
    for (size_t i = 0, j = n - 1; i < j; ++i, --j) {
        ov_obj_t t = a[i];
        a[i] = a[j];
        a[j] = t;
    }
}

// The list's own array, detached while the sort runs and put back however
// the sort ends: a key function or __lt__ that changes the list meanwhile
// only changes a spare array, never the one being sorted.
struct list_sort_detach_t {
    nlr_jump_callback_node_t callback;
    ov_obj_list_t *list;
    ov_obj_t *items;
    size_t len;
    size_t alloc;
    ov_obj_t *spare;
    bool modified;
    bool reversed; // the items are in reversed order for the sort (reverse=True)
    sort_state_t sort;
};

static void list_sort_reattach(void *ctx) {
    auto *d = (list_sort_detach_t *)ctx;
    ov_obj_list_t *l = d->list;
    d->modified = l->items != d->spare || l->len != 0;
    // However the sort ended, the list gets all its items back, in the order
    // of the last finished step.
    if (d->sort.items != d->items) {
        memcpy(d->items, d->sort.items, d->len * sizeof(ov_obj_t));
    }
    if (d->reversed) {
        reverse_items(d->items, d->len);
    }
    l->items = d->items;
    l->len = d->len;
    l->alloc = d->alloc;
}

ov_obj_t ov_obj_list_sort(size_t n_args, const ov_obj_t *args, ov_map_t *kwargs) {
    enum { ARG_key, ARG_reverse };
    static const ov_arg_t allowed[] = {
        {OV_QSTR_key, OV_ARG_KW_ONLY | OV_ARG_OBJ, {.u_rom_obj = 0x0E}},
        {OV_QSTR_reverse, OV_ARG_KW_ONLY | OV_ARG_BOOL, {.u_bool = false}},
    };
    ov_arg_val_t vals[2];
    ov_arg_parse_all(n_args - 1, args + 1, kwargs, 2, allowed, vals);
    ov_obj_list_t *l = as_list(args[0]);
    if (l->len < 2) {
        return ov_const_none;
    }
    ov_obj_t key_fn = vals[ARG_key].u_obj == ov_const_none ? OV_NO_OBJECT : vals[ARG_key].u_obj;
    bool reverse = vals[ARG_reverse].u_bool;

    list_sort_detach_t d;
    d.list = l;
    d.items = l->items;
    d.len = l->len;
    d.alloc = l->alloc;
    d.spare = m_new0(ov_obj_t, 4);
    d.modified = false;
    d.reversed = false;
    d.sort.items = d.sort.keys = d.items;
    d.sort.spare_items = d.sort.spare_keys = nullptr;
    d.sort.len = d.len;
    l->items = d.spare;
    l->len = 0;
    l->alloc = 4;
    nlr_push_jump_callback(&d.callback, list_sort_reattach);
    size_t n = d.len;
    bool keyed = key_fn != OV_NO_OBJECT;
    // Buffers first: without room for them, the in-place sort.
    ov_obj_t *keys = keyed ? (ov_obj_t *)m_malloc_maybe(n * sizeof(ov_obj_t)) : nullptr;
    ov_obj_t *spare_items = n > SORT_RUN ? (ov_obj_t *)m_malloc_maybe(n * sizeof(ov_obj_t)) : nullptr;
    ov_obj_t *spare_keys = keyed && n > SORT_RUN ? (ov_obj_t *)m_malloc_maybe(n * sizeof(ov_obj_t)) : nullptr;
    bool room =
        (!keyed || keys != nullptr) && (n <= SORT_RUN || (spare_items != nullptr && (!keyed || spare_keys != nullptr)));
    if (!room) {
        ov_quicksort(d.items, d.items + n - 1, key_fn, reverse ? ov_const_false : ov_const_true);
    } else {
        // Reversed, sorted stably, reversed back: equal items keep their
        // order under reverse=True as well.
        if (reverse) {
            reverse_items(d.items, n);
            d.reversed = true;
        }
        if (keyed) {
            for (size_t i = 0; i < n; ++i) {
                keys[i] = ov_call_function_1(key_fn, d.items[i]);
            }
            d.sort.keys = keys;
        }
        for (size_t lo = 0; lo < n; lo += SORT_RUN) {
            sort_insertion(&d.sort, lo, lo + SORT_RUN < n ? lo + SORT_RUN : n);
        }
        d.sort.spare_items = spare_items;
        d.sort.spare_keys = spare_keys;
        for (size_t width = SORT_RUN; width < n; width *= 2) {
            sort_merge_pass(&d.sort, width);
        }
    }
    nlr_pop_jump_callback(true); // puts the items back, the reversed ones reversed again
    gc_keep_alive(d.items);
    gc_keep_alive(keys);
    gc_keep_alive(spare_items);
    gc_keep_alive(spare_keys);
    if (d.modified) {
        ov_raise_ValueError("list modified during sort");
    }
    return ov_const_none;
}

// --- slot functions ---------------------------------------------------------------------

static void list_print(const ov_print_t *print, ov_obj_t self, ov_print_kind_t kind) {
    ov_obj_list_t *l = as_list(self);
    const char *sep = ", ";
    // The mask ignores the top flag bit of kind. Only in JSON mode is print treated as the
    // extended struct that carries separators; in other modes items are printed as repr, even when
    // the list itself is printed as str.
    if ((kind & 0x7F) == PRINT_JSON) {
        const char *item_sep = ((const ov_print_ext_t *)print)->item_separator;
        if (item_sep != nullptr) {
            sep = item_sep;
        }
        kind = PRINT_JSON;
    } else {
        kind = PRINT_REPR;
    }
    ov_print_str(print, "[");
    // An item's print may change the list: read len and items every step.
    for (size_t i = 0; i < l->len; ++i) {
        if (i > 0) {
            ov_print_str(print, sep);
        }
        ov_obj_print_helper(print, l->items[i], kind);
    }
    ov_print_str(print, "]");
}

static ov_obj_t list_make_new(const ov_obj_type_t *type, size_t n_args, size_t n_kw, const ov_obj_t *args) {
    ov_arg_check_num(n_args, n_kw, 0, 1, false);
    ov_obj_t list = ov_obj_new_list(0, nullptr);
    // The argument goes through extend, so a list is copied as a block and another iterable is
    // drained item by item.
    if (n_args == 1) {
        ov_obj_list_extend(list, args[0]);
    }
    return list;
}

static ov_obj_t list_unary_op(ov_unary_op_t op, ov_obj_t self) {
    ov_obj_list_t *l = as_list(self);
    switch (op) {
        case OV_UNARY_OP_BOOL: return ov_obj_new_bool(l->len != 0);
        case OV_UNARY_OP_LEN: return ov_obj_new_small_int((ov_int_t)l->len);
        case OV_UNARY_OP_HASH: ov_raise_unhashable(self);
        default: return OV_NO_OBJECT;
    }
}

// A count that is not an integer gives OV_NO_OBJECT, meaning unsupported; a negative one counts as
// 0 and gives an empty list, and must be clamped before the cast to size_t.
static ov_obj_t list_multiply(ov_obj_list_t *l, ov_obj_t count) {
    ov_int_t n;
    if (!ov_obj_get_int_maybe(count, &n)) {
        return OV_NO_OBJECT;
    }
    if (n < 0) {
        n = 0;
    }
    size_t len = ov_seq_multiply_len(sizeof(ov_obj_t), l->len, (size_t)n);
    ov_obj_t res = ov_obj_new_list(len, nullptr);
    ov_seq_multiply(l->items, sizeof(ov_obj_t), l->len, (size_t)n, as_list(res)->items);
    return res;
}

static ov_obj_t list_binary_op(ov_binary_op_t op, ov_obj_t lhs, ov_obj_t rhs) {
    ov_obj_list_t *l = as_list(lhs);
    switch (op) {
        case OV_BINARY_OP_ADD: {
            if (!ov_obj_is_list(rhs)) {
                return OV_NO_OBJECT;
            }
            ov_obj_list_t *r = as_list(rhs);
            ov_obj_t res = ov_obj_new_list(l->len + r->len, nullptr);
            memcpy(as_list(res)->items, l->items, l->len * sizeof(ov_obj_t));
            memcpy(as_list(res)->items + l->len, r->items, r->len * sizeof(ov_obj_t));
            return res;
        }
        case OV_BINARY_OP_INPLACE_ADD: ov_obj_list_extend(lhs, rhs); return lhs;
        case OV_BINARY_OP_MULTIPLY:
        case OV_BINARY_OP_REVERSE_MULTIPLY: return list_multiply(l, rhs);
        case OV_BINARY_OP_EQUAL:
            if (!ov_obj_is_list(rhs)) {
                return ov_const_false;
            }
            [[fallthrough]];
        case OV_BINARY_OP_LESS:
        case OV_BINARY_OP_LESS_EQUAL:
        case OV_BINARY_OP_MORE:
        case OV_BINARY_OP_MORE_EQUAL: {
            if (!ov_obj_is_list(rhs)) {
                return OV_NO_OBJECT;
            }
            ov_obj_list_t *r = as_list(rhs);
            return ov_obj_new_bool(ov_seq_cmp_objs_live(op, &l->items, &l->len, &r->items, &r->len));
        }
        default: return OV_NO_OBJECT;
    }
}

// self[start:stop] = the items of value (a tuple or list), step 1.
static void list_assign_slice(ov_obj_list_t *l, ov_obj_t self, const ov_bound_slice_t *b, ov_obj_t value) {
    size_t src_len;
    ov_obj_t *src;
    ov_obj_get_array(value, &src_len, &src);
    size_t start = (size_t)b->start, stop = (size_t)b->stop;
    size_t old_len = stop - start;
    if (src_len <= old_len) {
        size_t shrink = old_len - src_len;
        memmove(l->items + start, src, src_len * sizeof(ov_obj_t));
        memmove(l->items + start + src_len, l->items + stop, (l->len - stop) * sizeof(ov_obj_t));
        memset(l->items + l->len - shrink, 0, shrink * sizeof(ov_obj_t));
        l->len -= shrink;
        return;
    }
    size_t grow = src_len - old_len;
    if (l->len + grow > l->alloc) {
        list_resize(l, l->len + grow);
        if (value == self) {
            src = l->items; // the source was this very array, which has just moved
        }
    }
    memmove(l->items + stop + grow, l->items + stop, (l->len - stop) * sizeof(ov_obj_t));
    // With value == self the region [0, len) read here is untouched by the
    // tail move (it lands at stop + grow = len + start or beyond).
    memmove(l->items + start, src, src_len * sizeof(ov_obj_t));
    l->len += grow;
}

// A store or deletion through a slice with a step other than 1: a store
// needs exactly as many items as the slice selects (any iterable, taken
// whole first); a deletion closes the gaps in one pass.
static void list_stepped_store(ov_obj_list_t *l, ov_obj_t index, ov_obj_t value) {
    if (value != OV_NO_OBJECT && !ov_obj_is_type(value, &ov_type_list) && !ov_obj_is_type(value, &ov_type_tuple)) {
        // Taken whole before the slice is bound: the iteration may change this list.
        ov_obj_t copy = ov_obj_new_list(0, nullptr);
        ov_obj_list_extend(copy, value);
        value = copy;
    }
    ov_bound_slice_t bound;
    ov_seq_get_fast_slice_indexes(l->len, index, &bound);
    const ov_bound_slice_t *b = &bound;
    size_t n = ov_seq_slice_count(b);
    if (value == OV_NO_OBJECT) {
        if (n == 0) {
            return;
        }
        int64_t step = b->step > 0 ? b->step : -(int64_t)b->step;
        int64_t first = b->step > 0 ? b->start : b->start + (int64_t)(n - 1) * b->step;
        size_t w = (size_t)first;
        for (size_t r = w, k = 0; r < l->len; ++r) {
            if (k < n && (int64_t)r == first + (int64_t)k * step) {
                ++k;
                continue;
            }
            l->items[w++] = l->items[r];
        }
        memset(l->items + w, 0, (l->len - w) * sizeof(ov_obj_t));
        l->len = w;
        return;
    }
    size_t src_n;
    ov_obj_t *src;
    ov_obj_get_array(value, &src_n, &src);
    if (src_n != n) {
        ov_raise_ValueError_varg("attempt to assign sequence of size %d to extended slice of size %d", (int)src_n,
                                 (int)n);
    }
    if (value == ov_obj_from_ptr(l)) {
        value = ov_obj_new_list(src_n, src); // a[::-1] = a reads the old order
        ov_obj_get_array(value, &src_n, &src);
    }
    int64_t pos = b->start;
    for (size_t i = 0; i < n; ++i, pos += b->step) {
        l->items[pos] = src[i];
    }
}

static ov_obj_t list_subscr(ov_obj_t self, ov_obj_t index, ov_obj_t value) {
    ov_obj_list_t *l = as_list(self);
    if (ov_obj_is_slice(index)) {
        ov_bound_slice_t b;
        bool step1 = ov_seq_get_fast_slice_indexes(l->len, index, &b);
        if (value == OV_MARKER_OBJECT) {
            if (!step1) {
                return ov_seq_extract_slice(l->items, &b);
            }
            return ov_obj_new_list((size_t)(b.stop - b.start), l->items + b.start);
        }
        if (!step1) {
            list_stepped_store(l, index, value);
            return ov_const_none;
        }
        list_assign_slice(l, self, &b, value == OV_NO_OBJECT ? ov_const_empty_tuple : value);
        return ov_const_none;
    }
    if (value == OV_MARKER_OBJECT) {
        return l->items[ov_get_index(&ov_type_list, l->len, index, false)];
    }
    if (value == OV_NO_OBJECT) {
        ov_obj_list_pop(self, ov_get_index(&ov_type_list, l->len, index, false));
    } else {
        ov_obj_list_store(self, index, value);
    }
    return ov_const_none;
}

// --- iteration --------------------------------------------------------------------------

// Lives in the caller's iterator buffer.  The list may change during the
// walk: every step reads len and items anew.
struct ov_obj_list_it_t {
    ov_obj_base_t base;
    ov_obj_t list;
    size_t cur;
};
// list_getiter builds this struct inside an ov_obj_iter_buf_t, so a larger one would write past
// the caller's buffer.
static_assert(sizeof(ov_obj_list_it_t) <= sizeof(ov_obj_iter_buf_t));

static ov_obj_t list_it_iternext(ov_obj_t self) {
    auto *it = (ov_obj_list_it_t *)self;
    ov_obj_list_t *l = as_list(it->list);
    // Compared with the current length, so items appended during the walk are visited and a
    // shortened list ends it early.
    if (it->cur < l->len) {
        return l->items[it->cur++];
    }
    return OV_ITER_DONE;
}

OV_DEFINE_CONST_OBJ_TYPE(ov_type_list_iterator, OV_QSTR_iterator, OV_TYPEBIT_SELF_ITERATOR, iternext, list_it_iternext);

// An iterator placed in the caller's buffer lives no longer than that buffer. Pass null to get one
// on the heap, as enumerate, filter, map and zip do for the iterators they keep.
static ov_obj_t list_getiter(ov_obj_t self, ov_obj_iter_buf_t *iter_buf) {
    auto *it = iter_buf != nullptr ? (ov_obj_list_it_t *)iter_buf : (ov_obj_list_it_t *)m_new_obj(ov_obj_iter_buf_t);
    it->base.type = &ov_type_list_iterator;
    it->list = self;
    it->cur = 0;
    return ov_obj_from_ptr(it);
}

// --- methods -------------------------------------------------------------------------------

static ov_obj_t list_copy(ov_obj_t self) {
    ov_obj_list_t *l = as_list(self);
    return ov_obj_new_list(l->len, l->items);
}

static ov_obj_t list_count(ov_obj_t self, ov_obj_t value) {
    ov_obj_list_t *l = as_list(self);
    return ov_seq_count_obj_live(&l->items, &l->len, value);
}

static ov_obj_t list_index(size_t n_args, const ov_obj_t *args) {
    ov_obj_list_t *l = as_list(args[0]);
    return ov_obj_new_small_int((ov_int_t)ov_seq_index_obj_live(&l->items, &l->len, n_args, args));
}

static ov_obj_t list_pop(size_t n_args, const ov_obj_t *args) {
    ov_obj_list_t *l = as_list(args[0]);
    // Tested first so that an empty list gives its own message rather than an index error for the
    // default -1.
    if (l->len == 0) {
        ov_raise_IndexError_varg("pop from empty %q", (qstr)OV_QSTR_list);
    }
    size_t i = ov_get_index(&ov_type_list, l->len, n_args > 1 ? args[1] : ov_obj_new_small_int(-1), false);
    return ov_obj_list_pop(args[0], i);
}

static ov_obj_t list_reverse(ov_obj_t self) {
    ov_obj_list_t *l = as_list(self);
    // j is one past the partner of i, so the test needs no subtraction and holds for length 0.
    // With 5 items it swaps 0 with 4 and 1 with 3, then stops at i = 2, j = 3, leaving the middle
    // alone.
    for (size_t i = 0, j = l->len; i + 1 < j; ++i, --j) {
        ov_obj_t x = l->items[i];
        l->items[i] = l->items[j - 1];
        l->items[j - 1] = x;
    }
    return ov_const_none;
}

static OV_DEFINE_CONST_FUN_OBJ_2(list_append_obj, ov_obj_list_append);
static OV_DEFINE_CONST_FUN_OBJ_1(list_clear_obj, ov_obj_list_clear);
static OV_DEFINE_CONST_FUN_OBJ_1(list_copy_obj, list_copy);
static OV_DEFINE_CONST_FUN_OBJ_2(list_count_obj, list_count);
static OV_DEFINE_CONST_FUN_OBJ_2(list_extend_obj, ov_obj_list_extend);
// The bounds count the list itself: index takes a value and optionally a start and a stop.
static OV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(list_index_obj, 2, 4, list_index);
static OV_DEFINE_CONST_FUN_OBJ_3(list_insert_obj, ov_obj_list_insert);
static OV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(list_pop_obj, 1, 2, list_pop);
static OV_DEFINE_CONST_FUN_OBJ_2(list_remove_obj, ov_obj_list_remove);
static OV_DEFINE_CONST_FUN_OBJ_1(list_reverse_obj, list_reverse);
static OV_DEFINE_CONST_FUN_OBJ_KW(list_sort_obj, 1, ov_obj_list_sort);

static const ov_rom_map_elem_t list_locals_table[] = {
    {OV_ROM_QSTR(OV_QSTR_append), OV_ROM_PTR(&list_append_obj)},
    {OV_ROM_QSTR(OV_QSTR_pop), OV_ROM_PTR(&list_pop_obj)},
    {OV_ROM_QSTR(OV_QSTR_extend), OV_ROM_PTR(&list_extend_obj)},
    {OV_ROM_QSTR(OV_QSTR_insert), OV_ROM_PTR(&list_insert_obj)},
    {OV_ROM_QSTR(OV_QSTR_index), OV_ROM_PTR(&list_index_obj)},
    {OV_ROM_QSTR(OV_QSTR_remove), OV_ROM_PTR(&list_remove_obj)},
    {OV_ROM_QSTR(OV_QSTR_count), OV_ROM_PTR(&list_count_obj)},
    {OV_ROM_QSTR(OV_QSTR_sort), OV_ROM_PTR(&list_sort_obj)},
    {OV_ROM_QSTR(OV_QSTR_reverse), OV_ROM_PTR(&list_reverse_obj)},
    {OV_ROM_QSTR(OV_QSTR_copy), OV_ROM_PTR(&list_copy_obj)},
    {OV_ROM_QSTR(OV_QSTR_clear), OV_ROM_PTR(&list_clear_obj)},
};
static OV_DEFINE_CONST_DICT(list_locals_dict, list_locals_table);

OV_DEFINE_CONST_OBJ_TYPE(ov_type_list, OV_QSTR_list, OV_TYPEBIT_JSON_PRINTABLE, make_new, list_make_new, print,
                         list_print, unary_op, list_unary_op, binary_op, list_binary_op, subscr, list_subscr, iter,
                         list_getiter, locals_dict, (ov_obj_dict_t *)&list_locals_dict);
