// Byte sources for the lexer.  The memory reader hands out the bytes of a
// buffer; the file reader is supplied by the filesystem layer.
//
// Invariant: a memory reader's cur never passes end, so every read after
// the last byte returns OV_READER_EOF again.
#include <cerrno>

#include "py/misc.h"
#include "py/reader.h"
#include "py/runtime.h"

static int mem_readbyte(void *data) {
    ov_reader_mem_t *reader = (ov_reader_mem_t *)data;
    if (reader->cur < reader->end) {
        return *reader->cur++;
    }
    return OV_READER_EOF;
}

static void mem_close(void *data) {
    ov_reader_mem_t *reader = (ov_reader_mem_t *)data;
    if (reader->free_len > 0) {
        m_del(uint8_t, (uint8_t *)reader->beg, reader->free_len);
    }
    m_free(reader);
}

void ov_reader_new_mem(ov_reader_t *reader, const uint8_t *buf, size_t len, size_t free_len) {
    ov_reader_mem_t *rm = m_new_obj(ov_reader_mem_t);
    rm->free_len = free_len;
    rm->beg = buf;
    rm->cur = buf;
    rm->end = buf + len;
    reader->data = rm;
    reader->readbyte = mem_readbyte;
    reader->close = mem_close;
}

// Readers of files are the filesystem's (extmod/vfs_reader.cpp).
