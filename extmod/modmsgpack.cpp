// The msgpack module: pack/packb write the MessagePack encoding of a value
// (to a stream or into bytes), unpack/unpackb read one value back, and
// ExtType (extmod/msgpack_ext.cpp) carries an extension record.
//
// Invariant: the reader never allocates from a length it has read until
// the bytes are there: containers grow item by item, byte and text data
// come in chunks of at most 256 bytes from a stream (in one piece from
// memory, once the input is known to hold it).  Both directions recurse per
// nesting level and check the machine stack at each, so deep or cyclic
// input ends in RuntimeError, never in a crash.
#include "extmod/modmsgpack.h"

#include <cstring>

#include "extmod/msgpack_ext.h"
#include "py/argcheck.h"
#include "py/gc.h"
#include "py/map.h"
#include "py/misc.h"
#include "py/objdict.h"
#include "py/objfun.h"
#include "py/objint.h"
#include "py/objlist.h"
#include "py/objmodule.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/print.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "py/stream.h"
#include "py/vstr.h"

namespace {

// ---- byte source and sink ----

// Chunk size for data whose length came from a stream.
constexpr size_t CHUNK = 256;

// State shared by both directions. A non-null out sends writes to memory; otherwise they go to
// stream. On the reading side, OV_NO_OBJECT in stream selects buf, len and pos, and any other
// value selects the stream. Each caller fills in just the fields of its mode and leaves the rest
// zero or null.
struct msgpack_stream_t {
    ov_obj_t stream;    // a native stream, or OV_NO_OBJECT for memory
    const uint8_t *buf; // unpackb's input
    size_t len;
    // Next unread byte of buf, moved only when reading from memory. It advances only after the
    // remaining length has been checked, so it stays at or below len and len - pos cannot wrap.
    size_t pos;
    vstr_t *out; // packb's output
};

// All packed output passes through here. On a stream, bytes written before a failure stay written,
// so an exception in the middle of a value leaves a partial encoding there; packb just never
// returns its buffer.
void msgpack_write(msgpack_stream_t *s, const void *data, size_t n) {
    if (s->out != nullptr) {
        // Doubling growth: vstr's own margin is small and fixed.
        if (s->out->alloc - s->out->len < n) {
            // Asks for the larger of the new data and the current length. With 16 bytes stored and
            // no room left, one more byte requests 16 extra, so many one-byte writes do not each
            // cause a reallocation.
            vstr_ensure_extra(s->out, n > s->out->len ? n : s->out->len);
        }
        vstr_add_strn(s->out, (const char *)data, n);
        return;
    }
    int errcode = 0;
    ov_uint_t done = ov_stream_write_exactly(s->stream, data, n, &errcode);
    if (done == OV_STREAM_FAILED) {
        ov_raise_OSError(errcode);
    }
    if (done < n) {
        ov_raise_msg(&ov_type_EOFError, nullptr); // the stream took no more
    }
}

void msgpack_write_byte(msgpack_stream_t *s, uint8_t b) { msgpack_write(s, &b, 1); }

// A marker byte followed by an n-byte big-endian number.
void msgpack_write_head(msgpack_stream_t *s, uint8_t marker, uint32_t v, size_t n) {
    // Room for the marker and at most four number bytes, so n must not exceed 4.
    uint8_t b[5];
    b[0] = marker;
    for (size_t i = 0; i < n; ++i) {
        // Takes the highest byte first. For v = 300 and n = 2 this stores 300 >> 8 = 0x01, then
        // 0x2c. Higher bits of v are dropped, which is what lets negative numbers be passed in as
        // uint32_t.
        b[1 + i] = (uint8_t)(v >> (8 * (n - 1 - i)));
    }
    msgpack_write(s, b, 1 + n);
}

// Exactly n bytes: nothing at all is EOFError, part of them "short read".
// (A stream's operation is asked until it gives all or nothing more.)
void msgpack_read(msgpack_stream_t *s, void *dst, size_t n) {
    // Zero bytes must succeed even at the end of the input; without this return, an empty string
    // as the last value would raise EOFError.
    if (n == 0) {
        return;
    }
    if (s->stream == OV_NO_OBJECT) {
        size_t avail = s->len - s->pos;
        if (avail == 0) {
            ov_raise_msg(&ov_type_EOFError, nullptr);
        }
        // Checked before copying, so a refused read leaves pos where it was.
        if (avail < n) {
            ov_raise_ValueError("short read");
        }
        memcpy(dst, s->buf + s->pos, n);
        s->pos += n;
        return;
    }
    int errcode = 0;
    ov_uint_t got = ov_stream_read_exactly(s->stream, dst, n, &errcode);
    if (got == OV_STREAM_FAILED) {
        ov_raise_OSError(errcode);
    }
    if (got == 0) {
        ov_raise_msg(&ov_type_EOFError, nullptr);
    }
    if (got < n) {
        ov_raise_ValueError("short read");
    }
}

uint8_t msgpack_read_byte(msgpack_stream_t *s) {
    uint8_t b;
    msgpack_read(s, &b, 1);
    return b;
}

// Big-endian, the reverse of msgpack_write_head: bytes 01 2c give (1 << 8) | 0x2c = 300. n must be
// at most 8, the size of the buffer.
uint64_t msgpack_read_uint(msgpack_stream_t *s, size_t n) {
    uint8_t b[8];
    msgpack_read(s, b, n);
    uint64_t v = 0;
    for (size_t i = 0; i < n; ++i) {
        v = (v << 8) | b[i];
    }
    return v;
}

// n data bytes from a stream into a new buffer (vstr initialised here), in
// chunks, so the buffer grows only with bytes that arrived.
void msgpack_read_data(msgpack_stream_t *s, uint64_t n, vstr_t *vstr) {
    // The announced length n is only a claim, so the first allocation is capped at CHUNK. For n =
    // 600 the loop reads 256, 256 and 88 bytes.
    vstr_init(vstr, n < CHUNK ? (size_t)n : CHUNK);
    uint64_t done = 0;
    while (done < n) {
        size_t chunk = n - done < CHUNK ? (size_t)(n - done) : CHUNK;
        if (vstr->alloc - vstr->len < chunk) {
            vstr_ensure_extra(vstr, chunk > vstr->len ? chunk : vstr->len);
        }
        // The pointer leads into the vstr's own block, which growth may move, so it is fetched
        // anew in each round, after room has been made.
        char *dst = vstr_add_len(vstr, chunk);
        // The first chunk goes through msgpack_read, so a stream that ends right after the length
        // raises EOFError rather than "short read".
        if (done == 0) {
            msgpack_read(s, dst, chunk);
        } else {
            // Some of the data came: running out now is a short read.
            int errcode = 0;
            ov_uint_t got = ov_stream_read_exactly(s->stream, dst, chunk, &errcode);
            if (got == OV_STREAM_FAILED) {
                ov_raise_OSError(errcode);
            }
            if (got < chunk) {
                ov_raise_ValueError("short read");
            }
        }
        done += chunk;
    }
}

// ---- packing ----

bool msgpack_is_function(ov_obj_t f) {
    // Closures are functions too: a hook may well capture its settings.
    qstr name = ov_obj_get_type(f)->name;
    // Goes by the type's name, not by whether the object can be called: a callable whose type has
    // another name is refused both as default and as ext_hook.
    return name == OV_QSTR_function || name == OV_QSTR_bound_method || name == OV_QSTR_closure;
}

// Relies on the markers for 8, 16 and 32-bit lengths being consecutive, as in c4/c5/c6, c7/c8/c9
// and d9/da/db. A 300-byte string has marker8 0xd9 and gets the head da 01 2c.
void msgpack_pack_bytes_head(msgpack_stream_t *s, uint8_t marker8, size_t len) {
    if (len < 256) {
        msgpack_write_head(s, marker8, (uint32_t)len, 1);
    } else if (len < 65536) {
        msgpack_write_head(s, marker8 + 1, (uint32_t)len, 2);
    } else {
        msgpack_write_head(s, marker8 + 2, (uint32_t)len, 4);
    }
}

// Small counts are folded into the marker itself: three list items give 0x90 + 3 = 0x93.
// Containers have no 8-bit count form, so 16 items go straight to dc 00 10, and the 32-bit marker
// is marker16 + 1.
void msgpack_pack_count(msgpack_stream_t *s, uint8_t fix, size_t fix_max, uint8_t marker16, size_t n) {
    if (n <= fix_max) {
        msgpack_write_byte(s, (uint8_t)(fix + n));
    } else if (n <= 65535) {
        msgpack_write_head(s, marker16, (uint32_t)n, 2);
    } else {
        msgpack_write_head(s, marker16 + 1, (uint32_t)n, 4);
    }
}

// Raised when a container no longer matches the count already written in its head. That head
// cannot be taken back, and going on would make a reader take later values for items of this
// container, or the reverse.
[[noreturn]] void msgpack_changed_size() { ov_raise_RuntimeError("container changed size during packing"); }

// Writes one value, calling itself for items, keys and values. The tests run from specific types
// to general ones, and default_fn is the last resort. It is handed down unchanged, so it applies
// at every depth until it has supplied a replacement.
void msgpack_pack(msgpack_stream_t *s, ov_obj_t obj, ov_obj_t default_fn) {
    ov_cstack_check();
    if (ov_obj_is_small_int(obj)) {
        ov_int_t v = ov_obj_small_int_value(obj);
        if (v >= -31 && v <= 127) {
            // The low byte is the whole encoding: 5 becomes 05 and -1 becomes ff, which
            // msgpack_unpack turns back through int8_t.
            msgpack_write_byte(s, (uint8_t)v);
        } else if (v >= -128 && v <= 127) {
            msgpack_write_head(s, 0xd0, (uint32_t)v, 1);
        } else if (v >= -32768 && v <= 32767) {
            // The signed forms are used for positive numbers too, so 128 does not fit d0 and
            // becomes d1 00 80. For -200 the low two bytes of the two's complement are kept: d1 ff
            // 38.
            msgpack_write_head(s, 0xd1, (uint32_t)v, 2);
        } else {
            msgpack_write_head(s, 0xd2, (uint32_t)v, 4);
        }
        return;
    }
    if (ov_obj_is_str(obj)) {
        size_t len;
        const uint8_t *data = ov_obj_str_get_data(obj, &len);
        if (len <= 31) {
            msgpack_write_byte(s, (uint8_t)(0xa0 + len));
        } else {
            msgpack_pack_bytes_head(s, 0xd9, len);
        }
        msgpack_write(s, data, len);
        return;
    }
    if (ov_obj_is_type(obj, &msgpack_type_ext)) {
        msgpack_ext_t *ext = (msgpack_ext_t *)obj;
        ov_buffer_info_t info;
        // The record's data may be any object with a readable buffer; one without it raises here,
        // before the record's first byte is written.
        ov_get_buffer(ext->data, &info, OV_BUF_WANT_READ | OV_BUF_RAISE_IF_ABSENT);
        uint8_t code = (uint8_t)ov_obj_small_int_value(ext->code);
        // Lengths 1, 2, 4, 8 and 16 have markers that imply the length, so the number after the
        // marker is the type code. Other lengths, zero included, put the length first and the code
        // after it: three bytes with code 5 start c7 03 05.
        switch (info.len) {
            case 1: msgpack_write_head(s, 0xd4, code, 1); break;
            case 2: msgpack_write_head(s, 0xd5, code, 1); break;
            case 4: msgpack_write_head(s, 0xd6, code, 1); break;
            case 8: msgpack_write_head(s, 0xd7, code, 1); break;
            case 16: msgpack_write_head(s, 0xd8, code, 1); break;
            default:
                msgpack_pack_bytes_head(s, 0xc7, info.len);
                msgpack_write_byte(s, code);
                break;
        }
        msgpack_write(s, info.buf, info.len);
        gc_keep_alive(info.buf);
        return;
    }
    // Lists and tuples get the same encoding, so the difference is lost: the reader's use_list
    // alone decides which of them comes back.
    if (ov_obj_is_list(obj) || ov_obj_is_tuple_compatible(obj)) {
        size_t n;
        ov_obj_t *items;
        ov_obj_get_array(obj, &n, &items);
        msgpack_pack_count(s, 0x90, 15, 0xdc, n);
        for (size_t i = 0; i < n; ++i) {
            // Read again each time: default() may have changed a list.
            size_t now;
            ov_obj_get_array(obj, &now, &items);
            if (now != n) {
                msgpack_changed_size();
            }
            msgpack_pack(s, items[i], default_fn);
        }
        return;
    }
    if (ov_obj_is_float(obj)) {
        float f = ov_obj_float_value(obj);
        uint32_t bits;
        // Copies the bit pattern, and msgpack_write_head then puts it in big-endian order whatever
        // the machine's own order: 1.5 is 0x3fc00000 and becomes ca 3f c0 00 00.
        memcpy(&bits, &f, 4);
        msgpack_write_head(s, 0xca, bits, 4);
        return;
    }
    if (ov_obj_is_dict_or_ordereddict(obj)) {
        ov_obj_dict_t *dict = (ov_obj_dict_t *)obj;
        size_t n = dict->map.used;
        msgpack_pack_count(s, 0x80, 15, 0xde, n);
        size_t cur = 0;
        size_t done = 0;
        ov_map_elem_t *elem;
        while ((elem = ov_dict_iter_next(dict, &cur)) != nullptr) {
            // One more entry than the head announced: stop before writing it.
            if (done == n) {
                msgpack_changed_size();
            }
            // Taken before the key is packed, because packing the key can run default_fn, which
            // may change the dict and leave elem pointing at something else.
            ov_obj_t value = elem->value;
            msgpack_pack(s, elem->key, default_fn);
            msgpack_pack(s, value, default_fn);
            ++done;
        }
        // The first test catches entries that went missing during the loop, the second a change of
        // size made while the last pair was being packed.
        if (done != n || dict->map.used != n) {
            msgpack_changed_size();
        }
        return;
    }
    if (obj == ov_const_none) {
        msgpack_write_byte(s, 0xc0);
        return;
    }
    if (obj == ov_const_false || obj == ov_const_true) {
        msgpack_write_byte(s, obj == ov_const_true ? 0xc3 : 0xc2);
        return;
    }
    // The general buffer case comes after the types with a format of their own, which would
    // otherwise be written as plain binary if they offered a buffer. Bytes objects end up here.
    ov_buffer_info_t info;
    if (ov_get_buffer(obj, &info, OV_BUF_WANT_READ)) {
        msgpack_pack_bytes_head(s, 0xc4, info.len);
        msgpack_write(s, info.buf, info.len);
        gc_keep_alive(info.buf);
        return;
    }
    if (default_fn == ov_const_none) {
        ov_raise_ValueError("no default packer");
    }
    ov_obj_t replacement = ov_call_function_1(default_fn, obj);
    // The replacement is packed with None as its default, at every level inside it. If default_fn
    // returns something that cannot be packed either, the result is ValueError rather than an
    // endless chain of calls.
    msgpack_pack(s, replacement, ov_const_none);
}

ov_obj_t msgpack_check_default(ov_obj_t default_fn) {
    if (default_fn != ov_const_none && !msgpack_is_function(default_fn)) {
        ov_raise_ValueError("default is not a function");
    }
    return default_fn;
}

// Shared by packb and extmod_msgpack_packb. It does not check default_fn itself, so callers pass
// None or something msgpack_check_default has accepted.
ov_obj_t msgpack_packb_with(ov_obj_t obj, ov_obj_t default_fn) {
    vstr_t vstr;
    vstr_init(&vstr, 16);
    msgpack_stream_t s = {OV_NO_OBJECT, nullptr, 0, 0, &vstr};
    msgpack_pack(&s, obj, default_fn);
    return ov_obj_new_bytes_from_vstr(&vstr);
}

ov_obj_t msgpack_packb(size_t n_args, const ov_obj_t *pos_args, ov_map_t *kw_args) {
    enum { ARG_obj, ARG_default };
    static const ov_arg_t allowed[] = {
        {OV_QSTR_obj, OV_ARG_REQUIRED | OV_ARG_OBJ, {}},
        {OV_QSTR_default, OV_ARG_KW_ONLY | OV_ARG_OBJ, {.u_rom_obj = OV_ROM_NONE}},
    };
    ov_arg_val_t args[OV_ARRAY_SIZE(allowed)];
    ov_arg_parse_all(n_args, pos_args, kw_args, OV_ARRAY_SIZE(allowed), allowed, args);
    return msgpack_packb_with(args[ARG_obj].u_obj, msgpack_check_default(args[ARG_default].u_obj));
}
OV_DEFINE_CONST_FUN_OBJ_KW(msgpack_packb_obj, 1, msgpack_packb);

ov_obj_t msgpack_pack_fun(size_t n_args, const ov_obj_t *pos_args, ov_map_t *kw_args) {
    enum { ARG_obj, ARG_stream, ARG_default };
    static const ov_arg_t allowed[] = {
        {OV_QSTR_obj, OV_ARG_REQUIRED | OV_ARG_OBJ, {}},
        {OV_QSTR_stream, OV_ARG_REQUIRED | OV_ARG_OBJ, {}},
        {OV_QSTR_default, OV_ARG_KW_ONLY | OV_ARG_OBJ, {.u_rom_obj = OV_ROM_NONE}},
    };
    ov_arg_val_t args[OV_ARRAY_SIZE(allowed)];
    ov_arg_parse_all(n_args, pos_args, kw_args, OV_ARRAY_SIZE(allowed), allowed, args);
    // The stream and then the hook are checked before packing starts, so a wrong argument raises
    // without a byte having been written.
    ov_get_stream_raise(args[ARG_stream].u_obj, OV_STREAM_OP_WRITE);
    ov_obj_t default_fn = msgpack_check_default(args[ARG_default].u_obj);
    msgpack_stream_t s = {args[ARG_stream].u_obj, nullptr, 0, 0, nullptr};
    msgpack_pack(&s, args[ARG_obj].u_obj, default_fn);
    return ov_const_none;
}
OV_DEFINE_CONST_FUN_OBJ_KW(msgpack_pack_obj, 2, msgpack_pack_fun);

// ---- unpacking ----

struct msgpack_unpacker_t {
    msgpack_stream_t s;
    ov_obj_t ext_hook; // None: ExtType
    // False turns every array into a tuple. This matters for maps with arrays as keys, since a
    // list cannot be hashed and so cannot be a dict key.
    bool use_list;
};

ov_obj_t msgpack_unpack(msgpack_unpacker_t *u);

// The count can be as high as 2^32 - 1 without any items behind it, so a list grows as they
// arrive, and a tuple, if wanted, is made once the real number is known. Input that stops between
// two items raises EOFError: 92 01 announces two items and holds one.
ov_obj_t msgpack_unpack_array(msgpack_unpacker_t *u, uint64_t n) {
    ov_obj_t list = ov_obj_new_list(0, nullptr);
    for (uint64_t i = 0; i < n; ++i) {
        ov_obj_list_append(list, msgpack_unpack(u));
    }
    if (u->use_list) {
        return list;
    }
    size_t len;
    ov_obj_t *items;
    ov_obj_list_get(list, &len, &items);
    return ov_obj_new_tuple(len, items);
}

ov_obj_t msgpack_unpack_map(msgpack_unpacker_t *u, uint64_t n) {
    ov_obj_t dict = ov_obj_new_dict(0);
    for (uint64_t i = 0; i < n; ++i) {
        // Key and value are read in separate statements because C++ does not fix the order in
        // which call arguments are evaluated; reading both inside the store call could swap them.
        ov_obj_t key = msgpack_unpack(u);
        ov_obj_t value = msgpack_unpack(u);
        ov_obj_dict_store(dict, key, value);
    }
    return dict;
}

// A str (UTF-8 checked) or bytes of the next n bytes.  From memory it is
// made straight from the input; short data from a stream passes through a
// buffer on the machine stack: one heap block per value either way.  Kept
// out of line so that the buffer is not part of every nesting level's frame.
__attribute__((noinline)) ov_obj_t msgpack_unpack_data(msgpack_unpacker_t *u, uint64_t n, const ov_obj_type_t *type) {
    msgpack_stream_t *s = &u->s;
    // Memory input takes this branch at any length, since the bytes are already there and need no
    // buffer. Only stream data longer than CHUNK goes on to the growing vstr below.
    if (s->stream == OV_NO_OBJECT || n <= CHUNK) {
        uint8_t chunk[CHUNK];
        const uint8_t *p = chunk;
        if (s->stream == OV_NO_OBJECT) {
            size_t avail = s->len - s->pos;
            // Compared in 64 bits before n is narrowed to size_t, so a huge length cannot shrink
            // into one that seems to fit.
            if (n > avail) {
                if (avail == 0) {
                    ov_raise_msg(&ov_type_EOFError, nullptr);
                }
                ov_raise_ValueError("short read");
            }
            if (n > 0) { // an empty input may have no start at all
                p = s->buf + s->pos;
                s->pos += (size_t)n;
            }
        } else {
            msgpack_read(s, chunk, (size_t)n);
        }
        return type == &ov_type_str ? ov_obj_new_str((const char *)p, (size_t)n) : ov_obj_new_bytes(p, (size_t)n);
    }
    vstr_t vstr;
    msgpack_read_data(s, n, &vstr);
    return type == &ov_type_str ? ov_obj_new_str_from_vstr(&vstr) : ov_obj_new_bytes_from_vstr(&vstr);
}

ov_obj_t msgpack_unpack_str(msgpack_unpacker_t *u, uint64_t n) { return msgpack_unpack_data(u, n, &ov_type_str); }

ov_obj_t msgpack_unpack_bytes(msgpack_unpacker_t *u, uint64_t n) { return msgpack_unpack_data(u, n, &ov_type_bytes); }

// The caller has already consumed the length, so the type code comes next and the data after it,
// matching the order msgpack_pack writes. The code is signed: byte ff is code -1.
ov_obj_t msgpack_unpack_ext(msgpack_unpacker_t *u, uint64_t n) {
    ov_obj_t code = ov_obj_new_small_int((int8_t)msgpack_read_byte(&u->s));
    ov_obj_t data = msgpack_unpack_bytes(u, n);
    if (u->ext_hook != ov_const_none) {
        // Whatever the hook returns becomes the decoded value, so it may be an object of any type,
        // including None.
        return ov_call_function_2(u->ext_hook, code, data);
    }
    return msgpack_ext_new(code, data);
}

// Reads one marker byte and decodes the value it starts, recursing for containers. The range tests
// depend on their order, as each one assumes the lower ranges are already gone; the switch then
// sees only c0 to df.
ov_obj_t msgpack_unpack(msgpack_unpacker_t *u) {
    ov_cstack_check();
    msgpack_stream_t *s = &u->s;
    uint8_t b = msgpack_read_byte(s);
    if (b <= 0x7f || b >= 0xe0) {
        // The signed cast covers both ends of the range: 7f stays 127, while e0 becomes -32 and ff
        // becomes -1.
        return ov_obj_new_small_int((int8_t)b);
    }
    if (b <= 0x8f) {
        // The low four bits are the count, so 82 is a map of two pairs. Arrays use the same mask;
        // short strings have five bits, so a5 announces five bytes.
        return msgpack_unpack_map(u, b & 0x0f);
    }
    if (b <= 0x9f) {
        return msgpack_unpack_array(u, b & 0x0f);
    }
    if (b <= 0xbf) {
        return msgpack_unpack_str(u, b & 0x1f);
    }
    switch (b) {
        case 0xc0: return ov_const_none;
        case 0xc2: return ov_const_false;
        case 0xc3: return ov_const_true;
        case 0xc4:
        case 0xc5:
        // The marker's distance from the first of its group gives the width of the length field:
        // c4, c5 and c6 give 1, 2 and 4 bytes. The same shift serves the ext, integer and str
        // groups below.
        case 0xc6: return msgpack_unpack_bytes(u, msgpack_read_uint(s, (size_t)1 << (b - 0xc4)));
        case 0xc7:
        case 0xc8:
        case 0xc9: return msgpack_unpack_ext(u, msgpack_read_uint(s, (size_t)1 << (b - 0xc7)));
        case 0xca: {
            uint32_t bits = (uint32_t)msgpack_read_uint(s, 4);
            float f;
            memcpy(&f, &bits, 4);
            return ov_obj_new_float(f);
        }
        case 0xcb: {
            uint64_t bits = msgpack_read_uint(s, 8);
            double d;
            memcpy(&d, &bits, 8);
            // Eight-byte floats are accepted although msgpack_pack writes only the four-byte form;
            // the value is converted to the runtime's own float type, which may round it.
            return ov_obj_new_float((ov_float_t)d);
        }
        case 0xcc:
        case 0xcd:
        case 0xce:
        // Goes through the unsigned constructor so that cf values of 2^63 and above do not turn
        // negative.
        case 0xcf: return ov_obj_new_int_from_ull(msgpack_read_uint(s, (size_t)1 << (b - 0xcc)));
        case 0xd0:
        case 0xd1:
        case 0xd2:
        case 0xd3: {
            size_t n = (size_t)1 << (b - 0xd0);
            uint64_t v = msgpack_read_uint(s, n);
            unsigned shift = (unsigned)(64 - 8 * n);
            // Moves the number's sign bit up to bit 63 and back down, which copies it over the
            // upper bits. For d1 ff 38, n is 2 and shift is 48, and 0xff38 comes out as -200.
            return ov_obj_new_int_from_ll((int64_t)(v << shift) >> shift);
        }
        case 0xd4:
        case 0xd5:
        case 0xd6:
        case 0xd7:
        // These markers imply their length, 1 << (b - 0xd4): d4 is 1 byte and d8 is 16. No length
        // field is read, and the type code follows at once.
        case 0xd8: return msgpack_unpack_ext(u, (uint64_t)1 << (b - 0xd4));
        case 0xd9:
        case 0xda:
        case 0xdb: return msgpack_unpack_str(u, msgpack_read_uint(s, (size_t)1 << (b - 0xd9)));
        case 0xdc:
        case 0xdd: return msgpack_unpack_array(u, msgpack_read_uint(s, b == 0xdc ? 2 : 4));
        case 0xde:
        case 0xdf: return msgpack_unpack_map(u, msgpack_read_uint(s, b == 0xde ? 2 : 4));
        default: ov_raise_ValueError("Invalid format"); // 0xc1, never used
    }
}

// Sets only the hook and use_list. The caller zeroes the struct first and fills in the input
// itself; a bad hook is refused before any input is read.
void msgpack_unpacker_init(msgpack_unpacker_t *u, ov_obj_t ext_hook, bool use_list) {
    if (ext_hook != ov_const_none && !msgpack_is_function(ext_hook)) {
        ov_raise_ValueError("ext_hook is not a function");
    }
    u->ext_hook = ext_hook;
    u->use_list = use_list;
}

ov_obj_t msgpack_unpackb_from(ov_obj_t data, ov_obj_t ext_hook, bool use_list) {
    msgpack_unpacker_t u = {};
    msgpack_unpacker_init(&u, ext_hook, use_list);
    ov_buffer_info_t info;
    ov_get_buffer(data, &info, OV_BUF_WANT_READ | OV_BUF_RAISE_IF_ABSENT);
    u.s.stream = OV_NO_OBJECT;
    u.s.buf = (const uint8_t *)info.buf;
    u.s.len = info.len;
    ov_obj_t value = msgpack_unpack(&u);
    // One value is the whole input: bytes after it would be lost silently.
    if (u.s.pos != u.s.len) {
        ov_raise_ValueError("extra data");
    }
    // The reader keeps a raw pointer into the caller's buffer while ext_hook may run code that
    // resizes the object, so the original block has to stay allocated until the last read is done.
    gc_keep_alive(info.buf);
    return value;
}

ov_obj_t msgpack_unpackb(size_t n_args, const ov_obj_t *pos_args, ov_map_t *kw_args) {
    enum { ARG_data, ARG_ext_hook, ARG_use_list };
    static const ov_arg_t allowed[] = {
        {OV_QSTR_data, OV_ARG_REQUIRED | OV_ARG_OBJ, {}},
        {OV_QSTR_ext_hook, OV_ARG_KW_ONLY | OV_ARG_OBJ, {.u_rom_obj = OV_ROM_NONE}},
        {OV_QSTR_use_list, OV_ARG_KW_ONLY | OV_ARG_BOOL, {.u_bool = true}},
    };
    ov_arg_val_t args[OV_ARRAY_SIZE(allowed)];
    ov_arg_parse_all(n_args, pos_args, kw_args, OV_ARRAY_SIZE(allowed), allowed, args);
    return msgpack_unpackb_from(args[ARG_data].u_obj, args[ARG_ext_hook].u_obj, args[ARG_use_list].u_bool);
}
OV_DEFINE_CONST_FUN_OBJ_KW(msgpack_unpackb_obj, 1, msgpack_unpackb);

ov_obj_t msgpack_unpack_fun(size_t n_args, const ov_obj_t *pos_args, ov_map_t *kw_args) {
    enum { ARG_stream, ARG_ext_hook, ARG_use_list };
    static const ov_arg_t allowed[] = {
        {OV_QSTR_stream, OV_ARG_REQUIRED | OV_ARG_OBJ, {}},
        {OV_QSTR_ext_hook, OV_ARG_KW_ONLY | OV_ARG_OBJ, {.u_rom_obj = OV_ROM_NONE}},
        {OV_QSTR_use_list, OV_ARG_KW_ONLY | OV_ARG_BOOL, {.u_bool = true}},
    };
    ov_arg_val_t args[OV_ARRAY_SIZE(allowed)];
    ov_arg_parse_all(n_args, pos_args, kw_args, OV_ARRAY_SIZE(allowed), allowed, args);
    ov_get_stream_raise(args[ARG_stream].u_obj, OV_STREAM_OP_READ);
    msgpack_unpacker_t u = {};
    msgpack_unpacker_init(&u, args[ARG_ext_hook].u_obj, args[ARG_use_list].u_bool);
    u.s.stream = args[ARG_stream].u_obj;
    // Unlike unpackb, this does not look for extra data. Reads ask for no more than the current
    // value needs, so the stream is left at the byte after it and a further call can read the next
    // value.
    return msgpack_unpack(&u);
}
OV_DEFINE_CONST_FUN_OBJ_KW(msgpack_unpack_obj, 1, msgpack_unpack_fun);

} // namespace

ov_obj_t extmod_msgpack_unpackb(ov_obj_t data) { return msgpack_unpackb_from(data, ov_const_none, true); }

// Repeats the stream check of msgpack_unpack_fun, because callers from outside do not pass through
// that function's argument handling.
ov_obj_t extmod_msgpack_unpack(ov_obj_t stream) {
    ov_get_stream_raise(stream, OV_STREAM_OP_READ);
    msgpack_unpacker_t u = {};
    msgpack_unpacker_init(&u, ov_const_none, true);
    u.s.stream = stream;
    return msgpack_unpack(&u);
}

ov_obj_t extmod_msgpack_packb(ov_obj_t obj) { return msgpack_packb_with(obj, ov_const_none); }

namespace {

const ov_rom_map_elem_t msgpack_module_globals_table[] = {
    {OV_ROM_QSTR(OV_QSTR___name__), OV_ROM_QSTR(OV_QSTR_msgpack)},
    {OV_ROM_QSTR(OV_QSTR_pack), OV_ROM_PTR(&msgpack_pack_obj)},
    {OV_ROM_QSTR(OV_QSTR_packb), OV_ROM_PTR(&msgpack_packb_obj)},
    {OV_ROM_QSTR(OV_QSTR_unpack), OV_ROM_PTR(&msgpack_unpack_obj)},
    {OV_ROM_QSTR(OV_QSTR_unpackb), OV_ROM_PTR(&msgpack_unpackb_obj)},
    {OV_ROM_QSTR(OV_QSTR_ExtType), OV_ROM_PTR(&msgpack_type_ext)},
};
OV_DEFINE_CONST_DICT(msgpack_module_globals, msgpack_module_globals_table);

} // namespace

// A const object at namespace scope is local to its source file in C++; this earlier extern
// declaration gives the definition below external linkage, so other files can refer to it.
extern const ov_obj_module_t ov_module_msgpack;
const ov_obj_module_t ov_module_msgpack = {{&ov_type_module}, (ov_obj_dict_t *)&msgpack_module_globals};
OV_REGISTER_MODULE(OV_QSTR_msgpack, ov_module_msgpack);
