// Byte sources for the lexer: a reader is a three-word record of state and
// two functions, so the lexer pulls source text one byte at a time without
// knowing where it comes from (a buffer in memory, a file on a filesystem).
//
// Invariant: readbyte returns 0..255, or OV_READER_EOF (-1) at the end and
// on every call after it; close is called exactly once and releases the
// reader's state (and, for a memory reader that owns it, the buffer).
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/obj.h"

constexpr int OV_READER_EOF = -1;

struct ov_reader_t {
    void *data;                  // state of the concrete reader
    int (*readbyte)(void *data); // next byte 0..255, or OV_READER_EOF
    void (*close)(void *data);   // releases the state
};

// A reader over bytes in memory.
struct ov_reader_mem_t {
    size_t free_len; // when positive: the buffer's size, freed on close
    const uint8_t *beg;
    const uint8_t *cur; // next byte to hand out; beg <= cur <= end
    const uint8_t *end;
};

// A reader over a file opened through the filesystem.  The block is the
// 7-byte header plus bufsize bytes of buffer.
struct ov_reader_vfs_t {
    ov_obj_t file;   // the open stream object
    uint8_t bufpos;  // next byte of buf to hand out
    uint8_t buflen;  // bytes the last fill gave
    uint8_t bufsize; // capacity of buf, 9..255
    uint8_t buf[];
};
static_assert(offsetof(ov_reader_vfs_t, buf) == 7);

// Fills reader with a memory reader over buf[0..len).  free_len > 0 makes the
// reader own buf (a heap block of that size) and free it on close.
void ov_reader_new_mem(ov_reader_t *reader, const uint8_t *buf, size_t len, size_t free_len);

// Fills reader with a reader over the file, opened "rb" through the
// filesystem.  Raises OSError when it cannot be opened or read.
void ov_reader_new_file(ov_reader_t *reader, qstr filename);
