// The generic stream layer: the loops that drive a stream's native read,
// write and control operations, and the Python methods every stream type
// shares.  Text streams read characters, not bytes, when given a size.
//
// Invariant: EAGAIN never leaves this file as an exception; it becomes a
// short result or None.  Every buffer being filled lives on the collected
// heap (a vstr on the machine stack), so a raise part-way loses nothing
// the collector cannot reclaim.
#include "py/stream.h"

#include "py/misc.h"
#include "py/objlist.h"
#include "py/objstr.h"
#include "py/objtype.h"
#include "py/print.h"
#include "py/runtime.h"
#include "py/vstr.h"

// Step of read-everything, and the largest single request of a sized read:
// a size far past the data must not reserve memory for it up front.
static constexpr size_t STREAM_READ_STEP = 256;

const ov_stream_p_t *ov_get_stream(ov_const_obj_t obj) { return (const ov_stream_p_t *)ov_proto_get(0, obj); }

const ov_stream_p_t *ov_get_stream_raise(ov_obj_t obj, int flags) {
    const ov_stream_p_t *s = ov_get_stream(obj);
    if (s == nullptr || ((flags & OV_STREAM_OP_READ) && s->read == nullptr) ||
        ((flags & OV_STREAM_OP_WRITE) && s->write == nullptr) ||
        ((flags & OV_STREAM_OP_IOCTL) && s->ioctl == nullptr)) {
        ov_raise_OSError_msg("stream operation not supported");
    }
    return s;
}

ov_uint_t ov_stream_rw(ov_obj_t obj, void *buf_in, ov_uint_t size, int *errcode, uint8_t flags) {
    const ov_stream_p_t *s = ov_get_stream(obj);
    uint8_t *buf = (uint8_t *)buf_in;
    ov_uint_t done = 0;
    while (size > 0) {
        ov_uint_t n =
            (flags & OV_STREAM_RW_WRITE) ? s->write(obj, buf, size, errcode) : s->read(obj, buf, size, errcode);
        if (n == OV_STREAM_FAILED) {
            if (*errcode == EAGAIN && done != 0) {
                return done; // what moved before "nothing now" is a result
            }
            return OV_STREAM_FAILED;
        }
        if (n == 0) {
            return done; // end of stream
        }
        if (n > size) {
            n = size; // an operation claiming more than it was given is not believed
        }
        done += n;
        buf += n;
        size -= n;
        if (flags & OV_STREAM_RW_ONCE) {
            break;
        }
    }
    return done;
}

ov_obj_t ov_stream_write(ov_obj_t obj, const void *buf, size_t len, uint8_t flags) {
    ov_get_stream_raise(obj, OV_STREAM_OP_WRITE);
    int err = 0;
    ov_uint_t n = ov_stream_rw(obj, (void *)buf, len, &err, flags | OV_STREAM_RW_WRITE);
    if (n == OV_STREAM_FAILED) {
        if (err == EAGAIN) {
            return ov_const_none;
        }
        ov_raise_OSError(err);
    }
    return ov_obj_new_int_from_uint(n);
}

void ov_stream_write_adaptor(void *self, const char *buf, size_t len) {
    ov_stream_write(ov_obj_from_ptr(self), buf, len, OV_STREAM_RW_WRITE);
}

ov_uint_t ov_stream_seek(ov_obj_t obj, ov_int_t offset, int whence, int *errcode) {
    const ov_stream_p_t *s = ov_get_stream_raise(obj, OV_STREAM_OP_IOCTL);
    ov_stream_seek_t seek = {offset, whence};
    if (s->ioctl(obj, OV_IOCTL_SEEK, (uintptr_t)&seek, errcode) == OV_STREAM_FAILED) {
        return OV_STREAM_FAILED;
    }
    return (ov_uint_t)seek.offset;
}

static ov_obj_t stream_ioctl_simple(ov_obj_t obj, ov_uint_t request) {
    const ov_stream_p_t *s = ov_get_stream_raise(obj, OV_STREAM_OP_IOCTL);
    int err = 0;
    if (s->ioctl(obj, request, 0, &err) == OV_STREAM_FAILED) {
        ov_raise_OSError(err);
    }
    return ov_const_none;
}

ov_obj_t ov_stream_close(ov_obj_t obj) { return stream_ioctl_simple(obj, OV_IOCTL_CLOSE); }
ov_obj_t ov_stream_flush(ov_obj_t obj) { return stream_ioctl_simple(obj, OV_IOCTL_FLUSH); }

// --- reading ------------------------------------------------------------------------------

static ov_obj_t stream_result(const ov_stream_p_t *s, vstr_t *vstr) {
    return s->is_text ? ov_obj_new_str_from_vstr(vstr) : ov_obj_new_bytes_from_vstr(vstr);
}

// The nothing-now answer: None when nothing was read yet, else the text so far.
static ov_obj_t stream_eagain(const ov_stream_p_t *s, vstr_t *vstr) {
    if (vstr->len == 0) {
        vstr_clear(vstr);
        return ov_const_none;
    }
    return stream_result(s, vstr);
}

// Everything to the end, in steps of STREAM_READ_STEP bytes.
static ov_obj_t stream_readall(ov_obj_t self, const ov_stream_p_t *s) {
    vstr_t vstr;
    vstr_init(&vstr, STREAM_READ_STEP);
    for (;;) {
        int err = 0;
        ov_uint_t n = s->read(self, vstr.buf + vstr.len, vstr.alloc - vstr.len, &err);
        if (n == OV_STREAM_FAILED) {
            if (err == EAGAIN) {
                return stream_eagain(s, &vstr);
            }
            ov_raise_OSError(err);
        }
        if (n == 0) {
            break;
        }
        vstr.len += n > vstr.alloc - vstr.len ? vstr.alloc - vstr.len : n;
        if (vstr.len == vstr.alloc) {
            vstr_extend(&vstr, STREAM_READ_STEP);
        }
    }
    return stream_result(s, &vstr);
}

// Bytes a UTF-8 sequence with this lead byte takes.
static size_t utf8_seq_len(uint8_t lead) { return lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4; }

// Up to size characters: read the bytes still missing (at least one per
// character, plus the rest of a cut one) until size characters are whole
// or the stream ends.
static ov_obj_t stream_read_text(ov_obj_t self, const ov_stream_p_t *s, size_t size) {
    vstr_t vstr;
    vstr_init(&vstr, size < STREAM_READ_STEP ? size : STREAM_READ_STEP);
    size_t leads = 0;     // characters begun
    size_t last_lead = 0; // byte index of the last one begun
    size_t more = size;
    while (more > 0) {
        size_t ask = more < 4096 ? more : 4096;
        char *p = vstr_add_len(&vstr, ask);
        int err = 0;
        ov_uint_t n = s->read(self, p, ask, &err);
        if (n == OV_STREAM_FAILED) {
            vstr.len -= ask;
            if (err == EAGAIN) {
                return stream_eagain(s, &vstr);
            }
            ov_raise_OSError(err);
        }
        if (n > ask) {
            n = ask;
        }
        vstr.len -= ask - n;
        if (n == 0) {
            break;
        }
        for (size_t i = vstr.len - n; i < vstr.len; ++i) {
            if (((uint8_t)vstr.buf[i] & 0xC0) != 0x80) {
                ++leads;
                last_lead = i;
            }
        }
        size_t need = 0;
        if (leads > 0) {
            size_t want = utf8_seq_len((uint8_t)vstr.buf[last_lead]);
            size_t have = vstr.len - last_lead;
            need = have < want ? want - have : 0;
        }
        more = (leads < size ? size - leads : 0) + need;
    }
    return stream_result(s, &vstr);
}

// Up to size bytes; the buffer grows with what arrives rather than by the
// size asked for.
static ov_obj_t stream_read_binary(ov_obj_t self, const ov_stream_p_t *s, size_t size, uint8_t flags) {
    vstr_t vstr;
    vstr_init(&vstr, size < STREAM_READ_STEP ? size : STREAM_READ_STEP);
    while (vstr.len < size) {
        size_t left = size - vstr.len;
        size_t step = vstr.len > STREAM_READ_STEP ? vstr.len : STREAM_READ_STEP;
        size_t ask = left < step ? left : step;
        char *p = vstr_add_len(&vstr, ask);
        int err = 0;
        ov_uint_t n = ov_stream_rw(self, p, ask, &err, flags);
        if (n == OV_STREAM_FAILED) {
            vstr.len -= ask;
            if (err == EAGAIN) {
                return stream_eagain(s, &vstr);
            }
            ov_raise_OSError(err);
        }
        vstr.len -= ask - n;
        if (n < ask || (flags & OV_STREAM_RW_ONCE)) {
            break;
        }
    }
    return stream_result(s, &vstr);
}

// A size argument: absent, None or negative mean "no limit" (-1).
static ov_int_t size_arg(size_t n_args, const ov_obj_t *args, size_t i) {
    if (n_args <= i || args[i] == ov_const_none) {
        return -1;
    }
    ov_int_t sz = ov_obj_get_int(args[i]);
    return sz < 0 ? -1 : sz;
}

static ov_obj_t stream_read(size_t n_args, const ov_obj_t *args) {
    const ov_stream_p_t *s = ov_get_stream_raise(args[0], OV_STREAM_OP_READ);
    ov_int_t sz = size_arg(n_args, args, 1);
    if (sz < 0) {
        return stream_readall(args[0], s);
    }
    if (s->is_text) {
        return stream_read_text(args[0], s, (size_t)sz);
    }
    return stream_read_binary(args[0], s, (size_t)sz, OV_STREAM_RW_READ);
}
OV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(ov_stream_read_obj, 1, 2, stream_read);

// One line, a byte per read: up to and including "\n", or max_size bytes
// (-1: no limit).  None when the stream has nothing now and nothing was read.
static ov_obj_t stream_readline_impl(ov_obj_t self, ov_int_t max_size) {
    const ov_stream_p_t *s = ov_get_stream_raise(self, OV_STREAM_OP_READ);
    vstr_t vstr;
    vstr_init(&vstr, 16);
    while (max_size < 0 || vstr.len < (size_t)max_size) {
        char *p = vstr_add_len(&vstr, 1);
        int err = 0;
        ov_uint_t n = s->read(self, p, 1, &err);
        if (n == OV_STREAM_FAILED) {
            vstr.len -= 1;
            if (err == EAGAIN) {
                return stream_eagain(s, &vstr);
            }
            ov_raise_OSError(err);
        }
        if (n == 0) {
            vstr.len -= 1; // end of stream: the line is what came before
            break;
        }
        if (*p == '\n') {
            break;
        }
    }
    return stream_result(s, &vstr);
}

static bool line_is_end(ov_obj_t line) {
    if (line == ov_const_none) {
        return true;
    }
    size_t len;
    ov_obj_str_get_data(line, &len);
    return len == 0;
}

static ov_obj_t stream_readline(size_t n_args, const ov_obj_t *args) {
    return stream_readline_impl(args[0], size_arg(n_args, args, 1));
}
OV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(ov_stream_unbuffered_readline_obj, 1, 2, stream_readline);

static ov_obj_t stream_readlines(ov_obj_t self) {
    ov_obj_t lines = ov_obj_new_list(0, nullptr);
    for (;;) {
        ov_obj_t line = stream_readline_impl(self, -1);
        if (line_is_end(line)) {
            break;
        }
        ov_obj_list_append(lines, line);
    }
    return lines;
}
OV_DEFINE_CONST_FUN_OBJ_1(ov_stream_unbuffered_readlines_obj, stream_readlines);

ov_obj_t ov_stream_unbuffered_iter(ov_obj_t self) {
    ov_obj_t line = stream_readline_impl(self, -1);
    return line_is_end(line) ? OV_ITER_DONE : line;
}

// --- buffers: readinto and write ----------------------------------------------------------

// The window of a buffer argument: (buf), (buf, max) or (buf, off, max).
// off is clamped to the buffer, max to what lies after off; negative
// values count as 0.
static void buffer_window(size_t n_args, const ov_obj_t *args, ov_buffer_info_t *info, uint8_t **start, size_t *len) {
    size_t off = 0;
    size_t max = info->len;
    if (n_args == 3) {
        ov_int_t m = ov_obj_get_int(args[2]);
        max = m < 0 ? 0 : (size_t)m;
    } else if (n_args == 4) {
        ov_int_t o = ov_obj_get_int(args[2]);
        ov_int_t m = ov_obj_get_int(args[3]);
        off = o < 0 ? 0 : (size_t)o;
        max = m < 0 ? 0 : (size_t)m;
    }
    if (off > info->len) {
        off = info->len;
    }
    if (max > info->len - off) {
        max = info->len - off;
    }
    *start = (uint8_t *)info->buf + off;
    *len = max;
}

static ov_obj_t stream_readinto(size_t n_args, const ov_obj_t *args) {
    ov_get_stream_raise(args[0], OV_STREAM_OP_READ);
    ov_buffer_info_t info;
    ov_get_buffer(args[1], &info, OV_BUF_WANT_WRITE | OV_BUF_RAISE_IF_ABSENT);
    uint8_t *start;
    size_t len;
    buffer_window(n_args, args, &info, &start, &len);
    int err = 0;
    ov_uint_t n = ov_stream_rw(args[0], start, len, &err, OV_STREAM_RW_READ);
    if (n == OV_STREAM_FAILED) {
        if (err == EAGAIN) {
            return ov_const_none;
        }
        ov_raise_OSError(err);
    }
    return ov_obj_new_int_from_uint(n);
}
OV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(ov_stream_readinto_obj, 2, 4, stream_readinto);

static ov_obj_t stream_write_method(size_t n_args, const ov_obj_t *args) {
    ov_get_stream_raise(args[0], OV_STREAM_OP_WRITE);
    ov_buffer_info_t info;
    ov_get_buffer(args[1], &info, OV_BUF_WANT_READ | OV_BUF_RAISE_IF_ABSENT);
    uint8_t *start;
    size_t len;
    buffer_window(n_args, args, &info, &start, &len);
    return ov_stream_write(args[0], start, len, OV_STREAM_RW_WRITE);
}
OV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(ov_stream_write_obj, 2, 4, stream_write_method);

// --- position and control -----------------------------------------------------------------

static ov_obj_t stream_seek_method(size_t n_args, const ov_obj_t *args) {
    ov_int_t offset = ov_obj_get_int(args[1]);
    int whence = n_args > 2 ? (int)ov_obj_get_int(args[2]) : 0;
    if (whence == 0 && offset < 0) {
        ov_raise_OSError(EINVAL); // a position before the start
    }
    int err = 0;
    ov_uint_t pos = ov_stream_seek(args[0], offset, whence, &err);
    if (pos == OV_STREAM_FAILED) {
        ov_raise_OSError(err);
    }
    return ov_obj_new_int_from_uint(pos);
}
OV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(ov_stream_seek_obj, 2, 3, stream_seek_method);

static ov_obj_t stream_tell(ov_obj_t self) {
    ov_obj_t args[3] = {self, ov_obj_new_small_int(0), ov_obj_new_small_int(1)};
    return stream_seek_method(3, args);
}
OV_DEFINE_CONST_FUN_OBJ_1(ov_stream_tell_obj, stream_tell);

OV_DEFINE_CONST_FUN_OBJ_1(ov_stream_flush_obj, ov_stream_flush);
OV_DEFINE_CONST_FUN_OBJ_1(ov_stream_close_obj, ov_stream_close);
OV_DEFINE_CONST_FUN_OBJ_1(ov_stream___enter___obj, ov_identity);

static ov_obj_t stream___exit__(size_t n_args, const ov_obj_t *args) {
    (void)n_args;
    return ov_stream_close(args[0]);
}
OV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(ov_stream___exit___obj, 1, 4, stream___exit__);
