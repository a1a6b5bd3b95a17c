#!/usr/bin/python3
"""Image decoding under `tarnwick run`: jpegio decoding a 320x240 JPEG at
each scale (1, 1/2, 1/4, 1/8) into a Bitmap, and gifio playing a 160x120
animation frame by frame, against CPython with Pillow doing the same work
(Image.draft for the scaled JPEG decodes, seek and load for each GIF frame).

The files are made by ImageMagick and cjpeg when the runner starts.  Each
timed program times its own loop (time.monotonic_ns), so start-up is left
out; the best of --rounds runs counts.  Ratios are tarnwick's time over
CPython's: above 1 means slower.  Pillow decodes in native code, so the
ratio says how far the board's decoders are from a desktop library, not
from Python.  Figures hold for one run on one machine.

    /usr/bin/python3 bench/run_image_bench.py --tarnwick build/Release/sim/host/tarnwick [--rounds 5]
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile

JPEG_BOARD = '''
import displayio, jpegio, sys, time
scale = int(sys.argv[1])
d = jpegio.JpegDecoder()
data = open("photo.jpg", "rb").read()
n = 1 << scale
b = displayio.Bitmap((320 + n - 1) // n, (240 + n - 1) // n, 65536)
reps = 4 << scale
t = time.monotonic_ns()
for i in range(reps):
    d.open(data)
    d.decode(b, scale=scale)
t = time.monotonic_ns() - t
print(t // reps)
'''

JPEG_CPYTHON = '''
import io, sys, time
from PIL import Image
scale = int(sys.argv[1])
data = open("photo.jpg", "rb").read()
n = 1 << scale
reps = 4 << scale
t = time.monotonic_ns()
for i in range(reps):
    im = Image.open(io.BytesIO(data))
    im.draft("RGB", ((320 + n - 1) // n, (240 + n - 1) // n))
    im.load()
t = time.monotonic_ns() - t
print(t // reps)
'''

GIF_BOARD = '''
import gifio, time
g = gifio.OnDiskGif("anim.gif")
frames = 4 * g.frame_count
t = time.monotonic_ns()
for i in range(frames):
    g.next_frame()
t = time.monotonic_ns() - t
print(t // frames)
'''

GIF_CPYTHON = '''
import time
from PIL import Image
im = Image.open("anim.gif")
n = im.n_frames
frames = 4 * n
t = time.monotonic_ns()
for i in range(frames):
    im.seek(i % n)
    im.load()
t = time.monotonic_ns() - t
print(t // frames)
'''


def best(cmd, folder, program, args, rounds):
    with open(os.path.join(folder, 'prog.py'), 'w') as f:
        f.write(program)
    times = []
    for _ in range(rounds):
        out = subprocess.run(cmd + ['prog.py'] + args, cwd=folder, capture_output=True, check=True, text=True)
        times.append(int(out.stdout.split()[-1]))
    return min(times)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--tarnwick', required=True)
    ap.add_argument('--rounds', type=int, default=5)
    a = ap.parse_args()
    board = [os.path.abspath(a.tarnwick), 'run', '--ram', '2000000']
    cpython = ['/usr/bin/python3']
    folder = tempfile.mkdtemp()
    try:
        subprocess.run(['convert', 'rose:', '-resize', '320x240!', 'photo.ppm'], cwd=folder, check=True)
        with open(os.path.join(folder, 'photo.jpg'), 'wb') as f:
            subprocess.run(['cjpeg', '-quality', '85', 'photo.ppm'], cwd=folder, stdout=f, check=True)
        # Ten 160x120 frames, each with its own colour table.
        frames = []
        for i in range(10):
            frames += ['(', 'rose:', '-resize', '160x120!', '-modulate', '100,100,%d' % (10 * i), ')']
        subprocess.run(['convert', '-delay', '5'] + frames + ['-loop', '0', 'anim.gif'], cwd=folder, check=True)
        print('%-22s %12s %12s %8s' % ('work', 'tarnwick ms', 'cpython ms', 'ratio'))
        for scale in range(4):
            t = best(board, folder, JPEG_BOARD, [str(scale)], a.rounds)
            c = best(cpython, folder, JPEG_CPYTHON, [str(scale)], a.rounds)
            print('%-22s %12.2f %12.2f %8.2f' % ('jpeg 320x240 1/%d' % (1 << scale), t / 1e6, c / 1e6, t / c))
        t = best(board, folder, GIF_BOARD, [], a.rounds)
        c = best(cpython, folder, GIF_CPYTHON, [], a.rounds)
        print('%-22s %12.2f %12.2f %8.2f' % ('gif 160x120 frame', t / 1e6, c / 1e6, t / c))
        print('gif 160x120: %.1f frames/s on tarnwick, %.1f with CPython and Pillow' % (1e9 / t, 1e9 / c))
    finally:
        shutil.rmtree(folder)


if __name__ == '__main__':
    sys.exit(main())
