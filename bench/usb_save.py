#!/usr/bin/env python3
"""Saving files on the running board from the computer, the way a user does: the drive mounted
with nbdfuse, mcopy into it, fsync (the computer's synchronise).  Prints, per round:

- the throughput of writing a 100 KB file (mcopy through fsync), against the same mcopy onto a
  local copy of the drive image (the computer's own disk) as a ratio;
- the flash erases and page programs the save cost on the board's chip (from the board's log);
- the latency from the end of the last synchronise to the first line the new code.py prints.

Figures hold for one run on one machine.

    python3 bench/usb_save.py --tarnwick build/Release/sim/host/tarnwick [--rounds 3]
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', 'tests', 'system'))
from board import Board  # noqa: E402

SIZE = 100 * 1024
COUNTERS = re.compile(r'flash: (\d+) erases, (\d+) programs')


def flash_counters(board):
    found = COUNTERS.findall(board.log())
    return tuple(int(x) for x in found[-1]) if found else (0, 0)


class Mounted:
    def __init__(self, sock, where):
        self.mnt = where
        os.makedirs(where, exist_ok=True)
        self.disk = os.path.join(where, 'disk')
        self.proc = subprocess.Popen(['nbdfuse', self.disk, '--unix', sock],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 10
        while not os.path.exists(self.disk):
            if time.monotonic() > deadline:
                sys.exit('nbdfuse did not start')
            time.sleep(0.02)

    def close(self):
        subprocess.run(['fusermount3', '-u', self.mnt], capture_output=True)
        self.proc.wait(10)


def save(image, src, name):
    """mcopy then fsync; returns (seconds taken, time the synchronise ended)."""
    start = time.perf_counter()
    r = subprocess.run(['mcopy', '-o', '-i', image + '@@512', src, '::' + name], capture_output=True)
    if r.returncode != 0:
        sys.exit('mcopy failed: %s' % r.stderr.decode())
    fd = os.open(image, os.O_RDWR)
    os.fsync(fd)
    os.close(fd)
    end = time.perf_counter()
    return end - start, end


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--tarnwick', required=True)
    ap.add_argument('--rounds', type=int, default=3)
    args = ap.parse_args()
    for tool in ('nbdfuse', 'fusermount3', 'mcopy'):
        if not shutil.which(tool):
            sys.exit('needs %s (libnbd-bin, fuse3, mtools)' % tool)

    with tempfile.TemporaryDirectory() as tmp:
        state = os.path.join(tmp, 'board')
        board = Board(args.tarnwick, state)
        try:
            board.read_until('Hello World!', 20)
            sock = os.path.join(state, 'usb.sock')
            payload = os.path.join(tmp, 'data.bin')
            with open(payload, 'wb') as f:
                f.write(os.urandom(SIZE))
            for rnd in range(args.rounds):
                # The computer's own disk: the same save onto a local copy of the drive.
                m = Mounted(sock, os.path.join(tmp, 'mnt'))
                local = os.path.join(tmp, 'local.img')
                with open(m.disk, 'rb') as src, open(local, 'wb') as dst:
                    shutil.copyfileobj(src, dst)
                local_s, _ = save(local, payload, 'local.bin')
                before = flash_counters(board)
                board_s, _ = save(m.disk, payload, 'data%d.bin' % rnd)
                m.close()
                board.wait_log('usb: the computer', 5)
                time.sleep(0.2)
                after = flash_counters(board)
                # A new program: the time from the end of the synchronise to its first line.
                program = os.path.join(tmp, 'code.py')
                with open(program, 'w') as f:
                    f.write('print("round %d first line")\n' % rnd)
                mark = len(board.output)
                m = Mounted(sock, os.path.join(tmp, 'mnt'))
                _, synced = save(m.disk, program, 'code.py')
                board.read_until('round %d first line' % rnd, 10, start=mark)
                latency = time.perf_counter() - synced
                m.close()
                print('round %d: 100 KB in %.3f s (%.0f KB/s), %.1fx the local image\'s %.3f s; '
                      'flash %d erases, %d programs; last synchronise to first line %.0f ms'
                      % (rnd, board_s, SIZE / 1024 / board_s, board_s / local_s, local_s,
                         after[0] - before[0], after[1] - before[1], latency * 1000))
                sys.stdout.flush()
        finally:
            board.stop()


if __name__ == '__main__':
    main()
