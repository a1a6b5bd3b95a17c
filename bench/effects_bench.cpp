// effects_bench: the CPU cost of the audio effects, measured on the
// firmware's own code (build it in Release) by pulling buffers the way the
// I2S feeder does, on one thread.  Prints one "name value unit" line per
// figure; run_effects_bench.py pairs each with the tests' Python model of
// the same arithmetic under CPython.
//
// Figures (CPU seconds per second of audio, so 0.05 is 5% of real time):
//   freeverb_stereo_44k_rt   Freeverb, 44.1 kHz stereo 16-bit, roomsize an LFO
//   filter_stereo_44k_rt     Filter with two Biquads in series, 44.1 kHz stereo
//
// Invariant: every object a figure uses is a local of its step, on the
// machine stack the collector scans.
#include <time.h>

#include <cstdio>

#include "py/misc.h"
#include "py/objarray.h"
#include "py/objfun.h"
#include "py/objtuple.h"
#include "py/qstr.h"
#include "shared-bindings/synthio/__init__.h"
#include "shared-bindings/util/enum.h"
#include "shared-module/audiocore/RawSample.h"
#include "shared-module/audiofilters/Filter.h"
#include "shared-module/audiofreeverb/Freeverb.h"
#include "shared-module/synthio/Biquad.h"
#include "shared-module/synthio/LFO.h"
#include "tools/cross_vm.h"

namespace {

double cpu_s() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return (double)ts.tv_sec + (double)ts.tv_nsec * 1e-9;
}

ov_obj_t num(double v) { return ov_obj_new_float((ov_float_t)v); }
ov_obj_t key(qstr q) { return ov_obj_new_qstr(q); }
ov_obj_t small(int v) { return ov_obj_new_small_int(v); }

ov_obj_t make(const ov_obj_type_t *type, size_t n_pos, size_t n_kw, const ov_obj_t *args) {
    return ov_call_function_n_kw(ov_obj_from_ptr(type), n_pos, n_kw, args);
}

// Pulls `seconds` of audio from a source; the CPU seconds per audio second.
double pull(ov_obj_t source, double seconds) {
    audiosample_base_t *base = audiosample_base(source);
    audiosample_reset_buffer(source, false, 0);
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

// A looping stereo 44.1 kHz source of busy 16-bit samples.
ov_obj_t stereo_source() {
    ov_obj_t data = array_new('h', 4000);
    auto *samples = (int16_t *)ov_obj_to_ptr<ov_obj_array_t>(data)->items;
    for (int i = 0; i < 4000; ++i) {
        samples[i] = (int16_t)((i * 7919) % 50000 - 25000);
    }
    ov_obj_t args[] = {data, key(OV_QSTR_channel_count), small(2), key(OV_QSTR_sample_rate), small(44100)};
    return make(&audioio_rawsample_type, 1, 2, args);
}

struct figures_t {
    double freeverb, filter;
};

void run(void *arg) {
    auto *out = (figures_t *)arg;
    ov_obj_t lfo_args[] = {key(OV_QSTR_rate), num(0.5), key(OV_QSTR_scale), num(0.3), key(OV_QSTR_offset), num(0.6)};
    ov_obj_t room = make(&synthio_lfo_type, 0, 3, lfo_args);
    ov_obj_t rargs[] = {key(OV_QSTR_roomsize),      room,     key(OV_QSTR_sample_rate), small(44100),
                        key(OV_QSTR_channel_count), small(2), key(OV_QSTR_buffer_size), small(2048)};
    ov_obj_t reverb = make(&audiofreeverb_freeverb_type, 0, 4, rargs);
    audiofilters_effect_play(ov_obj_to_ptr<audiofilters_effect_t>(reverb), stereo_source(), true);
    out->freeverb = pull(reverb, 20.0);

    ov_obj_t lp_args[] = {tw_enum_find(&synthio_filter_mode_type, SYNTHIO_LOW_PASS), num(2000.0)};
    ov_obj_t hp_args[] = {tw_enum_find(&synthio_filter_mode_type, SYNTHIO_HIGH_PASS), num(200.0)};
    ov_obj_t pair[] = {make(&synthio_biquad_type, 2, 0, lp_args), make(&synthio_biquad_type, 2, 0, hp_args)};
    ov_obj_t fargs[] = {key(OV_QSTR_filter),        ov_obj_new_tuple(2, pair),
                        key(OV_QSTR_mix),           num(0.8),
                        key(OV_QSTR_sample_rate),   small(44100),
                        key(OV_QSTR_channel_count), small(2),
                        key(OV_QSTR_buffer_size),   small(2048)};
    ov_obj_t filter = make(&audiofilters_filter_type, 0, 5, fargs);
    audiofilters_effect_play(ov_obj_to_ptr<audiofilters_effect_t>(filter), stereo_source(), true);
    out->filter = pull(filter, 20.0);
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
    printf("freeverb_stereo_44k_rt %.5f cpu_s_per_audio_s\n", f.freeverb);
    printf("filter_stereo_44k_rt %.5f cpu_s_per_audio_s\n", f.filter);
    cross_vm_deinit();
    return 0;
}
