// The stream protocol: the three native operations (read, write, control)
// that every byte-oriented I/O object exposes through its type's protocol
// slot, and the Python methods built once on top of them (read, readinto,
// readline, readlines, write, seek, tell, flush, close, __exit__, line
// iteration) that each stream type places in its own method table.
//
// Invariant: an operation reports failure only as OV_STREAM_FAILED with an
// errno in *errcode; EAGAIN ("nothing now") is never raised by the generic
// layer: reads give what they have or None, writes give None.
#pragma once

#include <cerrno>

#include "py/obj.h"
#include "py/objfun.h"

struct ov_print_t;

// The failure result of every stream operation (the all-ones word).
constexpr ov_uint_t OV_STREAM_FAILED = (ov_uint_t)-1;

// Control requests.
enum : ov_uint_t {
    OV_IOCTL_FLUSH = 1,
    OV_IOCTL_SEEK = 2, // arg: ov_stream_seek_t *; offset holds the new position after success
    OV_IOCTL_POLL = 3, // arg: the flags asked about; result: those that are ready
    OV_IOCTL_CLOSE = 4,
};
// Poll flags.
enum : uintptr_t {
    OV_STREAM_POLL_RD = 0x0001,
    OV_STREAM_POLL_WR = 0x0004,
};

// The argument of OV_IOCTL_SEEK.
struct ov_stream_seek_t {
    ov_int_t offset; // in: relative to whence; out: the new absolute position
    int whence;      // 0 start, 1 current position, 2 end
};

typedef ov_uint_t (*ov_stream_read_fun_t)(ov_obj_t obj, void *buf, ov_uint_t size, int *errcode);
typedef ov_uint_t (*ov_stream_write_fun_t)(ov_obj_t obj, const void *buf, ov_uint_t size, int *errcode);
typedef ov_uint_t (*ov_stream_ioctl_fun_t)(ov_obj_t obj, ov_uint_t request, uintptr_t arg, int *errcode);

// The table a stream type's protocol slot points at.
struct ov_stream_p_t {
    uint16_t name;               // protocol name: 0 for streams
    ov_stream_read_fun_t read;   // NULL: the object cannot read
    ov_stream_write_fun_t write; // NULL: the object cannot write
    ov_stream_ioctl_fun_t ioctl; // NULL: no control requests
    uint8_t is_text : 1;         // reads give str (else bytes)
    // Data for the modules that own such streams; passed through untouched here.
    uint8_t pyserial_readinto_compatibility : 1;
    uint8_t pyserial_read_compatibility : 1;
    uint8_t pyserial_dont_return_none_compatibility : 1;
};

// Operations asked of ov_get_stream_raise.
enum : int {
    OV_STREAM_OP_READ = 1,
    OV_STREAM_OP_WRITE = 2,
    OV_STREAM_OP_IOCTL = 4,
};

// Flags of ov_stream_rw.
enum : uint8_t {
    OV_STREAM_RW_READ = 0,
    OV_STREAM_RW_ONCE = 1, // return after the first successful transfer
    OV_STREAM_RW_WRITE = 2,
};

// The table of obj, or NULL when it is not a stream.
const ov_stream_p_t *ov_get_stream(ov_const_obj_t obj);
// The table; OSError "stream operation not supported" unless obj has it and
// every operation in flags (OV_STREAM_OP_*).
const ov_stream_p_t *ov_get_stream_raise(ov_obj_t obj, int flags);

// Reads (or writes, with OV_STREAM_RW_WRITE) until size bytes are moved, an
// operation moves 0 bytes (end), or one fails; OV_STREAM_RW_ONCE stops
// after the first successful transfer.  Returns the count (an EAGAIN after
// some bytes moved counts as success), or OV_STREAM_FAILED with the errno in
// *errcode.  The caller has checked that the operation exists.
ov_uint_t ov_stream_rw(ov_obj_t obj, void *buf, ov_uint_t size, int *errcode, uint8_t flags);
static inline ov_uint_t ov_stream_read_exactly(ov_obj_t obj, void *buf, ov_uint_t size, int *errcode) {
    return ov_stream_rw(obj, buf, size, errcode, OV_STREAM_RW_READ);
}
static inline ov_uint_t ov_stream_write_exactly(ov_obj_t obj, const void *buf, ov_uint_t size, int *errcode) {
    return ov_stream_rw(obj, (void *)buf, size, errcode, OV_STREAM_RW_WRITE);
}

// Writes len bytes (ov_stream_rw with flags): the count as a small int,
// None on EAGAIN; OSError(errno) for other failures.
ov_obj_t ov_stream_write(ov_obj_t obj, const void *buf, size_t len, uint8_t flags);
// A printer's write function whose data is a stream object: lets a stream
// serve as an ov_print_t (print(..., file=s)).
void ov_stream_write_adaptor(void *self, const char *buf, size_t len);

// The new absolute position, or OV_STREAM_FAILED with *errcode.
ov_uint_t ov_stream_seek(ov_obj_t obj, ov_int_t offset, int whence, int *errcode);
// Control requests; failures raise OSError(errno).  Both return None.
ov_obj_t ov_stream_close(ov_obj_t obj);
ov_obj_t ov_stream_flush(ov_obj_t obj);

// The next line of a stream (iteration of OV_TYPEBIT_ITER_LINES types), or
// OV_ITER_DONE at an empty line.
ov_obj_t ov_stream_unbuffered_iter(ov_obj_t self);

// The shared method objects for stream types' method tables.
extern const ov_obj_fun_builtin_var_t ov_stream_read_obj;                   // read([size])
extern const ov_obj_fun_builtin_var_t ov_stream_readinto_obj;               // readinto(buf[, max] | [, off, max])
extern const ov_obj_fun_builtin_var_t ov_stream_unbuffered_readline_obj;    // readline([size])
extern const ov_obj_fun_builtin_fixed_t ov_stream_unbuffered_readlines_obj; // readlines()
extern const ov_obj_fun_builtin_var_t ov_stream_write_obj;                  // write(buf[, max] | [, off, max])
extern const ov_obj_fun_builtin_var_t ov_stream_seek_obj;                   // seek(offset[, whence])
extern const ov_obj_fun_builtin_fixed_t ov_stream_tell_obj;                 // tell()
extern const ov_obj_fun_builtin_fixed_t ov_stream_flush_obj;                // flush()
extern const ov_obj_fun_builtin_fixed_t ov_stream_close_obj;                // close()
extern const ov_obj_fun_builtin_fixed_t ov_stream___enter___obj;            // the stream itself
extern const ov_obj_fun_builtin_var_t ov_stream___exit___obj;               // close(), whatever the arguments
