// hashlib before the crypto library has started, and zlib.decompress at
// the heap's limits: what only a look below Python shows (the rest of
// these modules is checked from outside, tests/system/test_data_codecs.py).
//
// Invariant of the fixture: each case starts on a small first heap area, so
// a decompression must grow the heap from the outer heap.
#include <zlib.h>

#include <string>
#include <vector>

#include "ports/zephyr-tw/supervisor/port_heap.h"
#include "py/gc.h"
#include "py/nlr.h"
#include "py/objdict.h"
#include "py/objstr.h"
#include "py/ovinit.h"
#include "py/runtime.h"
#include "shared-module/hashlib/Hash.h"
#include "shared-module/zlib/__init__.h"
#include "supervisor/port.h"
#include "tests/unit/run_code.h"
#include "tests/unit/text_of.h"
#include "tests/unit/vm_fixture.h"

namespace {

class DataCodecs : public VmFixture {
  protected:
    void SetUp() override {
        VmFixture::SetUp();
        ov_init();
        ov_obj_t globals = ov_obj_new_dict(4);
        ov_state_ctx.roots.dict_main = globals;
        ov_state_ctx.roots.dict_globals = ov_obj_to_ptr<ov_obj_dict_t>(globals);
        ov_state_ctx.roots.dict_locals = ov_obj_to_ptr<ov_obj_dict_t>(globals);
    }
};

TEST_F(DataCodecs, NoDigestWithoutTheCryptoLibrary) {
    // Each case is a process of its own: port_init has not run here yet.
    const char *src = "import hashlib\nout = hashlib.new('sha256', b'abc').digest().hex()[:16]\n";
    EXPECT_EQ(run_for_out(src), "RuntimeError: Crypto operation failed (-137)");
    EXPECT_EQ(run_for_out("import hashlib\nout = hashlib.sha1()\n"), "RuntimeError: Crypto operation failed (-137)");
    port_init();
    EXPECT_EQ(port_crypto_status(), PSA_SUCCESS);
    EXPECT_EQ(run_for_out(src), "'ba7816bf8f01cfea'");
}

std::vector<uint8_t> compressed(const std::vector<uint8_t> &plain) {
    uLongf n = compressBound(plain.size());
    std::vector<uint8_t> out(n);
    EXPECT_EQ(compress2(out.data(), &n, plain.data(), plain.size(), 9), Z_OK);
    out.resize(n);
    return out;
}

// Decompresses inside the interpreter; "" or the exception's description.
std::string decompress(const std::vector<uint8_t> &stream, size_t *out_len) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        ov_obj_t out = common_hal_zlib_decompress(stream.data(), stream.size(), 0);
        ov_buffer_info_t buf;
        ov_get_buffer(out, &buf, OV_BUF_WANT_READ);
        *out_len = buf.len;
        nlr_pop();
        return "";
    }
    return describe_exception(nlr.ret_val).substr(0, 11);
}

TEST_F(DataCodecs, BombCostsTheHeapNotTheOuterHeap) {
    std::vector<uint8_t> bomb = compressed(std::vector<uint8_t>(8 << 20));
    gc_collect();
    size_t outer_free = port_heap_get_largest_free_size();
    gc_info_t before;
    gc_info(&before);
    size_t len = 0;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(decompress(bomb, &len), "MemoryError");
        // The areas the attempt took are back with the outer heap at once,
        // before anything else (a saved traceback, say) needs it.
        EXPECT_EQ(port_heap_get_largest_free_size(), outer_free);
        gc_info_t after;
        gc_info(&after);
        EXPECT_EQ(after.total, before.total);
        EXPECT_LE(after.used, before.used + 256); // the exception's own record
    }
    // What fits is decompressed in full, into the room the bomb gave back.
    std::vector<uint8_t> plain(100000);
    for (size_t i = 0; i < plain.size(); ++i) {
        plain[i] = (uint8_t)(i * 7 % 251);
    }
    EXPECT_EQ(decompress(compressed(plain), &len), "");
    EXPECT_EQ(len, plain.size());
}

} // namespace
