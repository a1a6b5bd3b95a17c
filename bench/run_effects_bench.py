#!/usr/bin/env python3
"""Run effects_bench (the firmware's Freeverb and Filter pulled as the I2S
feeder pulls them, 44.1 kHz stereo) and print its figures, CPU seconds per
second of audio (0.05 = 5% of real time), with the same arithmetic done by
the tests' Python model (tests/system/audio_effects_model.py) under
CPython in the same run, and the ratio.  The best of the rounds counts.

    cmake -S . -B build/Release -G Ninja -DCMAKE_BUILD_TYPE=Release
    ninja -C build/Release effects_bench
    python3 bench/run_effects_bench.py --bench build/Release/bench/effects_bench [--rounds 3]
"""

import argparse
import os
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', 'tests', 'system'))
import audio_effects_model as FX  # noqa: E402
import synthio_model as M  # noqa: E402

RATE = 44100


def parse(text):
    out = {}
    for line in text.splitlines():
        parts = line.split()
        if len(parts) == 3:
            out[parts[0]] = float(parts[1])
    return out


def source():
    return [((i * 7919) % 50000) - 25000 for i in range(4000)]


def cpython(effect, seconds=0.1):
    """The model doing the bench's work: CPU s per audio s."""
    src = source()
    if effect == 'freeverb':
        fx = FX.Freeverb(M.LFO(rate=0.5, scale=0.3, offset=0.6), 0.5, 0.5, 2)
    else:
        fx = FX.Filter([M.Biquad('LOW_PASS', 2000.0), M.Biquad('HIGH_PASS', 200.0)], 0.8, 2, 16)
    n_buffers = int(RATE * seconds / 512)
    t0 = time.process_time()
    FX.pull(src, 2, 16, 2048, n_buffers, RATE, fx.chunk)
    return (time.process_time() - t0) / (n_buffers * 512 / RATE)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--bench', default='build/Release/bench/effects_bench')
    ap.add_argument('--rounds', type=int, default=3)
    a = ap.parse_args()
    best = {}
    for _ in range(a.rounds):
        figs = parse(subprocess.run([a.bench], capture_output=True, text=True, check=True).stdout)
        for k, v in figs.items():
            best[k] = min(v, best.get(k, v))
    for name, eff in (('freeverb_stereo_44k_rt', 'freeverb'), ('filter_stereo_44k_rt', 'filter')):
        py = min(cpython(eff) for _ in range(a.rounds))
        ours = best[name]
        print('%-24s tarnwick %.5f  cpython-model %.5f  ratio %.4f' % (name, ours, py, ours / py))


if __name__ == '__main__':
    main()
