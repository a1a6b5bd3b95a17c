// zlib.decompress over zlib's inflate.  zlib's allocator hooks take the
// interpreter heap (its state is found by the collector through the stream
// record on the machine stack), so its memory is the program's and goes
// with the run.
//
// Bounds: the output starts at the input length rounded up to 16 bytes and
// grows in steps as it fills, each step only while the heap can give it.
// When it cannot, the output and zlib's state are released and a collection
// hands emptied heap areas back to the outer heap before MemoryError is
// raised: a decompression bomb costs the program its heap, never the
// supervisor its outer heap.
#include "shared-module/zlib/__init__.h"

#include <cstring>
#include <zlib.h>

#include "py/gc.h"
#include "py/misc.h"
#include "py/objarray.h"
#include "py/objint.h"
#include "py/runtime.h"

namespace {

// zlib asks for byte arrays (its window) with size 1: they hold no
// pointers, so the collector need not scan them.  Its state record does.
voidpf heap_alloc(voidpf opaque, uInt items, uInt size) {
    size_t n;
    if (__builtin_mul_overflow((size_t)items, (size_t)size, &n)) {
        n = SIZE_MAX;
    }
    void *p = size == 1 ? m_malloc_maybe_without_collect(n) : m_malloc_maybe(n);
    if (p == nullptr) {
        *(size_t *)opaque = n; // for the MemoryError's message
    }
    return p;
}

void heap_free(voidpf, voidpf p) { m_free(p); }

// What zlib calls a data error covers checksums too; those are -4 here.
int status_of(int ret, const z_stream &strm) {
    if (ret == Z_DATA_ERROR && strm.msg != nullptr &&
        (strcmp(strm.msg, "incorrect data check") == 0 || strcmp(strm.msg, "incorrect length check") == 0)) {
        return -4;
    }
    if (ret == Z_NEED_DICT) {
        return Z_DATA_ERROR; // a preset dictionary is never available
    }
    return ret;
}

// The next capacity of the output: a quarter more, at least 256 bytes, so
// that a large output costs a bounded number of copies.
size_t grown_capacity(size_t cap) {
    size_t step = cap / 4 < 256 ? 256 : OV_ALIGN_UP(cap / 4, 16);
    return cap + step;
}

struct inflation_t {
    z_stream strm;  // zlib's state hangs off strm.state
    uint8_t *out;   // the output block (start of a heap block)
    size_t cap;     // its size
    size_t refused; // the size of the request zlib's allocator could not serve
};

void release(inflation_t *inf, bool started) {
    if (started) {
        inflateEnd(&inf->strm);
    }
    m_free(inf->out);
    inf->out = nullptr;
}

[[noreturn]] void fail_memory(inflation_t *inf, bool started, size_t wanted) {
    release(inf, started);
    gc_collect();
    m_malloc_fail(wanted);
}

[[noreturn]] void fail_status(inflation_t *inf, int status) {
    release(inf, true);
    ov_raise_type_arg(&ov_type_ValueError, ov_obj_new_small_int(status));
}

} // namespace

ov_obj_t common_hal_zlib_decompress(const uint8_t *data, size_t len, ov_int_t wbits) {
    inflation_t inf;
    memset(&inf, 0, sizeof inf);
    inf.cap = OV_ALIGN_UP(len, 16);
    if (inf.cap == 0) {
        inf.cap = 16;
    }
    inf.out = (uint8_t *)m_malloc_maybe_without_collect(inf.cap);
    if (inf.out == nullptr) {
        fail_memory(&inf, false, inf.cap);
    }
    inf.strm.zalloc = heap_alloc;
    inf.strm.zfree = heap_free;
    inf.strm.opaque = &inf.refused;
    inf.strm.next_in = const_cast<Bytef *>(data);
    inf.strm.avail_in = (uInt)len;
    inf.strm.next_out = inf.out;
    inf.strm.avail_out = (uInt)inf.cap;
    int ret = inflateInit2(&inf.strm, (int)wbits);
    if (ret == Z_MEM_ERROR) {
        fail_memory(&inf, false, inf.refused);
    }
    if (ret != Z_OK) {
        release(&inf, false);
        ov_raise_type_arg(&ov_type_ValueError, ov_obj_new_small_int(ret));
    }
    for (;;) {
        if (inf.strm.avail_out == 0) {
            size_t used = inf.cap;
            // In place first (no copy, no second block), then moved; the
            // smallest step when a larger one cannot be had.
            const struct {
                size_t cap;
                bool move;
            } tries[] = {
                {grown_capacity(used), false}, {used + 256, false}, {grown_capacity(used), true}, {used + 256, true}};
            uint8_t *grown = nullptr;
            size_t cap = 0;
            for (const auto &t : tries) {
                grown = (uint8_t *)m_realloc_maybe(inf.out, t.cap, t.move);
                if (grown != nullptr) {
                    cap = t.cap;
                    break;
                }
            }
            if (grown == nullptr) {
                fail_memory(&inf, true, used + 256);
            }
            inf.out = grown;
            inf.cap = cap;
            inf.strm.next_out = grown + used;
            inf.strm.avail_out = (uInt)(cap - used);
        }
        ret = inflate(&inf.strm, Z_NO_FLUSH);
        if (ret == Z_STREAM_END) {
            break;
        }
        if (ret == Z_OK || (ret == Z_BUF_ERROR && inf.strm.avail_out == 0)) {
            continue;
        }
        if (ret == Z_MEM_ERROR) {
            fail_memory(&inf, true, inf.refused);
        }
        // Z_BUF_ERROR with room left: the input ended inside the stream.
        fail_status(&inf, status_of(ret, inf.strm));
    }
    size_t n = inf.strm.total_out;
    inflateEnd(&inf.strm);
    uint8_t *out = inf.out;
    if (n < inf.cap) {
        // Shrinking stays in place; a zero-byte result keeps a 16-byte block.
        void *shrunk = m_realloc_maybe(out, n == 0 ? 1 : n, false);
        if (shrunk != nullptr) {
            out = (uint8_t *)shrunk;
        }
    }
    ov_obj_t result = ov_obj_new_bytearray_by_ref(n, out);
    gc_keep_alive(out);
    return result;
}
