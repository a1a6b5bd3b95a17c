// io.StringIO and io.BytesIO: the stream operations over a memory buffer
// (read from pos to the end; write with copy-on-write of borrowed bytes and
// zero fill past the end; seek with clamping), construction, getvalue and
// printing.  Text and bytes differ only in the stream table's is_text bit
// and in what getvalue returns.
//
// Invariant: see py/objstringio.h.  Every operation but close checks that
// the stream is open first.
#include "py/objstringio.h"
#include "py/objmodule.h"

#include <cstdint>

#include "py/argcheck.h"
#include "py/misc.h"
#include "py/objfun.h"
#include "py/objstr.h"
#include "py/print.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "py/stream.h"

// Positions must fit a seek record's signed offset.
static constexpr uint64_t STRINGIO_POS_MAX = 0x7FFFFFFF;

// Both stream types share one struct, so this cast serves both; the caller must already know that
// o is one of them.
static inline ov_obj_stringio_t *as_stringio(ov_obj_t o) { return ov_obj_to_ptr<ov_obj_stringio_t>(o); }

// A null vstr is the mark of a closed stream, so this must run before self->vstr is dereferenced.
static void check_open(const ov_obj_stringio_t *self) {
    if (self->vstr == nullptr) {
        ov_raise_ValueError("I/O operation on closed file");
    }
}

// Reads straight out of the buffer, borrowed or owned, since reading never needs a private copy. A
// short count is normal, and 0 means the end of the content.
static ov_uint_t stringio_read(ov_obj_t self_in, void *buf, ov_uint_t size, int *errcode) {
    (void)errcode;
    ov_obj_stringio_t *self = as_stringio(self_in);
    check_open(self);
    // A seek can leave pos past the end, so this test must precede the unsigned subtraction: len 5
    // with pos 8 would wrap to a huge left.
    if (self->pos >= self->vstr->len) {
        return 0;
    }
    size_t left = self->vstr->len - self->pos;
    // With len 10 and pos 7, a request for 8 bytes is cut to 3 and pos moves to 10, so the next
    // read returns 0.
    if (size > left) {
        size = left;
    }
    memcpy(buf, self->vstr->buf + self->pos, size);
    self->pos += size;
    return size;
}

// Replaces borrowed bytes with a buffer of the stream's own.
static void stringio_copy_on_write(ov_obj_stringio_t *self) {
    if (self->ref_obj == OV_NO_OBJECT) {
        return;
    }
    vstr_t *old = self->vstr;
    vstr_t *own = vstr_new(old->len);
    // The whole content is carried over, because the coming write may replace only part of it.
    memcpy(own->buf, old->buf, old->len);
    own->len = old->len;
    // These two fields change together: a set ref_obj tells close and getvalue that the bytes are
    // borrowed.
    self->vstr = own;
    self->ref_obj = OV_NO_OBJECT;
    m_free(old); // the record only: its buffer belongs to ref_obj
}

// Writes all of size or nothing: the limit is checked before the stream changes, then the buffer
// is made private, grown, zero-filled up to pos and finally overwritten.
static ov_uint_t stringio_write(ov_obj_t self_in, const void *buf, ov_uint_t size, int *errcode) {
    ov_obj_stringio_t *self = as_stringio(self_in);
    check_open(self);
    // Summing in 64 bits keeps a large size from wrapping a 32-bit position to a small end that
    // would pass the limit check.
    uint64_t end = (uint64_t)self->pos + size;
    if (end > STRINGIO_POS_MAX) {
        *errcode = EFBIG;
        return OV_STREAM_FAILED;
    }
    // Leaving here means an empty write past the end does not lengthen the content, and borrowed
    // bytes stay borrowed.
    if (size == 0) {
        return 0;
    }
    // Must come before v is loaded, because it may replace self->vstr and free the old record.
    stringio_copy_on_write(self);
    vstr_t *v = self->vstr;
    if (end > v->alloc) {
        // Grow geometrically so that many small writes stay linear.
        size_t new_alloc = v->alloc * 2 > end ? v->alloc * 2 : (size_t)end;
        // With alloc 16, an end of 20 grows the buffer to 32, while an end of 50 grows it to
        // exactly 50.
        v->buf = (char *)m_realloc(v->buf, new_alloc);
        v->alloc = new_alloc;
    }
    // With len 3 and pos 6, bytes 3 to 5 are zeroed. This follows the growth step because the gap
    // may reach beyond the old allocation.
    if (self->pos > v->len) {
        memset(v->buf + v->len, 0, self->pos - v->len);
    }
    memcpy(v->buf + self->pos, buf, size);
    self->pos = (ov_uint_t)end;
    // Overwriting inside the content keeps its length: len 10, pos 2 and size 3 give end 5, and
    // len stays 10.
    if (end > v->len) {
        v->len = (size_t)end;
    }
    return size;
}

static ov_uint_t stringio_ioctl(ov_obj_t self_in, ov_uint_t request, uintptr_t arg, int *errcode) {
    ov_obj_stringio_t *self = as_stringio(self_in);
    // Close is handled ahead of the open check, so closing a closed stream again simply returns 0.
    if (request == OV_IOCTL_CLOSE) {
        if (self->vstr != nullptr) {
            if (self->ref_obj != OV_NO_OBJECT) {
                m_free(self->vstr); // the borrowed bytes stay with their owner
            } else {
                vstr_free(self->vstr);
            }
            // Clearing vstr makes later operations raise, and clearing ref_obj lets go of the
            // source object.
            self->vstr = nullptr;
            self->ref_obj = OV_NO_OBJECT;
        }
        return 0;
    }
    check_open(self);
    switch (request) {
        case OV_IOCTL_SEEK: {
            // The record works both ways: it brings in offset and whence, and on success takes
            // back the resulting absolute position.
            ov_stream_seek_t *seek = (ov_stream_seek_t *)arg;
            int64_t ref;
            switch (seek->whence) {
                case 0: ref = 0; break;
                case 1: ref = self->pos; break;
                case 2: ref = self->vstr->len; break;
                default: *errcode = EINVAL; return OV_STREAM_FAILED;
            }
            // A negative absolute offset is an error, unlike a relative move that lands below
            // zero, which is clamped further down.
            if (seek->whence == 0 && seek->offset < 0) {
                *errcode = EINVAL;
                return OV_STREAM_FAILED;
            }
            // At pos 4, whence 1 with offset -10 gives -6, which becomes 0; at len 10, whence 2
            // with offset -3 gives 7.
            int64_t pos = ref + seek->offset;
            if (pos < 0) {
                pos = 0; // relative moves stop at the start
            }
            // Only the upper limit is tested, not len, so seeking past the end succeeds. On
            // failure self->pos keeps its old value.
            if ((uint64_t)pos > STRINGIO_POS_MAX) {
                *errcode = EINVAL;
                return OV_STREAM_FAILED;
            }
            self->pos = (ov_uint_t)pos;
            seek->offset = (ov_int_t)pos;
            return 0;
        }
        case OV_IOCTL_FLUSH: return 0;
        default: *errcode = EINVAL; return OV_STREAM_FAILED;
    }
}

static const ov_stream_p_t stringio_stream_p = {0, stringio_read, stringio_write, stringio_ioctl, 1, 0, 0, 0};
static const ov_stream_p_t bytesio_stream_p = {0, stringio_read, stringio_write, stringio_ioctl, 0, 0, 0, 0};

// Serves both types. The argument is tried as None, then str or bytes, then an integer capacity,
// and last as a general buffer object.
static ov_obj_t stringio_make_new(const ov_obj_type_t *type, size_t n_args, size_t n_kw, const ov_obj_t *args) {
    ov_arg_check_num(n_args, n_kw, 0, 1, false);
    ov_obj_t init = n_args > 0 ? args[0] : ov_const_none;
    ov_obj_stringio_t *self = m_new_obj(ov_obj_stringio_t);
    self->base.type = type;
    self->pos = 0;
    self->ref_obj = OV_NO_OBJECT;
    ov_int_t capacity;
    if (init == ov_const_none) {
        self->vstr = vstr_new(16);
    } else if (ov_obj_is_str_or_bytes(init)) {
        size_t len;
        const uint8_t *data = ov_obj_str_get_data(init, &len);
        vstr_t *v = m_new_obj(vstr_t);
        vstr_init_fixed_buf(v, len, (char *)data);
        // Marks all the borrowed bytes as content, so reads see them at once.
        v->len = len;
        self->vstr = v;
        // Besides marking the bytes as borrowed, this reference keeps their owner reachable while
        // vstr points into it.
        self->ref_obj = init;
    } else if (ov_obj_get_int_maybe(init, &capacity)) {
        // An integer only sets the initial capacity: the stream starts empty, and a negative value
        // is rejected.
        ov_arg_validate_int_min(capacity, 0, OV_QSTR_size);
        self->vstr = vstr_new((size_t)capacity);
    } else {
        ov_buffer_info_t info;
        ov_get_buffer(init, &info, OV_BUF_WANT_READ | OV_BUF_RAISE_IF_ABSENT);
        vstr_t *v = vstr_new(info.len);
        // Copied rather than borrowed, since the contents of a buffer such as a bytearray can
        // change later.
        memcpy(v->buf, info.buf, info.len);
        v->len = info.len;
        self->vstr = v;
    }
    return ov_obj_from_ptr(self);
}

static void stringio_print(const ov_print_t *print, ov_obj_t self, ov_print_kind_t kind) {
    (void)kind;
    ov_printf(print, "<io.%q 0x%x>", (qstr)ov_obj_get_type(self)->name, (unsigned)self);
}

// Returns the whole content whatever pos is, and leaves pos alone.
static ov_obj_t stringio_getvalue(ov_obj_t self_in) {
    ov_obj_stringio_t *self = as_stringio(self_in);
    check_open(self);
    bool text = ov_obj_is_type(self_in, &ov_type_stringio);
    // Borrowed bytes are unchanged: the object they came from is the value.
    if (self->ref_obj != OV_NO_OBJECT && (text ? ov_obj_is_str(self->ref_obj) : ov_obj_is_bytes(self->ref_obj))) {
        // A StringIO built from bytes, or a BytesIO built from a str, fails the kind test and gets
        // a new object of its own kind below.
        return self->ref_obj;
    }
    if (text) {
        return ov_obj_new_str(self->vstr->buf, self->vstr->len);
    }
    return ov_obj_new_bytes((const uint8_t *)self->vstr->buf, self->vstr->len);
}
static OV_DEFINE_CONST_FUN_OBJ_1(stringio_getvalue_obj, stringio_getvalue);

// Shared by both types. Apart from getvalue, the entries are the generic stream functions, which
// reach this code through each type's protocol table.
static const ov_rom_map_elem_t stringio_locals_table[] = {
    {OV_ROM_QSTR(OV_QSTR_read), OV_ROM_PTR(&ov_stream_read_obj)},
    {OV_ROM_QSTR(OV_QSTR_readinto), OV_ROM_PTR(&ov_stream_readinto_obj)},
    {OV_ROM_QSTR(OV_QSTR_readline), OV_ROM_PTR(&ov_stream_unbuffered_readline_obj)},
    {OV_ROM_QSTR(OV_QSTR_readlines), OV_ROM_PTR(&ov_stream_unbuffered_readlines_obj)},
    {OV_ROM_QSTR(OV_QSTR_write), OV_ROM_PTR(&ov_stream_write_obj)},
    {OV_ROM_QSTR(OV_QSTR_seek), OV_ROM_PTR(&ov_stream_seek_obj)},
    {OV_ROM_QSTR(OV_QSTR_tell), OV_ROM_PTR(&ov_stream_tell_obj)},
    {OV_ROM_QSTR(OV_QSTR_flush), OV_ROM_PTR(&ov_stream_flush_obj)},
    {OV_ROM_QSTR(OV_QSTR_close), OV_ROM_PTR(&ov_stream_close_obj)},
    {OV_ROM_QSTR(OV_QSTR_getvalue), OV_ROM_PTR(&stringio_getvalue_obj)},
    {OV_ROM_QSTR(OV_QSTR___enter__), OV_ROM_PTR(&ov_stream___enter___obj)},
    {OV_ROM_QSTR(OV_QSTR___exit__), OV_ROM_PTR(&ov_stream___exit___obj)},
};
static OV_DEFINE_CONST_DICT(stringio_locals_dict, stringio_locals_table);

OV_DEFINE_CONST_OBJ_TYPE(ov_type_stringio, OV_QSTR_StringIO, OV_TYPEBIT_ITER_LINES, make_new, stringio_make_new, print,
                         stringio_print, protocol, &stringio_stream_p, locals_dict,
                         (ov_obj_dict_t *)&stringio_locals_dict);

OV_DEFINE_CONST_OBJ_TYPE(ov_type_bytesio, OV_QSTR_BytesIO, OV_TYPEBIT_ITER_LINES, make_new, stringio_make_new, print,
                         stringio_print, protocol, &bytesio_stream_p, locals_dict,
                         (ov_obj_dict_t *)&stringio_locals_dict);

static const ov_rom_map_elem_t io_globals_table[] = {
    {OV_ROM_QSTR(OV_QSTR___name__), OV_ROM_QSTR(OV_QSTR_io)},
    {OV_ROM_QSTR(OV_QSTR_StringIO), OV_ROM_PTR(&ov_type_stringio)},
    {OV_ROM_QSTR(OV_QSTR_BytesIO), OV_ROM_PTR(&ov_type_bytesio)},
};
OV_DEFINE_CONST_DICT(ov_module_io_globals, io_globals_table);

// A namespace-scope const has internal linkage in C++, so this declaration is what gives the
// definition external linkage.
extern const ov_obj_module_t ov_module_io;
const ov_obj_module_t ov_module_io = {{&ov_type_module}, (ov_obj_dict_t *)&ov_module_io_globals};
OV_REGISTER_EXTENSIBLE_MODULE(OV_QSTR_io, ov_module_io);
