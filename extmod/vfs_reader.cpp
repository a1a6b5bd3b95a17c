// The lexer's file reader: source text pulled a byte at a time from a file
// opened "rb" through the VFS, through a small buffer refilled by reads.
//
// Invariant: bufpos <= buflen while more bytes may come; once a read gives
// nothing, buflen is 0 and bufpos 1 (end seen), and every later call
// answers OV_READER_EOF without touching the file.
#include <cerrno>

#include "extmod/vfs.h"
#include "py/misc.h"
#include "py/qstr.h"
#include "py/reader.h"
#include "py/runtime.h"
#include "py/stream.h"

// Heap block of the state: header plus buffer, 256 bytes in all.
static constexpr size_t READER_BLOCK = 256;
static constexpr uint8_t READER_BUFSIZE = READER_BLOCK - offsetof(ov_reader_vfs_t, buf);

static int vfs_reader_readbyte(void *data) {
    ov_reader_vfs_t *r = (ov_reader_vfs_t *)data;
    if (r->bufpos >= r->buflen) {
        if (r->bufpos > r->buflen) {
            return OV_READER_EOF;
        }
        const ov_stream_p_t *s = ov_get_stream(r->file);
        int err = 0;
        ov_uint_t n = s->read(r->file, r->buf, r->bufsize, &err);
        if (n == OV_STREAM_FAILED) {
            r->buflen = 0;
            r->bufpos = 1;
            ov_raise_OSError(err);
        }
        if (n == 0) {
            r->buflen = 0;
            r->bufpos = 1;
            return OV_READER_EOF;
        }
        r->buflen = (uint8_t)n;
        r->bufpos = 0;
    }
    return r->buf[r->bufpos++];
}

static void vfs_reader_close(void *data) {
    ov_reader_vfs_t *r = (ov_reader_vfs_t *)data;
    ov_stream_close(r->file);
    m_free(r);
}

void ov_reader_new_file(ov_reader_t *reader, qstr filename) {
    ov_obj_t args[2] = {ov_obj_new_qstr(filename), ov_obj_new_qstr(OV_QSTR_rb)};
    ov_obj_t file = ov_vfs_open(2, args, nullptr);
    if (ov_get_stream(file) == nullptr || ov_get_stream(file)->read == nullptr) {
        ov_raise_OSError(EINVAL);
    }
    ov_reader_vfs_t *r = (ov_reader_vfs_t *)m_malloc(READER_BLOCK);
    r->file = file;
    r->bufpos = 0;
    r->buflen = 0;
    r->bufsize = READER_BUFSIZE;
    reader->data = r;
    reader->readbyte = vfs_reader_readbyte;
    reader->close = vfs_reader_close;
}
