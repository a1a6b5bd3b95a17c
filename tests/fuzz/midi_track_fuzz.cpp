// Fuzz target: the MIDI track reader and the MidiTrack source over
// arbitrary event bytes.
//
// Input: bytes 0-1 the tempo (ticks per second, 0 taken as 1), byte 2 picks
// the sample rate, the rest is the track.  The track is read span by span
// with the bare reader, then played as a MidiTrack for up to 400 buffers.
// Every buffer must be whole 16-bit samples of at most 256 frames, the
// reader must only move forward and stay inside the track, an error must
// point inside it (or at its end), and the source must end exactly when the
// reader says the track ended.  Anything else aborts.
//
// Registered in tests/fuzz/CMakeLists.txt as
//   tw_fuzz_target(midi_track CORPUS midi_track SOURCES shared-module/synthio/MidiTrack.cpp ...)
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "py/objmalloc.h"
#include "py/objstr.h"
#include "shared-module/synthio/MidiTrack.h"
#include "tests/fuzz/fuzz_vm.h"

namespace {

[[noreturn]] void fail(const char *what) {
    fprintf(stderr, "midi_track_fuzz: %s\n", what);
    abort();
}

constexpr uint32_t kRates[] = {8000, 11025, 22050, 44100, 1, 96000, 123};

struct note_count_t {
    uint32_t presses, releases;
};

void count_note(void *ctx, bool press, uint8_t note) {
    if (note > 127) {
        fail("a note number above 127");
    }
    auto *c = (note_count_t *)ctx;
    ++(press ? c->presses : c->releases);
}

void run(void *arg) {
    auto *in = (fuzz_input_t *)arg;
    if (in->size < 3) {
        return;
    }
    uint32_t tempo = (uint32_t)in->data[0] << 8 | in->data[1];
    if (tempo == 0) {
        tempo = 1;
    }
    uint32_t rate = kRates[in->data[2] % (sizeof kRates / sizeof kRates[0])];
    const uint8_t *track = in->data + 3;
    uint32_t len = (uint32_t)(in->size - 3);

    // The bare reader, span by span.
    synthio_midi_reader_t r = {track, len, 0, -1, false};
    note_count_t notes = {0, 0};
    bool first = true;
    for (int spans = 0; spans < 100000 && !r.ended; ++spans) {
        uint32_t before = r.pos;
        synthio_midi_read_span(&r, rate, tempo, count_note, &notes, first);
        first = false;
        if (r.pos < before || r.pos > len) {
            fail("the reader moved back or out of the track");
        }
        if (r.error_location >= 0 && (uint32_t)r.error_location > len) {
            fail("an error outside the track");
        }
        if (!r.ended && r.pos == before) {
            fail("the reader did not move");
        }
    }

    // The source, as a player pulls it.
    ov_obj_t bytes = ov_obj_new_bytes(track, len);
    size_t n;
    const uint8_t *data = ov_obj_str_get_data(bytes, &n);
    auto *t = ov_obj_malloc(synthio_miditrack_obj_t, &synthio_miditrack_type);
    common_hal_synthio_miditrack_construct(t, bytes, data, (uint32_t)n, tempo, rate, ov_const_none, ov_const_none);
    for (int pass = 0; pass < 2; ++pass) {
        synthio_miditrack_reset_buffer(ov_obj_from_ptr(t), false, 0);
        for (int i = 0; i < 400; ++i) {
            uint8_t *buf = nullptr;
            uint32_t blen = 0;
            audioio_get_buffer_result_t res = synthio_miditrack_get_buffer(ov_obj_from_ptr(t), false, 0, &buf, &blen);
            if (res == GET_BUFFER_ERROR || blen > 512 || blen % 2 != 0 || (blen > 0 && buf == nullptr)) {
                fail("a bad buffer");
            }
            if (t->pos > n || (t->error_location >= 0 && (uint32_t)t->error_location > n)) {
                fail("the track position left the track");
            }
            if (res == GET_BUFFER_DONE) {
                if (!t->ended) {
                    fail("done before the track ended");
                }
                if (t->error_location != r.error_location) {
                    fail("the source and the reader disagree on the error");
                }
                break;
            }
        }
    }
    // Tempo changes keep the remaining span sane.
    common_hal_synthio_miditrack_set_tempo(t, tempo * 3 + 1);
    common_hal_synthio_miditrack_set_tempo(t, 1);
    common_hal_synthio_miditrack_deinit(t);
    uint8_t *buf;
    uint32_t blen;
    if (synthio_miditrack_get_buffer(ov_obj_from_ptr(t), false, 0, &buf, &blen) != GET_BUFFER_ERROR || blen != 0) {
        fail("a deinitialised track gave samples");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz_vm_run_input("midi_track_fuzz", run, data, size);
    return 0;
}
