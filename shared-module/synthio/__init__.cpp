// Synthesis of one buffer, channel allocation, envelopes and pitch bend.
// Per buffer: start a block tick, then for each occupied channel run its
// oscillator (16.16 phase over the waveform's loop), optional ring
// modulation and filter, scale by the Q15 loudness and add into a 32-bit
// sum; soft-clip the sum to 16 bits; step every envelope.
#include "shared-module/synthio/__init__.h"

#include <cmath>
#include <cstring>

#include "py/misc.h"
#include "py/argcheck.h"
#include "py/objarray.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "shared-module/synthio/Biquad.h"
#include "shared-module/synthio/Note.h"
#include "shared-module/synthio/block.h"

// One period is two samples, low then high. It serves as the default waveform when the synth is
// given none.
static const int16_t square_wave[] = {-32768, 32767};
// The twelve semitones from 8372 Hz (MIDI note 120) down in octaves.
static const uint16_t note_rates[12] = {8372, 8870, 9397, 9956, 10548, 11175, 11840, 12544, 13290, 14080, 14917, 15804};
// round((2^(i/12) - 1) x 32768): the bend table, one entry a semitone.
static const uint16_t bend_table[13] = {0,     1948,  4013,  6200,  8517,  10972, 13573,
                                        16329, 19248, 22341, 25618, 29090, 32768};

// The returned pointer refers to the object's own buffer and nothing is copied here, so the caller
// has to keep the object referenced for as long as it uses the samples.
void synthio_waveform_parse(ov_obj_t obj, qstr what, const int16_t **buf, uint32_t *len) {
    ov_buffer_info_t info;
    ov_get_buffer(obj, &info, OV_BUF_WANT_READ | OV_BUF_RAISE_IF_ABSENT);
    if (info.typecode != 'h') {
        ov_raise_ValueError_varg("%q must be array of type 'h'", what);
    }
    // info.len is in bytes, hence the halving. The upper limit keeps phases within 32 bits: 16384
    // samples in 16.16 is 2^30, and adding a step of at most half of that still fits.
    ov_arg_validate_length_range(info.len / 2, 2, SYNTHIO_WAVEFORM_MAX_LENGTH, what);
    *buf = (const int16_t *)info.buf;
    *len = (uint32_t)(info.len / 2);
}

uint32_t synthio_frequency_scaled(ov_float_t hz) { return (uint32_t)(int64_t)(hz * 65536.0f + 0.5f); }

// Splits b into whole octaves, applied as a shift, and a fraction, looked up by semitone with
// linear interpolation. The multiplier m is Q15, from 1.0 (0x8000) to just under 2.0. For b =
// 16384, half an octave, k = 6 and t = 0, so m = 13572 + 32768 = 46340, a ratio of 1.4142. For b =
// -16384 the octave is -1 with the same m, and the shift of 16 instead of 15 gives 0.7071.
uint64_t synthio_pitch_bend(uint32_t f, int32_t b) {
    int32_t o = b >> 15; // whole octaves, floor
    uint32_t x = (uint32_t)(b & 0x7FFF) * 24;
    // k is at most 11, because 32767 * 24 is just under 12 * 65536. The table's 13th entry exists
    // for the k + 1 lookup.
    uint32_t k = x >> 16, t = x & 0xFFFF;
    uint32_t m = ((t * bend_table[k + 1] + bend_table[k] * (0xFFFF - t)) >> 16) + 0x8000;
    uint64_t p = (uint64_t)f * m;
    int shift = 15 - o;
    return shift >= 0 ? p >> shift : p << -shift;
}

// ---- envelopes ----------------------------------------------------------------

static int16_t envelope_rate(uint32_t sample_rate, ov_float_t time, int32_t diff) {
    // n is the length of the phase in samples. A time that rounds to no samples gives the largest
    // step, so the level arrives in a single step.
    int32_t n = (int32_t)roundf((ov_float_t)sample_rate * time);
    if (n <= 0) {
        return 32767;
    }
    // The step is the change per 256 samples. At 48000 Hz, 0.1 s is 4800 samples, so a full-scale
    // rise gives 32767 * 256 / 4800 = 1747.
    int32_t r = (diff < 0 ? -diff : diff) * 256 / n;
    // The minimum of 1 keeps a very long phase moving, since integer division would otherwise
    // yield 0 and the level would never reach its target.
    r = r < 1 ? 1 : r > 32767 ? 32767 : r;
    return (int16_t)(diff < 0 ? -r : r);
}

void synthio_envelope_definition_set(synthio_envelope_definition_t *def, ov_obj_t envelope_obj, uint32_t sample_rate) {
    // Without an envelope a note reaches full level in one step, holds it, and falls to zero in
    // one step after release.
    if (envelope_obj == ov_const_none) {
        def->attack_level = def->sustain_level = 32767;
        def->attack_step = 32767;
        def->decay_step = def->release_step = -32767;
        return;
    }
    // An Envelope: (attack_time, decay_time, release_time, attack_level, sustain_level), validated floats.
    size_t n;
    ov_obj_t *items;
    ov_obj_tuple_get(envelope_obj, &n, &items);
    ov_float_t attack_time = ov_obj_get_float(items[0]);
    ov_float_t decay_time = ov_obj_get_float(items[1]);
    ov_float_t release_time = ov_obj_get_float(items[2]);
    ov_float_t attack_level = ov_obj_get_float(items[3]);
    ov_float_t sustain_level = ov_obj_get_float(items[4]);
    def->attack_level = (uint16_t)(int32_t)(attack_level * 32767);
    // Sustain is a fraction of the attack level, not of full scale: with both at 0.5 the attack
    // level is 16383 and the sustain level 8191.
    def->sustain_level = (uint16_t)(int32_t)(sustain_level * 32767 * attack_level);
    def->attack_step = envelope_rate(sample_rate, attack_time, def->attack_level);
    // envelope_rate gets a positive distance and its result is negated, so that a zero time, which
    // returns +32767, also becomes a falling step.
    def->decay_step = (int16_t)-envelope_rate(sample_rate, decay_time, def->attack_level - def->sustain_level);
    // The release step is sized for a fall from the sustain level. When that is 0 the attack level
    // is used, which gives a note released during attack or decay a usable slope. The step is
    // fixed, so a release from a higher level takes longer than release_time.
    def->release_step =
        (int16_t)-envelope_rate(sample_rate, release_time, def->sustain_level ? def->sustain_level : def->attack_level);
}

// Advances the envelope by n samples, in whole steps of 256, and carries the remainder in substep.
// Two calls with n = 200 make one step and leave 144.
void synthio_envelope_step(synthio_envelope_state_t *state, const synthio_envelope_definition_t *def, uint32_t n) {
    uint32_t substep = state->substep + n;
    // The level is held in 32 bits because level plus step can exceed 16 bits before it is
    // clamped, for example 32767 + 32767.
    int32_t level = state->level;
    while (substep >= 256) {
        substep -= 256;
        switch (state->state) {
            case SYNTHIO_ENVELOPE_STATE_ATTACK:
                level += def->attack_step;
                if (level >= def->attack_level) {
                    level = def->attack_level;
                    state->state = SYNTHIO_ENVELOPE_STATE_DECAY;
                }
                break;
            case SYNTHIO_ENVELOPE_STATE_DECAY:
                level += def->decay_step;
                if (level <= def->sustain_level) {
                    level = def->sustain_level;
                    state->state = SYNTHIO_ENVELOPE_STATE_SUSTAIN;
                }
                break;
            case SYNTHIO_ENVELOPE_STATE_RELEASE:
                level += def->release_step;
                if (level < 0) {
                    // The state stays RELEASE at level 0; synthio_synth_synthesize frees the
                    // channel when it next sees that level.
                    level = 0;
                }
                break;
            case SYNTHIO_ENVELOPE_STATE_SUSTAIN: break;
        }
    }
    state->level = (int16_t)level;
    state->substep = (uint16_t)substep;
}

// Integer notes, and Notes whose envelope is None, follow the synth's global envelope. The lookup
// is repeated for each step, so a newly set global envelope also affects notes already sounding.
static const synthio_envelope_definition_t *channel_envelope(synthio_synth_t *synth, int chan) {
    ov_obj_t note = synth->span.note_obj[chan];
    if (ov_obj_is_type(note, &synthio_note_type)) {
        auto *n = ov_obj_to_ptr<synthio_note_obj_t>(note);
        if (n->envelope_obj != ov_const_none) {
            return &n->envelope_def;
        }
    }
    return &synth->global_envelope_definition;
}

// ---- set-up --------------------------------------------------------------------

void synthio_synth_init(synthio_synth_t *synth, uint32_t sample_rate, uint8_t channel_count, ov_obj_t waveform_obj,
                        ov_obj_t envelope_obj) {
    synth->waveform = square_wave;
    synth->waveform_len = 2;
    if (waveform_obj != ov_const_none) {
        synthio_waveform_parse(waveform_obj, OV_QSTR_waveform, &synth->waveform, &synth->waveform_len);
    }
    synth->waveform_obj = waveform_obj;
    synth->filter_obj = ov_const_none;
    synth->envelope_obj = ov_const_none;
    synth->base.sample_rate = sample_rate;
    synth->base.bits_per_sample = 16;
    synth->base.samples_signed = 1;
    synth->base.single_buffer = false;
    // This is a size in bytes: two channels need 2 * 256 * 2 = 1024.
    synth->base.max_buffer_length = channel_count * SYNTHIO_MAX_DUR * 2;
    synth->buffer_length = (uint16_t)synth->base.max_buffer_length;
    synth->last_buffer_length = 0;
    synth->other_channel = 255;
    synth->buffer_index = synth->other_buffer_index = 0;
    synth->total_envelope = 0;
    synth->span.dur = 0;
    for (int i = 0; i < SYNTHIO_MAX_POLYPHONY; ++i) {
        synth->span.note_obj[i] = ov_const_none;
        synth->accum[i] = synth->ring_accum[i] = 0;
        synth->envelope_state[i] = {0, 0, SYNTHIO_ENVELOPE_STATE_RELEASE};
    }
    // A null buffers[0] is what synthio_synth_deinited tests, so the synth counts as deinitialised
    // until its allocations are made.
    synth->buffers[0] = synth->buffers[1] = nullptr;
    synth->mix = nullptr;
    synth->voice = nullptr;
    synth->base.channel_count = channel_count;
    // The envelope steps are computed from base.sample_rate, which therefore has to be set before
    // this call.
    synthio_synth_set_envelope(synth, envelope_obj);
    // The sums live with the synth, not on the feeder's small stack.
    synth->buffers[0] = (int16_t *)m_malloc_maybe_without_collect(synth->buffer_length);
    synth->buffers[1] = (int16_t *)m_malloc_maybe_without_collect(synth->buffer_length);
    synth->mix = (int32_t *)m_malloc_maybe_without_collect(channel_count * SYNTHIO_MAX_DUR * sizeof(int32_t));
    synth->voice = (int16_t *)m_malloc_maybe_without_collect(SYNTHIO_MAX_DUR * sizeof(int16_t));
    // If one allocation fails, all four pointers are dropped before raising, so no partly built
    // synth is left behind.
    if (synth->buffers[0] == nullptr || synth->buffers[1] == nullptr || synth->mix == nullptr ||
        synth->voice == nullptr) {
        synthio_synth_deinit(synth);
        m_malloc_fail(synth->buffer_length);
    }
    memset(synth->buffers[0], 0, synth->buffer_length);
    memset(synth->buffers[1], 0, synth->buffer_length);
}

// Taking the lock keeps the buffers from disappearing in the middle of a synthesis run. The memory
// is only unreferenced here, not freed explicitly.
void synthio_synth_deinit(synthio_synth_t *synth) {
    audiosample_lock();
    synth->buffers[0] = synth->buffers[1] = nullptr;
    synth->mix = nullptr;
    synth->voice = nullptr;
    audiosample_mark_deinit(&synth->base);
    audiosample_unlock();
}

bool synthio_synth_deinited(const synthio_synth_t *synth) { return synth->buffers[0] == nullptr; }

void synthio_synth_set_envelope(synthio_synth_t *synth, ov_obj_t envelope_obj) {
    synthio_envelope_definition_t def;
    // The definition is built in a local outside the lock, because reading the envelope may raise.
    // The feeder then sees either the old definition or the complete new one.
    synthio_envelope_definition_set(&def, envelope_obj, synth->base.sample_rate);
    audiosample_lock();
    synth->envelope_obj = envelope_obj;
    synth->global_envelope_definition = def;
    audiosample_unlock();
}

void synthio_synth_reset_buffer(synthio_synth_t *synth, bool single_channel_output, uint8_t channel) {
    // In single-channel mode the reset for channel 0 does the work and the one for channel 1 is
    // ignored.
    if (single_channel_output && channel == 1) {
        return;
    }
    // Forgets the half of the last buffer still to be served, so the next request synthesizes
    // afresh. Notes, phases and envelopes carry on.
    synth->other_channel = 255;
}

// ---- channels ------------------------------------------------------------------

int synthio_span_find(const synthio_synth_t *synth, ov_obj_t note) {
    // Searching for None returns the first free channel, which is how a press finds its place.
    for (int i = 0; i < SYNTHIO_MAX_POLYPHONY; ++i) {
        if (synth->span.note_obj[i] == note) {
            return i;
        }
    }
    return -1;
}

void synthio_span_change_note(synthio_synth_t *synth, ov_obj_t old_note, ov_obj_t new_note) {
    if (new_note != ov_const_none) {
        int chan = synthio_span_find(synth, new_note);
        if (chan >= 0) {
            // A note that is already sounding restarts its attack on the same channel from its
            // present level and phase, which avoids a jump and keeps the note in one channel.
            synth->envelope_state[chan].state = SYNTHIO_ENVELOPE_STATE_ATTACK; // level kept
            return;
        }
    }
    int chan = synthio_span_find(synth, old_note);
    if (chan < 0 && old_note == ov_const_none) {
        // No channel free: take over the quietest one that is releasing.
        int32_t lowest = 32768;
        for (int i = 0; i < SYNTHIO_MAX_POLYPHONY; ++i) {
            if (synth->envelope_state[i].state == SYNTHIO_ENVELOPE_STATE_RELEASE &&
                synth->envelope_state[i].level < lowest) {
                lowest = synth->envelope_state[i].level;
                chan = i;
            }
        }
    }
    // Either a press found no free or releasing channel and is dropped, or a release named a note
    // that is not playing.
    if (chan < 0) {
        return;
    }
    if (new_note == ov_const_none) {
        synth->envelope_state[chan].state = SYNTHIO_ENVELOPE_STATE_RELEASE;
        return;
    }
    synth->span.note_obj[chan] = new_note;
    synthio_envelope_state_t *st = &synth->envelope_state[chan];
    st->level = 0;
    st->substep = 0;
    st->state = SYNTHIO_ENVELOPE_STATE_ATTACK;
    // The first attack step is taken now because synthesis frees a channel whose level is 0; the
    // new note would otherwise be removed before it was heard.
    synthio_envelope_step(st, channel_envelope(synth, chan), 256);
    synth->accum[chan] = 0;
    synth->ring_accum[chan] = 0;
}

void synthio_synth_release_all(synthio_synth_t *synth) {
    for (int i = 0; i < SYNTHIO_MAX_POLYPHONY; ++i) {
        if (synth->span.note_obj[i] != ov_const_none) {
            // The notes keep their channels while they fade; only synthesis frees them, once the
            // level is 0.
            synth->envelope_state[i].state = SYNTHIO_ENVELOPE_STATE_RELEASE;
        }
    }
}

// ---- synthesis -----------------------------------------------------------------

static int32_t sat16(int32_t n, int s) {
    n /= 1 << s; // toward zero
    return n < -32768 ? -32768 : n > 32767 ? 32767 : n;
}

// The loop [s, e) of a waveform of len samples from two loop-point slots.
static void loop_points(synthio_block_slot_t *start, synthio_block_slot_t *end, uint32_t len, uint32_t *s,
                        uint32_t *e) {
    *s = (uint32_t)synthio_block_slot_get_limited(start, 0, (ov_float_t)(len - 1));
    *e = (uint32_t)synthio_block_slot_get_limited(end, (ov_float_t)(*s + 1), (ov_float_t)len);
}

// Brings a phase back into [0, E) after it left the loop, however far it went.
static inline uint32_t wrap_phase(uint32_t phase, uint32_t S, uint32_t E) {
    // The modulo covers a phase several loops too far, as can happen when the loop points move.
    // With a loop of [2, 10), phase 10.5 becomes 2.5. A phase below S is left alone, so samples
    // ahead of the loop play once as a lead-in.
    if (phase >= E) {
        phase = S + (phase - S) % (E - S);
    }
    return phase;
}

static void run_oscillator(int16_t *out, uint32_t dur, const int16_t *wave, uint32_t *accum, uint32_t rate, uint32_t s,
                           uint32_t e) {
    uint32_t S = s << 16, E = e << 16;
    // The loop or waveform may have changed since the last buffer, so the stored phase is wrapped
    // before use.
    uint32_t phase = wrap_phase(*accum, S, E);
    for (uint32_t i = 0; i < dur; ++i) {
        // The phase advances before the read, and the sample is taken without interpolation. The
        // final phase is stored so that the next buffer continues the wave.
        phase = wrap_phase(phase + rate, S, E);
        out[i] = wave[phase >> 16];
    }
    *accum = phase;
}

void synthio_synth_synthesize(synthio_synth_t *synth, uint8_t **bufptr, uint32_t *buffer_length, uint8_t channel) {
    // The other channel of an interleaved buffer that is already made: only the start pointer
    // moves by one sample, and neither blocks nor envelopes advance a second time.
    if (channel == synth->other_channel) {
        *buffer_length = synth->last_buffer_length;
        *bufptr = (uint8_t *)(synth->buffers[synth->other_buffer_index] + channel);
        synth->other_channel = 255;
        return;
    }
    // The tick has to start before a block input is read, or the blocks would return values cached
    // for the previous buffer.
    shared_bindings_synthio_lfo_tick(synth->base.sample_rate, SYNTHIO_MAX_DUR);
    // A span longer than 256 frames is played in slices: 600 frames come out as 256, 256 and 88.
    uint32_t old_dur = synth->span.dur;
    uint32_t dur = old_dur < SYNTHIO_MAX_DUR ? old_dur : SYNTHIO_MAX_DUR;
    synth->span.dur -= dur;
    // Alternating buffers leaves the previously returned one intact while this one is being
    // filled.
    synth->buffer_index = !synth->buffer_index;
    synth->other_channel = 1 - channel;
    synth->other_buffer_index = synth->buffer_index;
    int16_t *out_buffer = synth->buffers[synth->buffer_index];
    uint8_t channels = synth->base.channel_count;
    uint32_t sr = synth->base.sample_rate;

    int32_t *acc = synth->mix;
    memset(acc, 0, dur * channels * sizeof(int32_t));
    int16_t *tmp = synth->voice;

    for (int chan = 0; chan < SYNTHIO_MAX_POLYPHONY; ++chan) {
        ov_obj_t note_obj = synth->span.note_obj[chan];
        if (note_obj == ov_const_none) {
            continue;
        }
        // Here a finished note gives up its channel. That includes a note that decayed to a
        // sustain level of 0 without being released.
        if (synth->envelope_state[chan].level == 0) {
            synth->span.note_obj[chan] = ov_const_none;
            continue;
        }
        int32_t L0 = synth->envelope_state[chan].level, L1 = L0;
        const int16_t *wave = synth->waveform;
        uint32_t s = 0, e = synth->waveform_len;
        uint64_t rate;
        synthio_note_obj_t *note = nullptr;
        if (ov_obj_is_small_int(note_obj)) {
            uint32_t k = (uint32_t)ov_obj_small_int_value(note_obj);
            // The table holds octave 10, so note k is table >> (10 - k / 12) Hz, which in 16.16 is
            // a left shift by k / 12 + 6. Note 69 gives 14080 << 11 = 440 * 65536. Multiplying by
            // the samples per period and dividing by the sample rate yields the phase step, with
            // sr / 2 for rounding.
            rate = ((((uint64_t)synth->waveform_len * note_rates[k % 12]) << (k / 12 + 6)) + sr / 2) / sr;
        } else {
            note = ov_obj_to_ptr<synthio_note_obj_t>(note_obj);
            uint64_t f = synthio_note_step(note, &L0, &L1);
            if (note->waveform_buf != nullptr) {
                wave = note->waveform_buf;
                loop_points(&note->waveform_loop_start, &note->waveform_loop_end, note->waveform_len, &s, &e);
            }
            // One pass of the loop is one period, so the step scales with e - s, and moving the
            // loop points changes the timbre but not the pitch.
            rate = ((uint64_t)(e - s) * f + sr / 2) / sr;
        }
        // The limit also guarantees that the rate fits the 32-bit cast below and that phase + rate
        // cannot wrap.
        if (rate > (uint64_t)(e << 16) / 2) {
            continue; // above half the loop: silent, while its envelope runs on
        }
        run_oscillator(tmp, dur, wave, &synth->accum[chan], (uint32_t)rate, s, e);

        if (note != nullptr && note->ring_frequency_scaled != 0 && note->ring_waveform_buf != nullptr) {
            uint32_t rs, re;
            loop_points(&note->ring_waveform_loop_start, &note->ring_waveform_loop_end, note->ring_waveform_len, &rs,
                        &re);
            uint64_t ring_rate = ((uint64_t)(re - rs) * note->ring_frequency_bent + sr / 2) / sr;
            // A ring frequency that is too high for either loop skips the modulation and leaves
            // the voice as it is.
            if (ring_rate <= (uint64_t)(re << 16) / 2 && ring_rate <= (uint64_t)(e << 16) / 2) {
                uint32_t RS = rs << 16, RE = re << 16;
                uint32_t phase = wrap_phase(synth->ring_accum[chan], RS, RE);
                for (uint32_t i = 0; i < dur; ++i) {
                    phase = wrap_phase(phase + (uint32_t)ring_rate, RS, RE);
                    int32_t product = (int32_t)note->ring_waveform_buf[phase >> 16] * tmp[i];
                    // The bias makes the shift round toward zero for negative products: -1 becomes
                    // 0, where a plain shift would give -1.
                    int32_t v = (product + (product < 0 ? 32767 : 0)) >> 15;
                    tmp[i] = (int16_t)(v > 32767 ? 32767 : v); // -32768 squared
                }
                synth->ring_accum[chan] = phase;
            }
        }
        // The filter works on the ring-modulated voice before loudness is applied. Its history is
        // kept in the note, not in the filter object.
        if (note != nullptr && note->filter_obj != ov_const_none) {
            auto *filter = ov_obj_to_ptr<synthio_biquad_t>(note->filter_obj);
            common_hal_synthio_biquad_tick(filter);
            synthio_biquad_filter_samples(filter, &note->filter_state, tmp, dur);
        }
        if (channels == 1) {
            for (uint32_t i = 0; i < dur; ++i) {
                // Dividing by 2^16 rather than 2^15 mixes each voice at half scale: 32767 * 32767
                // becomes 16383. Mono output uses L0 alone.
                acc[i] += sat16(L0 * tmp[i], 16);
            }
        } else {
            for (uint32_t i = 0; i < dur; ++i) {
                acc[2 * i] += sat16(L0 * tmp[i], 16);
                acc[2 * i + 1] += sat16(L1 * tmp[i], 16);
            }
        }
    }

    // Beyond 28000 the slope drops to 735 / 65536, about 1/89. Even twelve voices at the sat16
    // limit, 12 * 32767 = 393204, come out as 28000 + 4095 = 32095, so the cast to 16 bits loses
    // nothing.
    for (uint32_t i = 0; i < dur * channels; ++i) {
        int32_t v = acc[i];
        if (v > 28000) {
            v = 28000 + (((v - 28000) * 735) >> 16);
        } else if (v < -28000) {
            v = -28000 + (((v + 28000) * 735) >> 16);
        }
        out_buffer[i] = (int16_t)v;
    }

    // Envelopes step after mixing, so a whole buffer uses the level it began with. Channels
    // skipped as too high in pitch are stepped too.
    uint32_t env_n = old_dur < SYNTHIO_MAX_DUR ? old_dur : SYNTHIO_MAX_DUR;
    for (int chan = 0; chan < SYNTHIO_MAX_POLYPHONY; ++chan) {
        if (synth->span.note_obj[chan] != ov_const_none) {
            synthio_envelope_step(&synth->envelope_state[chan], channel_envelope(synth, chan), env_n);
        }
    }
    synth->last_buffer_length = (uint16_t)(dur * channels * 2);
    *buffer_length = synth->last_buffer_length;
    *bufptr = (uint8_t *)(out_buffer + channel);
}
