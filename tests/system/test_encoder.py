"""rotaryio from outside: a program on the drive counts an encoder that the
test turns through the control socket (speeds, both directions, bouncing
contacts); an encoder left behind by a finished run is released, so turning
it afterwards touches nothing of the freed heap."""
import os
import subprocess
import sys
import unittest

import test_pins
from test_pins import BoardCase

EXE = os.environ.get('TARNWICK', '')

COUNTER = '''\
import board, rotaryio, time
enc = rotaryio.IncrementalEncoder(board.D2, board.D3)
print("ready", enc.position, enc.divisor)
last = 0
while True:
    p = enc.position
    if p == 12:
        enc.position = p = 100
    if p != last:
        print("pos", p)
        last = p
    time.sleep(0.002)
'''

LEFT_BEHIND = '''\
import board, rotaryio
enc = rotaryio.IncrementalEncoder(board.D2, board.D3)
print("made", enc.position)
'''


class Encoder(BoardCase):
    def test_turns_are_counted(self):
        b = self.boot(COUNTER, '--attach', 'encoder@gpio:a=D2,b=D3')
        b.read_until(b'ready 0 4\r\n', timeout=30)
        c = self.ctl()
        # (quarter steps, pause between them, bounces per change, the count shown after)
        for steps, interval_us, bounce, shown in ((40, 500, 0, 10), (-12, 100, 0, 7), (20, 0, 3, 100),
                                                  (-8, 50, 2, 98), (6, 0, 0, 99), (2, 0, 0, 100)):
            start = len(b.output)
            c.request('encoder', a='D2', steps=steps, interval_us=interval_us, bounce=bounce)
            b.read_until(b'pos %d\r\n' % shown, start=start)

    def test_released_after_the_run(self):
        b = self.boot(LEFT_BEHIND, '--attach', 'encoder@gpio:a=D2,b=D3')
        b.read_until(b'made 0\r\n', timeout=30)
        b.read_until(test_pins.PRESS_ANY_KEY, timeout=30)
        c = self.ctl()
        c.request('encoder', a='D2', steps=400, interval_us=0, bounce=1)
        self.assertEqual(c.request('pin', pin='D2')['pin'], 'P1_04')
        start = len(b.output)
        b.send(b'\r')
        b.read_until(b'>>> ', start=start, timeout=30)
        b.send(b'print(6 * 7)\r')
        b.read_until(b'42\r\n', start=start)
        self.assertIsNone(b.proc.poll())

    def test_bad_requests(self):
        self.boot(LEFT_BEHIND, '--attach', 'encoder@gpio:a=D2,b=D3')
        c = self.ctl()
        for args in ({'a': 'D9', 'steps': 1}, {'a': 'D2', 'steps': 'x'}, {'steps': 1}):
            r = c.send_line(__import__('json').dumps(dict(cmd='encoder', **args)))
            self.assertFalse(r['ok'])
        self.assertFalse(c.send_line('{"cmd": "attach", "spec": "encoder@gpio:a=D2,b=D5"}')['ok'])
        self.assertTrue(c.send_line('{"cmd": "attach", "spec": "i2creg@i2c:0x40"}')['ok'])
        self.assertIn('0x40:i2creg', c.request('buses')['i2c']['devices'])


if __name__ == '__main__':
    if len(sys.argv) > 1:
        EXE = sys.argv.pop(1)
        test_pins.EXE = EXE
    unittest.main()
