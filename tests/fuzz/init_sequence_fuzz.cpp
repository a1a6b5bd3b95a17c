// Fuzz target: the controller init-sequence walker of BusDisplay.
//
// Input: the sequence itself, copied into a buffer of exactly its size (so
// the address checker sees any read past the end).  The walk must hand out
// only entries that lie wholly inside the buffer, in order and back to
// back; it must end at the buffer's end exactly when the validity check
// says the sequence is whole; and the entries, written back out in the
// entry format, must give the bytes walked.  Anything else aborts.
//
// Registered in tests/fuzz/CMakeLists.txt as
//   tw_fuzz_target(init_sequence CORPUS init_sequence SOURCES shared-module/busdisplay/init_sequence.cpp ...)
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "shared-module/busdisplay/init_sequence.h"

namespace {

[[noreturn]] void fail(const char *what) {
    fprintf(stderr, "init_sequence_fuzz: %s\n", what);
    abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::vector<uint8_t> sequence(data, data + size);
    const uint8_t *seq = sequence.data();
    size_t offset = 0;
    std::vector<uint8_t> rewritten;
    busdisplay_init_entry_t entry;
    busdisplay_init_step_t step;
    while ((step = busdisplay_init_sequence_next(seq, size, &offset, &entry)) == busdisplay_init_step_t::entry) {
        if (entry.length > 127 || entry.data < seq + 2 || entry.data + entry.length > seq + size || offset > size) {
            fail("an entry reaches outside the buffer");
        }
        rewritten.push_back(entry.command);
        size_t at = rewritten.size();
        rewritten.push_back(entry.length);
        rewritten.insert(rewritten.end(), entry.data, entry.data + entry.length);
        size_t expected_end = rewritten.size();
        if (offset == expected_end + 1) {
            // The entry carried a delay byte.
            rewritten[at] |= 0x80;
            uint8_t d = seq[offset - 1];
            if (entry.delay_ms != (d == 255 ? 500 : d)) {
                fail("a delay byte read wrongly");
            }
            rewritten.push_back(d);
        } else if (offset != expected_end || entry.delay_ms != 10) {
            fail("entries are not back to back");
        }
    }
    bool valid = busdisplay_init_sequence_valid(seq, size);
    if (valid != (step == busdisplay_init_step_t::end)) {
        fail("the validity check disagrees with the walk");
    }
    if (step == busdisplay_init_step_t::end && offset != size) {
        fail("the walk ended before the buffer did");
    }
    if (step == busdisplay_init_step_t::malformed && offset >= size) {
        fail("a malformed entry was reported where none is left");
    }
    if (rewritten.size() != offset || (offset > 0 && memcmp(rewritten.data(), seq, offset) != 0)) {
        fail("the entries walked do not give back their bytes");
    }
    return 0;
}
