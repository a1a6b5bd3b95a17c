"""The time module's calendar checked against the reference interpreter:
`tarnwick run` converts every day from 2000 to 2099 (at a time of day that
changes from day to day) and the edges of the 32-bit range, and the host's
time.gmtime, calendar.timegm and, for out-of-range fields, time.mktime in
UTC must agree item for item.  The same calendar turns the drive's file
stamps into os.stat times: files stamped by mtools (as a computer would)
from 1980 to 2107 must give the reference's seconds, also past 2**32."""
import calendar
import os
import subprocess
import sys
import tempfile
import time
import unittest

from board import TITLE, drive_image

EXE = os.environ.get('TARNWICK', '')

FIRST_DAY = calendar.timegm((2000, 1, 1, 0, 0, 0))
LAST_DAY = calendar.timegm((2099, 12, 31, 0, 0, 0))

# Seconds at the edges: the first accepted second, leap days, the century
# that is not a leap year, the last second of the 32-bit range.
EDGE_SECONDS = [946684800, 951782400, 951868799, 4107456000, 4107542399, 4107542400, 4102444799, 2**32 - 1]
# Seconds that must be refused, as an int or a float.
REFUSED_SECONDS = ['946684799', '2**32', '2**40', '-1', '4294967296.0', '1e20']

# Fields out of range, normalised the way the reference's mktime does in UTC.
ODD_FIELDS = [
    (2000, 13, 1, 0, 0, 0), (2000, 0, 1, 0, 0, 0), (2001, -11, 31, 0, 0, 0), (2000, 2, 30, 0, 0, 0),
    (2000, 3, 0, 0, 0, 0), (2000, 1, 1, 0, 0, -1), (2000, 1, 1, 24, 0, 0), (2000, 1, 1, -25, 61, 3601),
    (2004, 1, 366, 0, 0, 0), (2099, 12, 31, 23, 59, 60), (2100, 2, 29, 0, 0, 0), (2000, 25, 400, 100, -1000, 5),
]

PROGRAM = r'''
import time
d = %(first)d
while d <= %(last)d:
    s = d + (d // 86400 * 3613) %% 86400
    t = time.localtime(s)
    print(s, tuple(t), time.mktime(t))
    d += 86400
for s in %(edges)r:
    t = time.localtime(s)
    print(s, tuple(t), time.mktime(t))
for text in %(refused)r:
    try:
        time.localtime(eval(text))
        print(text, 'accepted')
    except OverflowError:
        print(text, 'OverflowError')
for f in %(odd)r:
    print(f, time.mktime(f + (0, 0, -1)))
for f in [(1999, 12, 31, 23, 59, 59), (2106, 2, 7, 6, 28, 16), (2000, 1, -10**9, 0, 0, 0)]:
    try:
        print(f, time.mktime(f + (0, 0, -1)))
    except OverflowError:
        print(f, 'OverflowError')
'''


def expected_lines():
    lines = []
    for s in list(range(FIRST_DAY, LAST_DAY + 1, 86400)):
        s += (s // 86400 * 3613) % 86400
        t = tuple(time.gmtime(s))[:8] + (-1,)
        lines.append('%d %r %d' % (s, t, calendar.timegm(t)))
    for s in EDGE_SECONDS:
        t = tuple(time.gmtime(s))[:8] + (-1,)
        lines.append('%d %r %d' % (s, t, calendar.timegm(t)))
    for text in REFUSED_SECONDS:
        lines.append('%s OverflowError' % text)
    os.environ['TZ'] = 'UTC'
    time.tzset()
    for f in ODD_FIELDS:
        lines.append('%r %d' % (f, int(time.mktime(f + (0, 0, 0)))))
    for f in [(1999, 12, 31, 23, 59, 59), (2106, 2, 7, 6, 28, 16), (2000, 1, -10**9, 0, 0, 0)]:
        lines.append('%r OverflowError' % (f,))
    return lines


class Calendar(unittest.TestCase):
    def test_agrees_with_the_reference(self):
        with tempfile.TemporaryDirectory() as tmp:
            prog = os.path.join(tmp, 'calendar_dump.py')
            with open(prog, 'w') as f:
                f.write(PROGRAM % {'first': FIRST_DAY, 'last': LAST_DAY, 'edges': EDGE_SECONDS,
                                   'refused': REFUSED_SECONDS, 'odd': ODD_FIELDS})
            r = subprocess.run([EXE, 'run', prog], capture_output=True, text=True, timeout=240,
                               stdin=subprocess.DEVNULL)
        self.assertEqual(r.returncode, 0, r.stderr)
        got = r.stdout.splitlines()
        want = expected_lines()
        self.assertEqual(len(got), len(want), r.stdout[-2000:])
        for g, w in zip(got, want):
            self.assertEqual(g, w)

    def test_drive_stamps_give_the_reference_seconds(self):
        stamps = [(1980, 1, 1, 0, 0, 0), (2000, 2, 29, 12, 30, 44), (2099, 12, 31, 23, 59, 58),
                  (2100, 3, 1, 0, 0, 0), (2106, 2, 7, 6, 28, 14), (2106, 2, 7, 6, 28, 16), (2107, 12, 31, 23, 59, 58)]
        with tempfile.TemporaryDirectory() as tmp:
            state = os.path.join(tmp, 'board')
            first = subprocess.run([EXE, '--dir', state, '--once'], capture_output=True, timeout=60,
                                   stdin=subprocess.DEVNULL)
            self.assertEqual(first.returncode, 0, first.stderr)
            image = drive_image(state)
            if image is None:
                self.skipTest('mtools missing')
            host_file = os.path.join(tmp, 'stamped')
            with open(host_file, 'w') as f:
                f.write('x')
            for i, stamp in enumerate(stamps):
                secs = calendar.timegm(stamp)
                os.utime(host_file, (secs, secs))
                subprocess.run(['mcopy', '-m', '-o', '-i', image, host_file, '::s%d.txt' % i], check=True,
                               capture_output=True, env=dict(os.environ, TZ='UTC'))
            prog = os.path.join(tmp, 'code.py')
            with open(prog, 'w') as f:
                f.write('import os\nfor i in range(%d):\n    print(os.stat("/s%%d.txt" %% i)[8])\n' % len(stamps))
            subprocess.run(['mcopy', '-o', '-i', image, prog, '::code.py'], check=True, capture_output=True)
            r = subprocess.run([EXE, '--dir', state, '--once'], capture_output=True, text=True, timeout=60,
                               stdin=subprocess.DEVNULL)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        shown = TITLE.sub(b'', r.stdout.encode()).decode()  # less the status line
        got = [int(line) for line in shown.split('code.py output:')[1].splitlines() if line.strip().isdigit()]
        self.assertEqual(got, [calendar.timegm(s) for s in stamps])


if __name__ == '__main__':
    if len(sys.argv) > 1:
        EXE = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
