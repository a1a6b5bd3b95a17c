#!/usr/bin/env python3
"""Run audio_bench (the firmware's synthesizer and mixer pulled as the I2S
feeder pulls them) and print its figures, CPU seconds per second of audio
(0.05 = 5% of real time), with the same arithmetic done by the tests'
Python models (tests/system/synthio_model.py, the mixer model of
tests/system/test_audio_mixer.py) under CPython in the same run, and the
ratio.  The best of the rounds counts for each side.

    cmake -S . -B build/Release -G Ninja -DCMAKE_BUILD_TYPE=Release
    ninja -C build/Release audio_bench
    python3 bench/run_audio_bench.py --bench build/Release/bench/audio_bench [--rounds 3]
"""

import argparse
import os
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', 'tests', 'system'))
import synthio_model as M  # noqa: E402
import test_audio_mixer as MX  # noqa: E402


def parse(text):
    out = {}
    for line in text.splitlines():
        parts = line.split()
        if len(parts) == 3:
            out[parts[0]] = float(parts[1])
    return out


def cpython_synth(filtered, seconds=0.25):
    """The model doing the bench's synthesizer work: CPU s per audio s."""
    vib = M.LFO(rate=5.0, scale=0.02)
    sweep = M.LFO(rate=0.7, scale=1500.0, offset=2500.0)
    s = M.Synthesizer(sample_rate=22050)
    for i in range(12):
        f = M.Biquad('LOW_PASS', sweep, Q=1.2) if filtered else None
        s.press(M.Note(110.0 * (1 + i * 0.37), envelope=M.Envelope(attack_time=0.02, release_time=0.5), bend=vib,
                       filter=f))
    t0 = time.process_time()
    s.stream(int(22050 * seconds))
    return (time.process_time() - t0) / seconds


def cpython_mixer(seconds=0.25):
    """The mixer model doing the bench's mixer work: 4 looping stereo voices."""
    samples = [(i * 7919) % 40000 - 20000 for i in range(2000)]
    n_buffers = int(22050 * seconds / 128)
    t0 = time.process_time()
    mix = None
    for v in range(4):
        level = M.LFO(rate=2.0, scale=0.3, offset=0.6) if v == 0 else 0.5
        out = MX.block_voice_model(samples, 2, 2, 1024, level, 0.0, 22050, n_buffers)
        mix = out if mix is None else [MX.clamp16(a + b) for a, b in zip(mix, out)]
    return (time.process_time() - t0) / seconds


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--bench', required=True)
    ap.add_argument('--rounds', type=int, default=3)
    a = ap.parse_args()
    best = {}
    py = {}
    for _ in range(a.rounds):
        for k, v in parse(subprocess.run([a.bench], capture_output=True, text=True, check=True).stdout).items():
            best[k] = min(best.get(k, v), v)
        for k, filtered in (('synth_12_env_lfo_rt', False), ('synth_12_filter_rt', True)):
            v = cpython_synth(filtered)
            py[k] = min(py.get(k, v), v)
        v = cpython_mixer()
        py['mixer_4_voices_rt'] = min(py.get('mixer_4_voices_rt', v), v)
    print('%-22s %12s %12s %8s' % ('figure', 'tarnwick', 'cpython', 'ratio'))
    for k in ('synth_12_env_lfo_rt', 'synth_12_filter_rt', 'mixer_4_voices_rt'):
        if k in py:
            print('%-22s %12.5f %12.5f %8.4f' % (k, best[k], py[k], best[k] / py[k]))
        else:
            print('%-22s %12.5f %12s %8s' % (k, best[k], '-', '-'))
    print('(CPU seconds per second of audio; below 1 keeps up with real time)')


if __name__ == '__main__':
    main()
