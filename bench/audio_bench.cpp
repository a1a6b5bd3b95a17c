// audio_bench: the CPU cost of the audio sources, measured on the
// firmware's own code (build it in Release) by pulling buffers the way the
// I2S feeder does, on one thread.  Prints one "name value unit" line per
// figure; run_audio_bench.py pairs the synthesizer figures with the same
// arithmetic done by the tests' Python model under CPython.
//
// Figures (CPU seconds per second of audio, so 0.05 is 5% of real time):
//   synth_12_env_lfo_rt     Synthesizer at 22050 Hz, 12 Notes each with an
//       Envelope, all bent by one LFO
//   synth_12_filter_rt      the same with a low-pass Biquad on every note,
//       its frequency swept by a second LFO (coefficients every tick)
//   mixer_4_voices_rt       Mixer of 4 looping stereo 16-bit voices at
//       22050 Hz, one voice's level an LFO
//
// Invariant: every object a figure uses is a local of its step, on the
// machine stack the collector scans.
#include <time.h>

#include <cstdio>

#include "py/misc.h"
#include "py/objarray.h"
#include "py/objfun.h"
#include "py/qstr.h"
#include "shared-bindings/synthio/__init__.h"
#include "shared-bindings/util/enum.h"
#include "shared-module/audiocore/RawSample.h"
#include "shared-module/audiomixer/Mixer.h"
#include "shared-module/synthio/Biquad.h"
#include "shared-module/synthio/LFO.h"
#include "shared-module/synthio/Note.h"
#include "shared-module/synthio/Synthesizer.h"
#include "tools/cross_vm.h"

namespace {

double cpu_s() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return (double)ts.tv_sec + (double)ts.tv_nsec * 1e-9;
}

ov_obj_t num(double v) { return ov_obj_new_float((ov_float_t)v); }
ov_obj_t key(qstr q) { return ov_obj_new_qstr(q); }

// Calls a type with positional and keyword arguments (keys and values interleaved).
ov_obj_t make(const ov_obj_type_t *type, size_t n_pos, size_t n_kw, const ov_obj_t *args) {
    return ov_call_function_n_kw(ov_obj_from_ptr(type), n_pos, n_kw, args);
}

// Pulls `seconds` of audio from a source (rewound by the caller, as a
// player does before it starts); the CPU seconds per audio second.
double pull(ov_obj_t source, double seconds) {
    audiosample_base_t *base = audiosample_base(source);
    double frames_per_s = base->sample_rate;
    double frames = 0, t0 = cpu_s();
    uint32_t frame_bytes = base->channel_count * base->bits_per_sample / 8;
    volatile uint32_t sink = 0;
    while (frames < frames_per_s * seconds) {
        uint8_t *buf;
        uint32_t len;
        audiosample_lock();
        audiosample_get_buffer(source, false, 0, &buf, &len);
        audiosample_unlock();
        sink = sink + buf[0];
        frames += len / frame_bytes;
    }
    return (cpu_s() - t0) / (frames / frames_per_s);
}

struct figures_t {
    double env_lfo, filter, mixer;
};

void run(void *arg) {
    auto *out = (figures_t *)arg;
    for (int filtered = 0; filtered < 2; ++filtered) {
        ov_obj_t env_args[] = {key(OV_QSTR_attack_time), num(0.02), key(OV_QSTR_release_time), num(0.5)};
        ov_obj_t vib_args[] = {key(OV_QSTR_rate), num(5.0), key(OV_QSTR_scale), num(0.02)};
        ov_obj_t vib = make(&synthio_lfo_type, 0, 2, vib_args);
        ov_obj_t sweep_args[] = {key(OV_QSTR_rate),   num(0.7),   key(OV_QSTR_scale), num(1500.0),
                                 key(OV_QSTR_offset), num(2500.0)};
        ov_obj_t sweep = make(&synthio_lfo_type, 0, 3, sweep_args);
        ov_obj_t synth_args[] = {key(OV_QSTR_sample_rate), ov_obj_new_small_int(22050)};
        ov_obj_t synth = make(&synthio_synthesizer_type, 0, 1, synth_args);
        auto *s = ov_obj_to_ptr<synthio_synthesizer_obj_t>(synth);
        for (int i = 0; i < 12; ++i) {
            ov_obj_t filter = ov_const_none;
            if (filtered) {
                ov_obj_t fargs[] = {tw_enum_find(&synthio_filter_mode_type, SYNTHIO_LOW_PASS), sweep, key(OV_QSTR_Q),
                                    num(1.2)};
                filter = make(&synthio_biquad_type, 2, 1, fargs);
            }
            ov_obj_t nargs[] = {num(110.0 * (1 + i * 0.37)),
                                key(OV_QSTR_envelope),
                                make(&synthio_envelope_type, 0, 2, env_args),
                                key(OV_QSTR_bend),
                                vib,
                                key(OV_QSTR_filter),
                                filter};
            common_hal_synthio_synthesizer_press(s, make(&synthio_note_type, 1, 3, nargs));
        }
        audiosample_reset_buffer(synth, false, 0);
        double rt = pull(synth, 20.0);
        if (filtered) {
            out->filter = rt;
        } else {
            out->env_lfo = rt;
        }
    }
    ov_obj_t mixer_args[] = {key(OV_QSTR_voice_count),    ov_obj_new_small_int(4),  key(OV_QSTR_sample_rate),
                             ov_obj_new_small_int(22050), key(OV_QSTR_buffer_size), ov_obj_new_small_int(1024)};
    ov_obj_t mixer = make(&audiomixer_mixer_type, 0, 3, mixer_args);
    auto *m = ov_obj_to_ptr<audiomixer_mixer_obj_t>(mixer);
    audiosample_reset_buffer(mixer, false, 0); // before the voices start: a rewind stops them
    ov_obj_t data = array_new('h', 2000);
    auto *samples = (int16_t *)ov_obj_to_ptr<ov_obj_array_t>(data)->items;
    for (int i = 0; i < 2000; ++i) {
        samples[i] = (int16_t)((i * 7919) % 40000 - 20000);
    }
    ov_obj_t lfo_args[] = {key(OV_QSTR_rate), num(2.0), key(OV_QSTR_scale), num(0.3), key(OV_QSTR_offset), num(0.6)};
    ov_obj_t level = make(&synthio_lfo_type, 0, 3, lfo_args);
    for (int v = 0; v < 4; ++v) {
        ov_obj_t args[] = {data, key(OV_QSTR_channel_count), ov_obj_new_small_int(2), key(OV_QSTR_sample_rate),
                           ov_obj_new_small_int(22050)};
        ov_obj_t raw = make(&audioio_rawsample_type, 1, 2, args);
        common_hal_audiomixer_mixervoice_play(m->voices[v], raw, true);
        if (v == 0) {
            synthio_block_assign_slot(level, &m->voices[v]->level, OV_QSTR_level);
        } else {
            m->voices[v]->level.obj = num(0.5);
        }
    }
    out->mixer = pull(mixer, 60.0);
}

} // namespace

int main() {
    if (!cross_vm_init({0x40000, 4096})) {
        return 1;
    }
    figures_t f = {};
    ov_obj_t exc = OV_NO_OBJECT;
    if (!cross_vm_run(run, &f, &exc)) {
        cross_vm_print_exception(stderr, exc);
        return 1;
    }
    printf("synth_12_env_lfo_rt %.5f cpu_s_per_audio_s\n", f.env_lfo);
    printf("synth_12_filter_rt %.5f cpu_s_per_audio_s\n", f.filter);
    printf("mixer_4_voices_rt %.5f cpu_s_per_audio_s\n", f.mixer);
    cross_vm_deinit();
    return 0;
}
