#!/usr/bin/env python3
"""Figures of showing a 320x240 BMP straight from the drive's file through
OnDiskBitmap (bench/ondiskbitmap_show.py under `tarnwick run` with a TFT
attached): the time of one full refresh from Python, and the number of
read calls made on the file per refresh (counted with strace on the
host file the program's folder maps to; the header's reads are counted
apart), for 24-bit, 16-bit and 8-bit files made by ImageMagick.

    python3 bench/run_ondiskbitmap_bench.py [--tarnwick PATH]

CPython has no displays: these are the board's figures alone, for one run
on one machine.
"""
import argparse
import os
import re
import shutil
import subprocess
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
PROGRAM = os.path.join(HERE, 'ondiskbitmap_show.py')
ATTACH = 'tft:320x240@spi:cs=D10,dc=D9,rst=D8'
EACH = re.compile(r'show: (\d+) refreshes, ([0-9.]+) ms each')
FORMS = [
    ('24-bit', ['BMP3:', '-type', 'truecolor']),
    ('16-bit 565', ['BMP:', '-define', 'bmp:subtype=RGB565']),
    ('8-bit', ['BMP3:', '-colors', '200', '-type', 'palette', '-compress', 'none']),
]


def reads_on(trace, name):
    """read() calls on the file descriptor that opened name."""
    fds, count = set(), 0
    opened = re.compile(r'openat\(.*"[^"]*%s", .*\) = (\d+)' % re.escape(name))
    read = re.compile(r'^(?:\d+ +)?read\((\d+),')
    with open(trace) as f:
        for line in f:
            m = opened.search(line)
            if m:
                fds.add(m.group(1))
                continue
            m = read.match(line)
            if m and m.group(1) in fds:
                count += 1
    return count


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--tarnwick', default=os.path.join(ROOT, 'build', 'Release', 'sim', 'host', 'tarnwick'))
    ap.add_argument('-n', type=int, default=5)
    args = ap.parse_args()
    with tempfile.TemporaryDirectory() as tmp:
        subprocess.run(['/usr/bin/convert', '-size', '320x240', 'plasma:fractal', '-seed', '7',
                        os.path.join(tmp, 'src.ppm')], check=True, capture_output=True)
        for label, form in FORMS:
            name = 'photo.bmp'
            subprocess.run(['/usr/bin/convert', os.path.join(tmp, 'src.ppm')] + form[1:] + [form[0] + os.path.join(tmp, name)],
                           check=True, capture_output=True)
            times = {}
            reads = {}
            for n in (0, args.n):
                trace = os.path.join(tmp, 'trace%d' % n)
                cmd = [args.tarnwick, 'run', '--root', tmp, '--attach', ATTACH, PROGRAM, name, str(n)]
                if shutil.which('strace'):
                    cmd = ['strace', '-f', '-e', 'trace=openat,read', '-o', trace] + cmd
                out = subprocess.run(cmd, capture_output=True, text=True, timeout=600)
                m = EACH.search(out.stdout)
                times[n] = float(m.group(2)) if m else None
                reads[n] = reads_on(trace, name) if os.path.exists(trace) else None
            per = (reads[args.n] - reads[0]) / args.n if reads[0] is not None else float('nan')
            print('%-11s %8.1f ms per full refresh, %7.0f file reads per refresh (%d for the header)'
                  % (label, times[args.n], per, reads[0]))


if __name__ == '__main__':
    main()
