// The methods of str, bytes, bytearray and array: one read-only table, of
// which each type sees a contiguous window (array 0-1, bytearray 0-42,
// bytes 2-42, str 5-47), and the method bodies.  Entries 31-42 and 44-47
// go beyond the core set: the byte types share the first group with str.
//
// Invariant: a method reads self through its bytes only (str, bytes, or a
// read buffer), counts positions in characters for str and in bytes for the
// others, and builds results of self's type; str results stay valid UTF-8
// because text is only ever cut at character boundaries.
#include "py/argcheck.h"
#include "py/gc.h"
#include "py/map.h"
#include "py/objarray.h"
#include "py/objfun.h"
#include "py/objlist.h"
#include "py/objstr.h"
#include "py/objstr_impl.h"
#include "py/objtype.h"
#include "py/objtuple.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "py/unicode.h"

// --- helpers ---------------------------------------------------------------------------

namespace {

// self as bytes, with its type.
struct str_self_t {
    // The type is kept beside the bytes because it settles two later questions: how positions are
    // counted, and what type new_part gives a result. The data pointer is borrowed from the
    // object, so the struct is good only while that object lives and its buffer stays in place.
    const ov_obj_type_t *type;
    const uint8_t *data;
    size_t len;
    // One past the last byte. For an empty value it equals data, so the p < top loops below do not
    // run at all.
    const uint8_t *top() const { return data + len; }
    bool text() const { return str_type_is_text(type); }
};

// str_type_of gives &ov_type_str for both forms of str, which text() relies on since it compares
// type pointers. A self without a read buffer raises in str_data_any, before any result is
// started.
str_self_t self_of(ov_obj_t self) {
    str_self_t s;
    s.type = str_type_of(self);
    s.data = str_data_any(self, &s.len);
    return s;
}

// Shared by both refusals in arg_data. Being noreturn, it lets the code after each call assume
// that the argument had the right type.
[[noreturn]] void raise_implicit(ov_obj_t arg, const ov_obj_type_t *want) {
    ov_raise_TypeError_varg("can't convert '%q' object to %q implicitly", (qstr)ov_obj_get_type(arg)->name,
                            (qstr)want->name);
}

// An argument that must match self: a str for str, a bytes-like object
// (not a str) for the byte types.
const uint8_t *arg_data(const str_self_t &s, ov_obj_t arg, size_t *len) {
    // For text the str test comes first, which is what allows the unchecked data access after it.
    if (s.text()) {
        if (!ov_obj_is_str(arg)) {
            raise_implicit(arg, s.type);
        }
        return ov_obj_str_get_data_no_check(arg, len);
    }
    ov_buffer_info_t info;
    // A str is turned away before a buffer is asked for, so text cannot mix with bytes:
    // b"abc".find("a") raises TypeError, while a bytearray argument is accepted.
    if (ov_obj_is_str(arg) || !ov_get_buffer(arg, &info, OV_BUF_WANT_READ)) {
        raise_implicit(arg, s.type);
    }
    *len = info.len;
    // This points into the argument's own storage; no copy is made. The caller must finish reading
    // before that buffer can move or be freed.
    return (const uint8_t *)info.buf;
}

// Bounds from optional (start, end) arguments at args[first], args[first + 1].
void get_bounds(const str_self_t &s, size_t n_args, const ov_obj_t *args, size_t first, const uint8_t **start,
                const uint8_t **end) {
    *start = s.data;
    *end = s.top();
    // The count is tested before args[first] is read, as the array may end there. None leaves the
    // default bound. With is_slice true a bound out of range is clamped, so an end of 10 on "abc"
    // becomes the top. The two bounds are resolved separately, so (2, 1) leaves start after end,
    // and callers must test for that before subtracting.
    if (n_args > first && args[first] != ov_const_none) {
        *start = str_index_to_ptr(s.type, s.data, s.len, args[first], true);
    }
    // With first = 2, as the callers pass it, start is args[2] and end is args[3], which fits the
    // limit of four arguments in their function objects.
    if (n_args > first + 1 && args[first + 1] != ov_const_none) {
        *end = str_index_to_ptr(s.type, s.data, s.len, args[first + 1], true);
    }
}

// An end at or before the beginning gives an empty part; without the test the difference would
// wrap to a huge size_t.
ov_obj_t new_part(const str_self_t &s, const uint8_t *from, const uint8_t *to) {
    return ov_obj_new_str_of_type(s.type, from, to > from ? (size_t)(to - from) : 0);
}

// Built through new_part so that the empty value has self's type: a str for str, a bytes for
// bytes.
ov_obj_t empty_of(const str_self_t &s) { return new_part(s, s.data, s.data); }

// str and bytes are immutable, so an unchanged result is self itself; a
// byte array must still give a new object.
ov_obj_t self_unchanged(ov_obj_t self, const str_self_t &s) {
    return ov_obj_is_str_or_bytes(self) ? self : new_part(s, s.data, s.top());
}

// Search works on byte pointers, and this turns the hit into the caller's unit. In "éa" the "a"
// lies at byte 2, since "é" takes two bytes, but the str position returned is 1.
ov_obj_t position_of(const str_self_t &s, const uint8_t *p) {
    return ov_obj_new_small_int((ov_int_t)(s.text() ? utf8_ptr_to_index(s.data, p) : (size_t)(p - s.data)));
}

// Needs end >= start, because the span is computed unsigned. The match returned is the last one
// lying wholly inside start..end.
const uint8_t *find_backward(const uint8_t *start, const uint8_t *end, const uint8_t *needle, size_t n) {
    if ((size_t)(end - start) < n) {
        return nullptr;
    }
    // The comparison comes before the step back, so start itself is tried and p does not move
    // below it. An empty needle matches at once at end, which makes "abc".rfind("") return 3.
    for (const uint8_t *p = end - n;; --p) {
        if (memcmp(p, needle, n) == 0) {
            return p;
        }
        if (p == start) {
            return nullptr;
        }
    }
}

// The one character (text) or byte at p.
inline size_t unit_len(const str_self_t &s, const uint8_t *p) { return s.text() ? (size_t)(utf8_next_char(p) - p) : 1; }

} // namespace

// --- find, rfind, index, rindex, count ----------------------------------------------------

static ov_obj_t str_finder(size_t n_args, const ov_obj_t *args, bool backward, bool is_index) {
    // The arguments are self, needle, then the optional start and end. The needle's type is
    // checked before the bounds are looked at, so a wrong needle raises even when the range is
    // empty.
    str_self_t s = self_of(args[0]);
    size_t nlen;
    const uint8_t *needle = arg_data(s, args[1], &nlen);
    const uint8_t *start, *end;
    get_bounds(s, n_args, args, 2, &start, &end);
    const uint8_t *p = nullptr;
    // Bounds in reverse order count as a miss, even for an empty needle. Both searches take the
    // span as unsigned, so it must not be negative here.
    if (end >= start) {
        p = backward ? find_backward(start, end, needle, nlen)
                     : str_find_bytes(start, (size_t)(end - start), needle, nlen);
    }
    if (p == nullptr) {
        if (is_index) {
            ov_raise_ValueError("substring not found");
        }
        return ov_obj_new_small_int(-1);
    }
    // The position is measured from the beginning of self, not from the start bound:
    // "abcabc".find("a", 1) gives 3.
    return position_of(s, p);
}

// The four wrappers differ in two flags: the search direction, and whether a miss raises
// ValueError or gives -1.
static ov_obj_t str_find(size_t n_args, const ov_obj_t *args) { return str_finder(n_args, args, false, false); }
static ov_obj_t str_rfind(size_t n_args, const ov_obj_t *args) { return str_finder(n_args, args, true, false); }
static ov_obj_t str_index(size_t n_args, const ov_obj_t *args) { return str_finder(n_args, args, false, true); }
static ov_obj_t str_rindex(size_t n_args, const ov_obj_t *args) { return str_finder(n_args, args, true, true); }

static ov_obj_t str_count(size_t n_args, const ov_obj_t *args) {
    str_self_t s = self_of(args[0]);
    size_t nlen;
    const uint8_t *needle = arg_data(s, args[1], &nlen);
    const uint8_t *start, *end;
    get_bounds(s, n_args, args, 2, &start, &end);
    // Tested before the subtraction below, which would wrap on reversed bounds.
    if (end < start) {
        return ov_obj_new_small_int(0);
    }
    size_t span = (size_t)(end - start);
    // An empty needle needs its own answer, since the loop below advances by nlen and would stand
    // still. "héy" has three characters in four bytes, so the count is 4 for the str and 5 for the
    // same content as bytes.
    if (nlen == 0) {
        // Between every two characters and at both ends.
        return ov_obj_new_small_int((ov_int_t)((s.text() ? utf8_charlen(start, span) : span) + 1));
    }
    size_t n = 0;
    // Each hit is stepped over as a whole, so matches do not overlap: "aaaa".count("aa") is 2. A
    // hit ends at or before end, so end - p stays non-negative.
    for (const uint8_t *p = start; (p = str_find_bytes(p, (size_t)(end - p), needle, nlen)) != nullptr; p += nlen) {
        ++n;
    }
    return ov_obj_new_small_int((ov_int_t)n);
}

// --- join -----------------------------------------------------------------------------------

static ov_obj_t str_join(ov_obj_t self, ov_obj_t arg) {
    str_self_t s = self_of(self);
    const bool sep_text = s.text();
    size_t n;
    ov_obj_t *items;
    // The items are walked twice, once to measure and once to copy. A tuple or list can be read in
    // place, but any other iterable is first gathered into a list, as an iterator could be used up
    // by the first walk.
    if (ov_obj_is_type(arg, &ov_type_tuple)) {
        ov_obj_tuple_get(arg, &n, &items);
    } else {
        if (!ov_obj_is_list(arg)) {
            ov_obj_t list = ov_obj_new_list(0, nullptr);
            ov_obj_list_extend(list, arg);
            arg = list;
        }
        ov_obj_list_get(arg, &n, &items);
    }
    // Size first (every item checked), then fill one buffer.
    size_t total = 0;
    // This pass must accept or refuse each item before anything is allocated, and must count the
    // same bytes that the copying pass writes.
    for (size_t i = 0; i < n; ++i) {
        ov_obj_t item = items[i];
        const ov_obj_type_t *t = str_type_of(item);
        // A str separator takes str items; a byte separator takes bytes and bytearray in any
        // mixture. An array is refused although it grants a read buffer.
        bool ok = sep_text ? t == &ov_type_str
                           : (t == &ov_type_bytes || (&ov_type_bytearray != nullptr && t == &ov_type_bytearray));
        if (!ok) {
            ov_raise_TypeError("join expects a list of str/bytes objects consistent with self object");
        }
        size_t l;
        str_data_any(item, &l);
        // The separator is counted before every item but the first. Three one-byte items with a
        // two-byte separator add up to 1 + 3 + 3 = 7. No items gives a total of 0 and an empty
        // result.
        total += l + (i > 0 ? s.len : 0);
        // The limit is tested on each item rather than once at the end, so an oversized join stops
        // as soon as the running sum reaches it.
        if (total >= (size_t)INT32_MAX) {
            m_malloc_fail(total);
        }
    }
    vstr_t vstr;
    vstr_init_len(&vstr, total);
    char *out = vstr.buf;
    // The copies have no bounds test of their own; they depend on total from the first pass. The
    // separator goes in under the same i > 0 condition that was used for counting.
    for (size_t i = 0; i < n; ++i) {
        if (i > 0) {
            memcpy(out, s.data, s.len);
            out += s.len;
        }
        size_t l;
        const uint8_t *d = str_data_any(items[i], &l);
        memcpy(out, d, l);
        out += l;
    }
    // arg may be the temporary list made above, which nothing else refers to, while items points
    // into its storage. It has to stay reachable across the allocation and until the last copy is
    // done.
    gc_keep_alive(ov_obj_to_ptr(arg));
    return ov_obj_new_str_type_from_vstr(s.type, &vstr);
}

// --- split, rsplit, splitlines -----------------------------------------------------------------

ov_obj_t ov_obj_str_split(size_t n_args, const ov_obj_t *args) {
    str_self_t s = self_of(args[0]);
    // -1 stands for no limit. The countdown runs just for positive values, so a negative argument
    // stays negative and does not reach the 0 that stops splitting.
    ov_int_t splits = -1;
    ov_obj_t sep = n_args > 1 ? args[1] : ov_const_none;
    if (n_args > 2) {
        splits = ov_obj_get_int(args[2]);
    }
    ov_obj_t res = ov_obj_new_list(0, nullptr);
    const uint8_t *p = s.data;
    const uint8_t *top = s.top();
    if (sep == ov_const_none) {
        // Runs of ASCII white space separate; no empty parts at either end.
        while (p < top && unichar_isspace(*p)) {
            ++p;
        }
        // Each round begins on a non-space byte, because the spaces before it were skipped, so
        // each part appended here has at least one byte.
        while (p < top && splits != 0) {
            const uint8_t *start = p;
            while (p < top && !unichar_isspace(*p)) {
                ++p;
            }
            ov_obj_list_append(res, new_part(s, start, p));
            if (p >= top) {
                break;
            }
            while (p < top && unichar_isspace(*p)) {
                ++p;
            }
            if (splits > 0) {
                --splits;
            }
        }
        // Bytes are left here when the limit ran out, and they go in as one part with their inner
        // and trailing spaces: "a b c " split with (None, 1) gives "a" and "b c ".
        if (p < top) {
            ov_obj_list_append(res, new_part(s, p, top));
        }
        return res;
    }
    size_t slen;
    const uint8_t *sd = arg_data(s, sep, &slen);
    // An empty separator would match at p and advance by nothing, so the loop below would not end.
    if (slen == 0) {
        ov_raise_ValueError("empty separator");
    }
    // Every hit closes a part and the remainder closes the last, so k cuts give k + 1 parts.
    // Unlike the white space branch this keeps empty ones: "a,,b" gives "a", "" and "b", and an
    // empty self gives one empty part.
    for (;;) {
        const uint8_t *hit = splits != 0 ? str_find_bytes(p, (size_t)(top - p), sd, slen) : nullptr;
        if (hit == nullptr) {
            ov_obj_list_append(res, new_part(s, p, top));
            break;
        }
        ov_obj_list_append(res, new_part(s, p, hit));
        p = hit + slen;
        if (splits > 0) {
            --splits;
        }
    }
    return res;
}

static ov_obj_t str_rsplit(size_t n_args, const ov_obj_t *args) {
    // Without a limit, or with a negative one, the work goes to the forward split. The argument
    // count is tested first because args[2] need not exist.
    if (n_args < 3 || ov_obj_get_int(args[2]) < 0) {
        return ov_obj_str_split(n_args, args);
    }
    if (args[1] == ov_const_none) {
        ov_raise_NotImplementedError("rsplit(None,n)");
    }
    str_self_t s = self_of(args[0]);
    ov_int_t splits = ov_obj_get_int(args[2]);
    size_t slen;
    const uint8_t *sd = arg_data(s, args[1], &slen);
    if (slen == 0) {
        ov_raise_ValueError("empty separator");
    }
    ov_obj_t res = ov_obj_new_list(0, nullptr);
    const uint8_t *end = s.top();
    // Each hit hands over the part to its right and then becomes the new end. For "a,b,c" with a
    // limit of 1 the hit is at byte 3, "c" is stored, and "a,b" is left for the append after the
    // loop.
    for (; splits > 0; --splits) {
        const uint8_t *hit = find_backward(s.data, end, sd, slen);
        if (hit == nullptr) {
            break;
        }
        ov_obj_list_append(res, new_part(s, hit + slen, end));
        end = hit;
    }
    // The leftover is appended even when no separator was found or it is empty, so the list has at
    // least one item.
    ov_obj_list_append(res, new_part(s, s.data, end));
    // Collected right to left: reverse in place.
    size_t n;
    ov_obj_t *items;
    ov_obj_list_get(res, &n, &items);
    // n is at least 1 because of that last append, so n - 1 cannot wrap. Swapping inside the
    // list's own storage needs no second list.
    for (size_t i = 0, j = n - 1; i < j; ++i, --j) {
        ov_obj_t t = items[i];
        items[i] = items[j];
        items[j] = t;
    }
    return res;
}

static ov_obj_t str_splitlines(size_t n_args, const ov_obj_t *args, ov_map_t *kw_args) {
    enum { ARG_keepends };
    static const ov_arg_t allowed[] = {
        {OV_QSTR_keepends, OV_ARG_BOOL, {.u_bool = false}},
    };
    ov_arg_val_t vals[OV_ARRAY_SIZE(allowed)];
    // Self is left out of what the parser gets, so the first argument after it lines up with entry
    // 0 of allowed.
    ov_arg_parse_all(n_args - 1, args + 1, kw_args, OV_ARRAY_SIZE(allowed), allowed, vals);
    bool keepends = vals[ARG_keepends].u_bool;

    str_self_t s = self_of(args[0]);
    ov_obj_t res = ov_obj_new_list(0, nullptr);
    const uint8_t *top = s.top();
    // A part is started only while bytes remain, so a final line end adds no empty part: "a\n"
    // gives one line, while "a\n\nb" gives "a", "" and "b". An empty self gives an empty list.
    for (const uint8_t *p = s.data; p < top;) {
        const uint8_t *start = p;
        while (p < top && *p != '\n' && *p != '\r') {
            ++p;
        }
        if (p >= top) {
            ov_obj_list_append(res, new_part(s, start, top));
            break;
        }
        // "\r\n" is one line end, so "a\r\nb" has two lines, not three. The bound is tested before
        // p[1], since a "\r" may be the last byte.
        size_t eol = (*p == '\r' && p + 1 < top && p[1] == '\n') ? 2 : 1;
        ov_obj_list_append(res, new_part(s, start, keepends ? p + eol : p));
        p += eol;
    }
    return res;
}

// --- startswith, endswith ----------------------------------------------------------------------

static ov_obj_t str_starts_ends(size_t n_args, const ov_obj_t *args, bool at_end) {
    str_self_t s = self_of(args[0]);
    const uint8_t *start, *end;
    get_bounds(s, n_args, args, 2, &start, &end);
    size_t n = 1;
    // A single affix is treated as an array of one that sits in args itself; a tuple replaces both
    // the pointer and the count. The loop then serves both forms, and an empty tuple gives False.
    ov_obj_t *affixes = (ov_obj_t *)&args[1];
    if (ov_obj_is_type(args[1], &ov_type_tuple)) {
        ov_obj_tuple_get(args[1], &n, &affixes);
    }
    for (size_t i = 0; i < n; ++i) {
        size_t alen;
        const uint8_t *a = arg_data(s, affixes[i], &alen);
        // The order matters: reversed bounds and affixes that are too long must be ruled out
        // before end - alen is formed or compared. An empty affix matches whenever the bounds are
        // in order. Affixes are type-checked as they are reached, so an early match returns before
        // later ones are looked at.
        if (end >= start && (size_t)(end - start) >= alen && memcmp(at_end ? end - alen : start, a, alen) == 0) {
            return ov_const_true;
        }
    }
    return ov_const_false;
}

static ov_obj_t str_startswith(size_t n_args, const ov_obj_t *args) { return str_starts_ends(n_args, args, false); }
static ov_obj_t str_endswith(size_t n_args, const ov_obj_t *args) { return str_starts_ends(n_args, args, true); }

// --- strip -------------------------------------------------------------------------------------

enum strip_kind_t { STRIP_LEFT = 1, STRIP_RIGHT = 2, STRIP_BOTH = 3 };

// kind is a set of bits: STRIP_BOTH is 1 | 2, so both side tests below succeed for it and a
// single-sided strip takes one.
static ov_obj_t str_uni_strip(int kind, size_t n_args, const ov_obj_t *args) {
    str_self_t s = self_of(args[0]);
    static const uint8_t default_chars[] = " \t\n\r\v\f";
    const uint8_t *chars = default_chars;
    // The minus one leaves out the terminating NUL of the literal; with it counted, zero bytes
    // would be stripped as well.
    size_t nchars = sizeof(default_chars) - 1;
    if (n_args > 1 && args[1] != ov_const_none) {
        chars = arg_data(s, args[1], &nchars);
    }
    // Membership is per character on text: a character's whole UTF-8
    // sequence must occur in chars.  (A lead byte never occurs inside
    // another character, so a byte match of the sequence is a character
    // match.)  Bytes compare one byte at a time.
    auto member = [&](const uint8_t *p, size_t n) { return str_find_bytes(chars, nchars, p, n) != nullptr; };
    const uint8_t *first = s.data;
    const uint8_t *last = s.top();
    // Removes whole units from the front while they are in chars. With an empty chars argument no
    // unit is a member, so nothing is removed.
    if (kind & STRIP_LEFT) {
        while (first < last) {
            size_t n = unit_len(s, first);
            if (!member(first, n)) {
                break;
            }
            first += n;
        }
    }
    if (kind & STRIP_RIGHT) {
        // The right side stops at first, not at the start of the data. When everything is stripped
        // from the left, first equals last and this loop does not run, which leaves an empty
        // result.
        while (last > first) {
            // For text the step goes back over a full character, so that the span prev..last
            // compared with chars is one complete UTF-8 sequence and the cut stays on a boundary.
            const uint8_t *prev = s.text() ? utf8_prev_char(last) : last - 1;
            if (!member(prev, (size_t)(last - prev))) {
                break;
            }
            last = prev;
        }
    }
    if (first == s.data && last == s.top()) {
        return self_unchanged(args[0], s);
    }
    return new_part(s, first, last);
}

static ov_obj_t str_strip(size_t n_args, const ov_obj_t *args) { return str_uni_strip(STRIP_BOTH, n_args, args); }
static ov_obj_t str_lstrip(size_t n_args, const ov_obj_t *args) { return str_uni_strip(STRIP_LEFT, n_args, args); }
static ov_obj_t str_rstrip(size_t n_args, const ov_obj_t *args) { return str_uni_strip(STRIP_RIGHT, n_args, args); }

// --- format ------------------------------------------------------------------------------------

static ov_obj_t str_format_method(size_t n_args, const ov_obj_t *args, ov_map_t *kwargs) {
    // args is passed on whole, with self still at index 0.
    return ov_obj_str_format(n_args, args, kwargs);
}

// --- replace -----------------------------------------------------------------------------------

static ov_obj_t str_replace(size_t n_args, const ov_obj_t *args) {
    str_self_t s = self_of(args[0]);
    size_t olen, nlen;
    const uint8_t *old = arg_data(s, args[1], &olen);
    const uint8_t *neu = arg_data(s, args[2], &nlen);
    // A negative limit means replace all; 0 is answered at once, before any search.
    ov_int_t max = n_args > 3 ? ov_obj_get_int(args[3]) : -1;
    if (max == 0) {
        return self_unchanged(args[0], s);
    }
    const uint8_t *top = s.top();
    // The next place to replace at from p, or NULL.  An empty old matches
    // before every character (text) or byte, and at the end.
    auto next_hit = [&](const uint8_t *p) -> const uint8_t * {
        // The hit is p itself, so how far the scan moves on is decided by advance.
        if (olen == 0) {
            return p;
        }
        return str_find_bytes(p, (size_t)(top - p), old, olen);
    };
    auto advance = [&](const uint8_t *hit) -> const uint8_t * {
        if (olen != 0) {
            return hit + olen;
        }
        // After the match at the end there is no next place. Returning NULL ends the counting
        // loop, which would otherwise find the same empty match again.
        return hit < top ? hit + unit_len(s, hit) : nullptr; // past the end: done
    };

    // Pass one: how many, so that the result is sized once.
    size_t n = 0;
    // p <= top rather than p < top lets an empty old match at the end too. For "ab" the places are
    // 0, 1 and 2, so n becomes 3. A non-negative max stops the count early, and n then limits the
    // second pass as well.
    for (const uint8_t *p = s.data; p != nullptr && p <= top && (max < 0 || (ov_int_t)n < max);) {
        const uint8_t *hit = next_hit(p);
        if (hit == nullptr) {
            break;
        }
        ++n;
        p = advance(hit);
    }
    if (n == 0) {
        return self_unchanged(args[0], s);
    }
    // Signed 64-bit arithmetic, as a shorter replacement makes the product negative: "aXbX" with
    // "X" replaced by nothing is 4 + 2 * (0 - 1) = 2 bytes. Inserting "-" through an empty old
    // into "ab" is 2 + 3 * (1 - 0) = 5.
    int64_t total = (int64_t)s.len + (int64_t)n * ((int64_t)nlen - (int64_t)olen);
    if (total >= INT32_MAX) {
        m_malloc_fail((size_t)-1);
    }

    // Pass two: build.
    vstr_t vstr;
    vstr_init_len(&vstr, (size_t)total);
    char *out = vstr.buf;
    const uint8_t *p = s.data;
    // Takes the same steps as the counting pass over the same bytes, so each of the n searches
    // must hit and the result is not tested for NULL. A change to how one pass advances has to be
    // made in the other, or the buffer size will be wrong.
    for (size_t done = 0; done < n; ++done) {
        const uint8_t *hit = next_hit(p);
        // Copies what lies between the previous match and this one. For an empty old the hit is p
        // itself and nothing is copied here.
        memcpy(out, p, (size_t)(hit - p));
        out += hit - p;
        memcpy(out, neu, nlen);
        out += nlen;
        if (olen != 0) {
            p = hit + olen;
        } else if (hit < top) {
            size_t u = unit_len(s, hit);
            memcpy(out, hit, u); // the character the insertion went before
            out += u;
            p = hit + u;
        } else {
            // The insertion at the very end; with p at top the copy after the loop adds nothing.
            p = top;
        }
    }
    // The tail after the last replacement, including later matches that the limit left alone.
    memcpy(out, p, (size_t)(top - p));
    // s.data points into self, so self must stay reachable across the buffer allocation until this
    // last copy.
    gc_keep_alive(ov_obj_to_ptr(args[0]));
    return ov_obj_new_str_type_from_vstr(s.type, &vstr);
}

// --- partition, rpartition ----------------------------------------------------------------------

static ov_obj_t str_partitioner(ov_obj_t self, ov_obj_t sep, bool backward) {
    str_self_t s = self_of(self);
    size_t slen;
    const uint8_t *sd = arg_data(s, sep, &slen);
    // An empty separator would match at one end of self and split nothing off, so it is refused
    // before the search.
    if (slen == 0) {
        ov_raise_ValueError("empty separator");
    }
    ov_obj_t items[3];
    // The direction decides which separator counts when there are several: "a-b-c" is cut into
    // "a", "-", "b-c" forwards and "a-b", "-", "c" backwards.
    const uint8_t *hit = backward ? find_backward(s.data, s.top(), sd, slen) : str_find_bytes(s.data, s.len, sd, slen);
    if (hit == nullptr) {
        ov_obj_t e = empty_of(s);
        ov_obj_t whole = self_unchanged(self, s);
        // On a miss the whole value goes to the side where the search began: partition gives
        // ("abc", "", "") and rpartition gives ("", "", "abc").
        items[0] = backward ? e : whole;
        items[1] = e;
        items[2] = backward ? whole : e;
    } else {
        items[0] = new_part(s, s.data, hit);
        items[1] = new_part(s, hit, hit + slen);
        items[2] = new_part(s, hit + slen, s.top());
    }
    return ov_obj_new_tuple(3, items);
}

static ov_obj_t str_partition(ov_obj_t self, ov_obj_t sep) { return str_partitioner(self, sep, false); }
static ov_obj_t str_rpartition(ov_obj_t self, ov_obj_t sep) { return str_partitioner(self, sep, true); }

// --- center, lower, upper ------------------------------------------------------------------------

static ov_obj_t str_center_plain(ov_obj_t self, ov_obj_t width_in) {
    str_self_t s = self_of(self);
    ov_int_t width = ov_obj_get_int(width_in);
    // The sign is tested before the cast, as a negative width would turn into a huge size_t.
    if (width <= 0 || (size_t)width <= s.len) {
        return self_unchanged(self, s);
    }
    // The division rounds down, so an odd margin leaves the extra space on the right: two bytes in
    // a width of 5 get 1 space before and 2 after.
    size_t left = ((size_t)width - s.len) / 2;
    vstr_t vstr;
    vstr_init_len(&vstr, (size_t)width);
    // The whole buffer is filled with spaces and the text laid over it, so neither margin needs a
    // fill of its own.
    memset(vstr.buf, ' ', (size_t)width);
    memcpy(vstr.buf + left, s.data, s.len);
    return ov_obj_new_str_type_from_vstr(s.type, &vstr);
}

// Works byte by byte into a buffer of the same length, so conv must map one byte to one byte. The
// result is a new object even when no letter changed.
static ov_obj_t str_caseconv(ov_obj_t self, unichar (*conv)(unichar)) {
    str_self_t s = self_of(self);
    vstr_t vstr;
    vstr_init_len(&vstr, s.len);
    for (size_t i = 0; i < s.len; ++i) {
        vstr.buf[i] = (char)conv(s.data[i]); // ASCII letters only; other bytes unchanged
    }
    return ov_obj_new_str_type_from_vstr(s.type, &vstr);
}

static ov_obj_t str_lower(ov_obj_t self) { return str_caseconv(self, unichar_tolower); }
static ov_obj_t str_upper(ov_obj_t self) { return str_caseconv(self, unichar_toupper); }

// --- the class tests --------------------------------------------------------------------------------

static ov_obj_t str_every(ov_obj_t self, bool (*f)(unichar)) {
    str_self_t s = self_of(self);
    // Without this test the loop would find nothing to object to and an empty value would pass.
    if (s.len == 0) {
        return ov_const_false;
    }
    for (size_t i = 0; i < s.len; ++i) {
        if (!f(s.data[i])) {
            return ov_const_false;
        }
    }
    return ov_const_true;
}

// Non-empty, at least one letter, and every letter in the wanted case.
static ov_obj_t str_case_test(ov_obj_t self, bool (*in_case)(unichar)) {
    str_self_t s = self_of(self);
    bool letter = false;
    for (size_t i = 0; i < s.len; ++i) {
        // Non-letters are passed over without counting either way, so "A1" is upper case, while
        // "12" and an empty value fail for want of a letter.
        if (unichar_isalpha(s.data[i])) {
            if (!in_case(s.data[i])) {
                return ov_const_false;
            }
            letter = true;
        }
    }
    return ov_obj_new_bool(letter);
}

static ov_obj_t str_isspace(ov_obj_t self) { return str_every(self, unichar_isspace); }
static ov_obj_t str_isalpha(ov_obj_t self) { return str_every(self, unichar_isalpha); }
static ov_obj_t str_isdigit(ov_obj_t self) { return str_every(self, unichar_isdigit); }
static ov_obj_t str_isupper(ov_obj_t self) { return str_case_test(self, unichar_isupper); }
static ov_obj_t str_islower(ov_obj_t self) { return str_case_test(self, unichar_islower); }

// --- padding, case changes and class tests beyond the core set ----------------------------------------
// These follow the reference interpreter: widths count characters for str
// and bytes for the others, and the fill is one character or one byte.

// Characters of self (bytes for the byte types).
static size_t length_of(const str_self_t &s) { return s.text() ? utf8_charlen(s.data, s.len) : s.len; }

// The fill argument of ljust/rjust/center: its bytes, one character for str
// and one byte for the byte types.
static const uint8_t *fill_of(const str_self_t &s, ov_obj_t fill, qstr method, size_t *fill_len) {
    if (s.text()) {
        if (!ov_obj_is_str(fill)) {
            ov_raise_TypeError_varg("The fill character must be a unicode character, not %q",
                                    (qstr)ov_obj_get_type(fill)->name);
        }
        const uint8_t *d = ov_obj_str_get_data_no_check(fill, fill_len);
        // Characters are counted, not bytes, so "é" is accepted and reports a fill_len of 2.
        if (utf8_charlen(d, *fill_len) != 1) {
            ov_raise_TypeError("The fill character must be exactly one character long");
        }
        return d;
    }
    ov_buffer_info_t info;
    // info.len is read last because it is set only once the buffer has been granted.
    if (ov_obj_is_str(fill) || !ov_get_buffer(fill, &info, OV_BUF_WANT_READ) || info.len != 1) {
        ov_raise_TypeError_varg("%q() argument 2 must be a byte string of length 1, not %q", method,
                                (qstr)ov_obj_get_type(fill)->name);
    }
    *fill_len = 1;
    return (const uint8_t *)info.buf;
}

// self with `left` and `right` fills around it; MemoryError when it cannot be held.
static ov_obj_t padded(const str_self_t &s, size_t left, size_t right, const uint8_t *fill, size_t fill_len) {
    // fill_len is at least 1: fill_of accepts exactly one character or byte, and the default fill
    // is one space. Dividing the free space, rather than multiplying the fills, keeps the limit
    // test itself from overflowing.
    size_t room = (SIZE_MAX - s.len) / fill_len;
    // right is compared with what left leaves over, as the sum left + right could wrap. After this
    // the size computed below fits in a size_t.
    if (left > room || right > room - left) {
        ov_raise_msg(&ov_type_MemoryError, OV_ERROR_TEXT("memory allocation failed"));
    }
    vstr_t vstr;
    vstr_init_len(&vstr, s.len + (left + right) * fill_len);
    uint8_t *out = (uint8_t *)vstr.buf;
    for (size_t i = 0; i < left; ++i, out += fill_len) {
        memcpy(out, fill, fill_len);
    }
    memcpy(out, s.data, s.len);
    out += s.len;
    for (size_t i = 0; i < right; ++i, out += fill_len) {
        memcpy(out, fill, fill_len);
    }
    return ov_obj_new_str_type_from_vstr(s.type, &vstr);
}

// The names tell where the text goes, not the padding: PAD_LEFT_JUST puts all of the fill on the
// right.
enum pad_side_t { PAD_LEFT_JUST, PAD_RIGHT_JUST, PAD_CENTER };

static ov_obj_t str_pad(size_t n_args, const ov_obj_t *args, pad_side_t side, qstr method) {
    str_self_t s = self_of(args[0]);
    ov_int_t width = ov_obj_get_int(args[1]);
    size_t fill_len = 1;
    const uint8_t *fill = (const uint8_t *)" ";
    if (n_args > 2) {
        // The fill is checked before the width is compared, so an unsuitable one raises even when
        // self is already wide enough.
        fill = fill_of(s, args[2], method, &fill_len);
    }
    // The margin is worked out in characters for str. padded then turns it into bytes through
    // fill_len, so a two-byte fill takes two bytes for each column.
    size_t len = length_of(s);
    if (width <= 0 || (size_t)width <= len) {
        return self_unchanged(args[0], s);
    }
    size_t margin = (size_t)width - len;
    switch (side) {
        case PAD_LEFT_JUST: return padded(s, 0, margin, fill, fill_len);
        case PAD_RIGHT_JUST: return padded(s, margin, 0, fill, fill_len);
        default: {
            // The reference's placement: an odd margin of an odd width puts the extra fill on the left.
            size_t left = margin / 2 + (margin & (size_t)width & 1);
            // For length 2 and width 5 the margin is 3 and both are odd, so left is 1 + 1 = 2 and
            // right is 1. For length 1 and width 4 the margin is again 3 but the width is even, so
            // left is 1 and right is 2. Taking right as the remainder makes the two add up to the
            // margin.
            return padded(s, left, margin - left, fill, fill_len);
        }
    }
}

// The method's name is passed along just for the error text in fill_of.
static ov_obj_t str_ljust(size_t n_args, const ov_obj_t *args) {
    return str_pad(n_args, args, PAD_LEFT_JUST, OV_QSTR_ljust);
}
static ov_obj_t str_rjust(size_t n_args, const ov_obj_t *args) {
    return str_pad(n_args, args, PAD_RIGHT_JUST, OV_QSTR_rjust);
}

// center(width) keeps its byte-counted placement; with a fill it follows the reference.
static ov_obj_t str_center(size_t n_args, const ov_obj_t *args) {
    // The count includes self, so 2 means that no fill was given. The two paths can place text
    // differently: "ab" centred in 5 gets one space on the left here, but two when " " is passed
    // as the fill.
    if (n_args == 2) {
        return str_center_plain(args[0], args[1]);
    }
    return str_pad(n_args, args, PAD_CENTER, OV_QSTR_center);
}

// zfill: zeros on the left, after a leading sign.
static ov_obj_t str_zfill(ov_obj_t self, ov_obj_t width_in) {
    str_self_t s = self_of(self);
    ov_int_t width = ov_obj_get_int(width_in);
    size_t len = length_of(s);
    if (width <= 0 || (size_t)width <= len) {
        return self_unchanged(self, s);
    }
    size_t zeros = (size_t)width - len;
    // A "0" takes one byte in UTF-8, so the missing characters equal the bytes to add, even when
    // self has longer characters.
    if (zeros > SIZE_MAX - s.len) {
        ov_raise_msg(&ov_type_MemoryError, OV_ERROR_TEXT("memory allocation failed"));
    }
    // The length is tested first, since an empty value has no first byte to look at.
    size_t sign = s.len > 0 && (s.data[0] == '+' || s.data[0] == '-') ? 1 : 0;
    vstr_t vstr;
    vstr_init_len(&vstr, s.len + zeros);
    // The sign, the zeros and the remaining bytes are written in that order: "-5" with width 4 has
    // two zeros to add and becomes "-005". Without a sign the first copy has length 0.
    memcpy(vstr.buf, s.data, sign);
    memset(vstr.buf + sign, '0', zeros);
    memcpy(vstr.buf + sign + zeros, s.data + sign, s.len - sign);
    return ov_obj_new_str_type_from_vstr(s.type, &vstr);
}

// title and capitalize over ASCII letters: a letter that starts a word
// (title: after any non-letter; capitalize: only the first character)
// becomes upper case, every other letter lower case; the rest passes.
static ov_obj_t str_recase(ov_obj_t self, bool title) {
    str_self_t s = self_of(self);
    vstr_t vstr;
    vstr_init_len(&vstr, s.len);
    bool start = true;
    for (size_t i = 0; i < s.len; ++i) {
        uint8_t c = s.data[i];
        bool letter = unichar_isalpha(c);
        vstr.buf[i] = (char)(!letter ? c : start ? unichar_toupper(c) : unichar_tolower(c));
        // For capitalize this is false after the first byte whatever that byte was, so "1aB"
        // becomes "1ab". For title each non-letter opens a new word, so "it's" becomes "It'S".
        start = title && !letter;
    }
    return ov_obj_new_str_type_from_vstr(s.type, &vstr);
}

// Anything that is not upper case goes to unichar_toupper, which raises lower case letters and
// passes other bytes through.
static unichar swap_case(unichar c) { return unichar_isupper(c) ? unichar_tolower(c) : unichar_toupper(c); }

static ov_obj_t str_title(ov_obj_t self) { return str_recase(self, true); }
static ov_obj_t str_capitalize(ov_obj_t self) { return str_recase(self, false); }
static ov_obj_t str_swapcase(ov_obj_t self) { return str_caseconv(self, swap_case); }
static ov_obj_t str_casefold(ov_obj_t self) { return str_caseconv(self, unichar_tolower); }

// Title case: every cased run starts upper and goes on lower; at least one letter.
static ov_obj_t str_istitle(ov_obj_t self) {
    str_self_t s = self_of(self);
    bool in_word = false, letter = false;
    for (size_t i = 0; i < s.len; ++i) {
        uint8_t c = s.data[i];
        // An upper case letter may only open a run and a lower case letter may only continue one.
        // "Ab Cd" passes; "AB" fails on the "B", and "A1b" fails because the digit closed the run
        // before "b".
        if (unichar_isupper(c)) {
            if (in_word) {
                return ov_const_false;
            }
            in_word = letter = true;
        } else if (unichar_islower(c)) {
            if (!in_word) {
                return ov_const_false;
            }
            letter = true;
        } else {
            in_word = false;
        }
    }
    // A value without letters breaks no rule in the loop, so the flag is needed to make "12" and
    // an empty value fail.
    return ov_obj_new_bool(letter);
}

static bool is_alnum(unichar c) { return unichar_isalpha(c) || unichar_isdigit(c); }
static bool is_ascii(unichar c) { return c < 0x80; }
static ov_obj_t str_isalnum(ov_obj_t self) { return str_every(self, is_alnum); }
static ov_obj_t str_isdecimal(ov_obj_t self) { return str_every(self, unichar_isdigit); }

// Has its own loop instead of using str_every because an empty value counts as ASCII and gives
// True here.
static ov_obj_t str_isascii(ov_obj_t self) {
    str_self_t s = self_of(self);
    for (size_t i = 0; i < s.len; ++i) {
        if (!is_ascii(s.data[i])) {
            return ov_const_false;
        }
    }
    return ov_const_true;
}

// An identifier: a letter or underscore, then letters, digits and underscores
// (ASCII, as the lexer reads names).
static ov_obj_t str_isidentifier(ov_obj_t self) {
    str_self_t s = self_of(self);
    // The digit test is for the first byte alone; the loop below accepts digits, so it could not
    // refuse "1a". The length comes first because data[0] is read next.
    if (s.len == 0 || unichar_isdigit(s.data[0])) {
        return ov_const_false;
    }
    for (size_t i = 0; i < s.len; ++i) {
        if (!unichar_isident(s.data[i])) {
            return ov_const_false;
        }
    }
    return ov_const_true;
}

static ov_obj_t str_strip_affix(ov_obj_t self, ov_obj_t affix, bool prefix) {
    str_self_t s = self_of(self);
    size_t alen;
    const uint8_t *a = arg_data(s, affix, &alen);
    // Ruling out longer affixes here keeps both comparisons below, and the pointer s.top() - alen,
    // inside the data.
    if (alen == 0 || alen > s.len) {
        return self_unchanged(self, s);
    }
    // One occurrence is removed, not a run of them: "aab" without the prefix "a" is "ab".
    if (prefix && memcmp(s.data, a, alen) == 0) {
        return new_part(s, s.data + alen, s.top());
    }
    if (!prefix && memcmp(s.top() - alen, a, alen) == 0) {
        return new_part(s, s.data, s.top() - alen);
    }
    return self_unchanged(self, s);
}

static ov_obj_t str_removeprefix(ov_obj_t self, ov_obj_t affix) { return str_strip_affix(self, affix, true); }
static ov_obj_t str_removesuffix(ov_obj_t self, ov_obj_t affix) { return str_strip_affix(self, affix, false); }

// expandtabs(tabsize=8): each tab to the next column that is a multiple of
// tabsize (none when tabsize <= 0); columns restart after \n and \r.
static ov_obj_t str_expandtabs(size_t n_args, const ov_obj_t *pos_args, ov_map_t *kw_args) {
    static const ov_arg_t allowed[] = {{OV_QSTR_tabsize, OV_ARG_INT, {.u_int = 8}}};
    ov_arg_val_t vals[1];
    ov_arg_parse_all(n_args - 1, pos_args + 1, kw_args, 1, allowed, vals);
    str_self_t s = self_of(pos_args[0]);
    ov_int_t tab = vals[0].u_int;
    vstr_t vstr;
    // s.len is a starting capacity, not a length: the contents grow from empty, as tabs may make
    // the result longer than self.
    vstr_init(&vstr, s.len);
    size_t column = 0;
    for (size_t i = 0; i < s.len; ++i) {
        uint8_t c = s.data[i];
        if (c == '\t') {
            if (tab > 0) {
                // The distance to the next stop, from 1 to tab: with a tab size of 8, column 3
                // needs 5 spaces, and column 8 is already on a stop and needs a full 8.
                size_t n = (size_t)tab - column % (size_t)tab;
                // The subtraction form avoids adding two large sizes, which could wrap. It keeps
                // the length within half of the size_t range.
                if (n > SIZE_MAX / 2 - vstr.len) {
                    ov_raise_msg(&ov_type_OverflowError, OV_ERROR_TEXT("new string is too long"));
                }
                // Room must be made before the write, and vstr.buf read afterwards, because
                // growing the buffer may move it.
                vstr_ensure_extra(&vstr, n);
                memset(vstr.buf + vstr.len, ' ', n);
                vstr.len += n;
                column += n;
            }
            // The tab byte itself is not copied. With a tab size of 0 or less it simply disappears
            // and the column stays as it was.
            continue;
        }
        vstr_add_byte(&vstr, c);
        if (c == '\n' || c == '\r') {
            column = 0;
        } else if (!s.text() || !utf8_is_cont(c)) {
            // On text, continuation bytes do not count, so a character of several bytes takes one
            // column and the stops after it stay in line.
            ++column;
        }
    }
    return ov_obj_new_str_type_from_vstr(s.type, &vstr);
}

// --- hex, fromhex, decode, encode ---------------------------------------------------------------------

static ov_obj_t bytes_hex(size_t n_args, const ov_obj_t *args) {
    size_t len;
    const uint8_t *data = str_data_any(args[0], &len);
    char sep = 0;
    if (n_args > 1) {
        size_t sl;
        const uint8_t *sd = str_data_any(args[1], &sl);
        // sep stays 0, meaning no separator, when the argument is missing or empty; otherwise its
        // first byte is used.
        if (sl > 0) {
            sep = (char)sd[0];
        }
    }
    // Returning here keeps len - 1 in the size below from wrapping on empty input.
    if (len == 0) {
        return ov_obj_new_qstr(OV_QSTR_);
    }
    // Two digits for each byte and a separator between neighbours: three bytes need 6 characters,
    // or 8 with a separator. The loop writes exactly this many, as it puts the separator before
    // every byte but the first.
    size_t total = 2 * len + (sep != 0 ? len - 1 : 0);
    vstr_t vstr;
    vstr_init_len(&vstr, total);
    static const char hex[] = "0123456789abcdef";
    char *out = vstr.buf;
    for (size_t i = 0; i < len; ++i) {
        if (i > 0 && sep != 0) {
            *out++ = sep;
        }
        *out++ = hex[data[i] >> 4];
        *out++ = hex[data[i] & 0xF];
    }
    // A separator byte that is not ASCII would break the text.
    return ov_obj_new_str_from_vstr(&vstr);
}

static ov_obj_t bytes_fromhex(ov_obj_t type_in, ov_obj_t text) {
    const ov_obj_type_t *type = (const ov_obj_type_t *)ov_obj_to_ptr(type_in);
    size_t len;
    const uint8_t *data = str_data_any(text, &len);
    const uint8_t *top = data + len;
    vstr_t vstr;
    // Each output byte uses up two input bytes, so len / 2 is the most that can be produced; white
    // space makes it less.
    vstr_init(&vstr, len / 2);
    for (const uint8_t *p = data; p < top;) {
        if (unichar_isspace(*p)) {
            ++p;
            continue;
        }
        // The bound is tested before p[1] is read, so a single digit left at the end raises. White
        // space is skipped between pairs but not within one: "0f a0" is accepted and "0 f" raises
        // ValueError.
        if (p + 1 >= top || !unichar_isxdigit(p[0]) || !unichar_isxdigit(p[1])) {
            ov_raise_ValueError("non-hex digit");
        }
        // The first digit is the high half: "a0" gives 10 << 4 | 0 = 160.
        vstr_add_byte(&vstr, (uint8_t)(unichar_xdigit_value(p[0]) << 4 | unichar_xdigit_value(p[1])));
        p += 2;
    }
    return ov_obj_new_str_type_from_vstr(type == &ov_type_bytes ? &ov_type_bytes : type, &vstr);
}

// Up to two further arguments are accepted by the function object below, but they are not looked
// at here.
static ov_obj_t bytes_decode(size_t n_args, const ov_obj_t *args) { return ov_obj_str_decode_shared(args[0]); }

static ov_obj_t str_encode(size_t n_args, const ov_obj_t *args) {
    // The type is tested before the shared conversion is called, so that it is handed a str.
    // Arguments after self are not looked at.
    if (!ov_obj_is_str(args[0])) {
        ov_raise_str_bad_implicit_conversion(args[0]);
    }
    return ov_obj_str_encode_shared(args[0]);
}

// --- the table -----------------------------------------------------------------------------------------

static OV_DEFINE_CONST_FUN_OBJ_2(array_append_obj, array_append);
static OV_DEFINE_CONST_FUN_OBJ_2(array_extend_obj, array_extend);
// The limits in these definitions count self, so 1 to 2 means self and an optional separator. The
// bodies rely on them when they read args[1] without testing n_args.
static OV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(bytes_hex_obj, 1, 2, bytes_hex);
// The plain function; the class method object below wraps it so that its first argument is the
// type rather than an instance.
static OV_DEFINE_CONST_FUN_OBJ_2(bytes_fromhex_fun_obj, bytes_fromhex);
static OV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(bytes_decode_obj, 1, 3, bytes_decode);
static OV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_find_obj, 2, 4, str_find);
static OV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_rfind_obj, 2, 4, str_rfind);
static OV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_index_obj, 2, 4, str_index);
static OV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_rindex_obj, 2, 4, str_rindex);
static OV_DEFINE_CONST_FUN_OBJ_2(str_join_obj, str_join);
static OV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_split_obj, 1, 3, ov_obj_str_split);
static OV_DEFINE_CONST_FUN_OBJ_KW(str_splitlines_obj, 1, str_splitlines);
static OV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_rsplit_obj, 1, 3, str_rsplit);
static OV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_startswith_obj, 2, 4, str_startswith);
static OV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_endswith_obj, 2, 4, str_endswith);
static OV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_strip_obj, 1, 2, str_strip);
static OV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_lstrip_obj, 1, 2, str_lstrip);
static OV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_rstrip_obj, 1, 2, str_rstrip);
static OV_DEFINE_CONST_FUN_OBJ_KW(str_format_obj, 1, str_format_method);
static OV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_replace_obj, 3, 4, str_replace);
static OV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_count_obj, 2, 4, str_count);
static OV_DEFINE_CONST_FUN_OBJ_2(str_partition_obj, str_partition);
static OV_DEFINE_CONST_FUN_OBJ_2(str_rpartition_obj, str_rpartition);
static OV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_center_obj, 2, 3, str_center);
static OV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_ljust_obj, 2, 3, str_ljust);
static OV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_rjust_obj, 2, 3, str_rjust);
static OV_DEFINE_CONST_FUN_OBJ_2(str_zfill_obj, str_zfill);
static OV_DEFINE_CONST_FUN_OBJ_1(str_title_obj, str_title);
static OV_DEFINE_CONST_FUN_OBJ_1(str_capitalize_obj, str_capitalize);
static OV_DEFINE_CONST_FUN_OBJ_1(str_swapcase_obj, str_swapcase);
static OV_DEFINE_CONST_FUN_OBJ_1(str_casefold_obj, str_casefold);
static OV_DEFINE_CONST_FUN_OBJ_1(str_istitle_obj, str_istitle);
static OV_DEFINE_CONST_FUN_OBJ_1(str_isalnum_obj, str_isalnum);
static OV_DEFINE_CONST_FUN_OBJ_1(str_isascii_obj, str_isascii);
// Used for two table entries, isdecimal and isnumeric, which therefore give the same answers.
static OV_DEFINE_CONST_FUN_OBJ_1(str_isdecimal_obj, str_isdecimal);
static OV_DEFINE_CONST_FUN_OBJ_1(str_isidentifier_obj, str_isidentifier);
static OV_DEFINE_CONST_FUN_OBJ_2(str_removeprefix_obj, str_removeprefix);
static OV_DEFINE_CONST_FUN_OBJ_2(str_removesuffix_obj, str_removesuffix);
static OV_DEFINE_CONST_FUN_OBJ_KW(str_expandtabs_obj, 1, str_expandtabs);
static OV_DEFINE_CONST_FUN_OBJ_1(str_lower_obj, str_lower);
static OV_DEFINE_CONST_FUN_OBJ_1(str_upper_obj, str_upper);
static OV_DEFINE_CONST_FUN_OBJ_1(str_isspace_obj, str_isspace);
static OV_DEFINE_CONST_FUN_OBJ_1(str_isalpha_obj, str_isalpha);
static OV_DEFINE_CONST_FUN_OBJ_1(str_isdigit_obj, str_isdigit);
static OV_DEFINE_CONST_FUN_OBJ_1(str_isupper_obj, str_isupper);
static OV_DEFINE_CONST_FUN_OBJ_1(str_islower_obj, str_islower);
static OV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(str_encode_obj, 1, 3, str_encode);

// fromhex is a class method.
static const ov_obj_static_class_method_t bytes_fromhex_obj = {{&ov_type_classmethod},
                                                               OV_ROM_PTR(&bytes_fromhex_fun_obj)};

// The order is part of the design, as the windows below are cut by position. A new entry moves
// every later one, so the window limits and the numbers at the line ends must be changed with it.
// append and extend come first and encode follows the shared block, so that each type's methods
// lie side by side.
static const ov_rom_map_elem_t str_bytes_methods_table[] = {
    {OV_ROM_QSTR(OV_QSTR_append), OV_ROM_PTR(&array_append_obj)},       // 0
    {OV_ROM_QSTR(OV_QSTR_extend), OV_ROM_PTR(&array_extend_obj)},       // 1
    {OV_ROM_QSTR(OV_QSTR_hex), OV_ROM_PTR(&bytes_hex_obj)},             // 2
    {OV_ROM_QSTR(OV_QSTR_fromhex), OV_ROM_PTR(&bytes_fromhex_obj)},     // 3
    {OV_ROM_QSTR(OV_QSTR_decode), OV_ROM_PTR(&bytes_decode_obj)},       // 4
    {OV_ROM_QSTR(OV_QSTR_find), OV_ROM_PTR(&str_find_obj)},             // 5
    {OV_ROM_QSTR(OV_QSTR_rfind), OV_ROM_PTR(&str_rfind_obj)},           // 6
    {OV_ROM_QSTR(OV_QSTR_index), OV_ROM_PTR(&str_index_obj)},           // 7
    {OV_ROM_QSTR(OV_QSTR_rindex), OV_ROM_PTR(&str_rindex_obj)},         // 8
    {OV_ROM_QSTR(OV_QSTR_join), OV_ROM_PTR(&str_join_obj)},             // 9
    {OV_ROM_QSTR(OV_QSTR_split), OV_ROM_PTR(&str_split_obj)},           // 10
    {OV_ROM_QSTR(OV_QSTR_splitlines), OV_ROM_PTR(&str_splitlines_obj)}, // 11
    {OV_ROM_QSTR(OV_QSTR_rsplit), OV_ROM_PTR(&str_rsplit_obj)},         // 12
    {OV_ROM_QSTR(OV_QSTR_startswith), OV_ROM_PTR(&str_startswith_obj)}, // 13
    {OV_ROM_QSTR(OV_QSTR_endswith), OV_ROM_PTR(&str_endswith_obj)},     // 14
    {OV_ROM_QSTR(OV_QSTR_strip), OV_ROM_PTR(&str_strip_obj)},           // 15
    {OV_ROM_QSTR(OV_QSTR_lstrip), OV_ROM_PTR(&str_lstrip_obj)},         // 16
    {OV_ROM_QSTR(OV_QSTR_rstrip), OV_ROM_PTR(&str_rstrip_obj)},         // 17
    {OV_ROM_QSTR(OV_QSTR_format), OV_ROM_PTR(&str_format_obj)},         // 18
    {OV_ROM_QSTR(OV_QSTR_replace), OV_ROM_PTR(&str_replace_obj)},       // 19
    {OV_ROM_QSTR(OV_QSTR_count), OV_ROM_PTR(&str_count_obj)},           // 20
    {OV_ROM_QSTR(OV_QSTR_partition), OV_ROM_PTR(&str_partition_obj)},   // 21
    {OV_ROM_QSTR(OV_QSTR_rpartition), OV_ROM_PTR(&str_rpartition_obj)}, // 22
    {OV_ROM_QSTR(OV_QSTR_center), OV_ROM_PTR(&str_center_obj)},         // 23
    {OV_ROM_QSTR(OV_QSTR_lower), OV_ROM_PTR(&str_lower_obj)},           // 24
    {OV_ROM_QSTR(OV_QSTR_upper), OV_ROM_PTR(&str_upper_obj)},           // 25
    {OV_ROM_QSTR(OV_QSTR_isspace), OV_ROM_PTR(&str_isspace_obj)},       // 26
    {OV_ROM_QSTR(OV_QSTR_isalpha), OV_ROM_PTR(&str_isalpha_obj)},       // 27
    {OV_ROM_QSTR(OV_QSTR_isdigit), OV_ROM_PTR(&str_isdigit_obj)},       // 28
    {OV_ROM_QSTR(OV_QSTR_isupper), OV_ROM_PTR(&str_isupper_obj)},       // 29
    {OV_ROM_QSTR(OV_QSTR_islower), OV_ROM_PTR(&str_islower_obj)},       // 30
    // Beyond the core set: first those str and the byte types share ...
    {OV_ROM_QSTR(OV_QSTR_ljust), OV_ROM_PTR(&str_ljust_obj)},               // 31
    {OV_ROM_QSTR(OV_QSTR_rjust), OV_ROM_PTR(&str_rjust_obj)},               // 32
    {OV_ROM_QSTR(OV_QSTR_zfill), OV_ROM_PTR(&str_zfill_obj)},               // 33
    {OV_ROM_QSTR(OV_QSTR_title), OV_ROM_PTR(&str_title_obj)},               // 34
    {OV_ROM_QSTR(OV_QSTR_capitalize), OV_ROM_PTR(&str_capitalize_obj)},     // 35
    {OV_ROM_QSTR(OV_QSTR_swapcase), OV_ROM_PTR(&str_swapcase_obj)},         // 36
    {OV_ROM_QSTR(OV_QSTR_istitle), OV_ROM_PTR(&str_istitle_obj)},           // 37
    {OV_ROM_QSTR(OV_QSTR_isalnum), OV_ROM_PTR(&str_isalnum_obj)},           // 38
    {OV_ROM_QSTR(OV_QSTR_isascii), OV_ROM_PTR(&str_isascii_obj)},           // 39
    {OV_ROM_QSTR(OV_QSTR_removeprefix), OV_ROM_PTR(&str_removeprefix_obj)}, // 40
    {OV_ROM_QSTR(OV_QSTR_removesuffix), OV_ROM_PTR(&str_removesuffix_obj)}, // 41
    {OV_ROM_QSTR(OV_QSTR_expandtabs), OV_ROM_PTR(&str_expandtabs_obj)},     // 42
    // ... then the core set's last, str only, and the str-only extensions.
    {OV_ROM_QSTR(OV_QSTR_encode), OV_ROM_PTR(&str_encode_obj)},             // 43
    {OV_ROM_QSTR(OV_QSTR_casefold), OV_ROM_PTR(&str_casefold_obj)},         // 44
    {OV_ROM_QSTR(OV_QSTR_isdecimal), OV_ROM_PTR(&str_isdecimal_obj)},       // 45
    {OV_ROM_QSTR(OV_QSTR_isnumeric), OV_ROM_PTR(&str_isdecimal_obj)},       // 46
    {OV_ROM_QSTR(OV_QSTR_isidentifier), OV_ROM_PTR(&str_isidentifier_obj)}, // 47
};
// Catches an added or removed entry, but not two that changed places.
static_assert(OV_ARRAY_SIZE(str_bytes_methods_table) == 48);

// A read-only namespace over entries first..last of the table.
#define STR_METHODS_WINDOW(name, first, last)                                               \
    const ov_obj_dict_t name = {{&ov_type_dict},                                            \
                                {1, 1, 1, (last) - (first) + 1, 0, 0, (last) - (first) + 1, \
                                 (ov_map_elem_t *)(const ov_rom_map_elem_t *)&str_bytes_methods_table[first]}}

// Both limits are inclusive, so this window has 1 - 0 + 1 = 2 entries. The windows point into the
// one table and copy nothing.
STR_METHODS_WINDOW(ov_obj_array_locals_dict, 0, 1);
// 43 entries: the append and extend of array and all that bytes has. It stops before encode at 42.
STR_METHODS_WINDOW(ov_obj_bytearray_locals_dict, 0, 42);
// 41 entries. Starting at 2 leaves out append and extend, which would change an immutable value.
STR_METHODS_WINDOW(ov_obj_bytes_locals_dict, 2, 42);
// 43 entries. Starting at 5 leaves out hex, fromhex and decode, which belong to the byte types,
// and running to 47 takes in encode and the entries after it.
STR_METHODS_WINDOW(ov_obj_str_locals_dict, 5, 47);
