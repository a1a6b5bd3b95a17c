#!/usr/bin/env python3
"""Pin figures of the simulated board, as raw numbers (the reference
interpreter has no pins to compare with):

- toggles per second from Python: bench/pin_toggle.py under `tarnwick run`,
  best of --rounds;
- latency from a control-socket pin change to the program seeing it: a
  board whose code.py copies PUSH_BUTTON_1 to LED1 in a busy loop; the
  button is pressed and released through control.sock --presses times and
  the latency is the board-time gap, from the pin history, between the
  button's change and the LED's.

    python3 bench/pin_bench.py --tarnwick build/Release/sim/host/tarnwick [--rounds 3] [--presses 100]
"""
import argparse
import json
import os
import re
import socket
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', 'tests', 'system'))
from board import Board, drive_image, put_on_drive  # noqa: E402

FOLLOWER = '''\
import board, digitalio
button = digitalio.DigitalInOut(board.PUSH_BUTTON_1)
button.switch_to_input(pull=digitalio.Pull.UP)
led = digitalio.DigitalInOut(board.LED1)
led.switch_to_output(True)
print("following")
while True:
    v = button.value
    if v != led.value:
        led.value = v
'''


def toggles_per_second(tarnwick, rounds):
    best = 0.0
    for _ in range(rounds):
        out = subprocess.run([tarnwick, 'run', os.path.join(HERE, 'pin_toggle.py')], capture_output=True, text=True,
                             check=True).stdout
        m = re.search(r'toggles (\d+) seconds ([\d.e+-]+)', out)
        best = max(best, int(m.group(1)) / float(m.group(2)))
    return best


def request(sock, buf, **req):
    sock.sendall(json.dumps(req).encode() + b'\n')
    while b'\n' not in buf[0]:
        buf[0] += sock.recv(65536)
    line, buf[0] = buf[0].split(b'\n', 1)
    reply = json.loads(line)
    if not reply['ok']:
        sys.exit('board: %s' % reply['error'])
    return reply


def latencies(tarnwick, presses):
    with tempfile.TemporaryDirectory() as tmp:
        state = os.path.join(tmp, 'board')
        subprocess.run([tarnwick, '--dir', state, '--once'], capture_output=True, stdin=subprocess.DEVNULL, timeout=60)
        if drive_image(state) is None:
            sys.exit('no drive image (mtools missing?)')
        put_on_drive(state, 'code.py', FOLLOWER)
        b = Board(tarnwick, state)
        try:
            b.read_until(b'following', timeout=30)
            s = socket.socket(socket.AF_UNIX)
            s.connect(os.path.join(state, 'control.sock'))
            buf = [b'']
            gaps = []
            for i in range(presses):
                level = 0 if i % 2 == 0 else None
                mark = request(s, buf, cmd='mark')['mark']
                request(s, buf, cmd='pin', pin='PUSH_BUTTON_1', drive=level)
                want = 0 if level == 0 else 1
                deadline = time.monotonic() + 5
                while True:
                    ev = request(s, buf, cmd='history', since=mark)['events']
                    button = [e['t_us'] for e in ev if e['pin'] == 'P0_23' and e['level'] == want]
                    led = [e['t_us'] for e in ev if e['pin'] == 'P0_29' and e['level'] == want]
                    if button and led:
                        gaps.append(led[0] - button[0])
                        break
                    if time.monotonic() > deadline:
                        sys.exit('the program never followed the button')
            s.close()
            return gaps
        finally:
            b.stop()


def main():
    ap = argparse.ArgumentParser(description=__doc__.split('\n\n')[0])
    ap.add_argument('--tarnwick', default=os.path.join(HERE, '..', 'build', 'Release', 'sim', 'host', 'tarnwick'))
    ap.add_argument('--rounds', type=int, default=3)
    ap.add_argument('--presses', type=int, default=100)
    args = ap.parse_args()
    rate = toggles_per_second(args.tarnwick, args.rounds)
    print('pin toggles per second from Python: %.0f (best of %d)' % (rate, args.rounds))
    gaps = sorted(latencies(args.tarnwick, args.presses))
    print('control-socket pin change to the program seeing it, board time, %d changes: median %d us, '
          '95th percentile %d us, max %d us' % (len(gaps), statistics.median(gaps), gaps[int(len(gaps) * 0.95) - 1],
                                                gaps[-1]))


if __name__ == '__main__':
    main()
