"""Pins from outside: a program on the drive reads a button and drives LEDs
while the test plays the outside world through the control socket (pulls,
open drain, contention, the reset of every pin when a run ends); the status
LED's patterns on the virtual clock read back from the pin history and from
the VCD capture through sigrok-cli; resets by microcontroller.reset(), by
the socket and into safe mode; and the socket's handling of bad input."""
import importlib.machinery
import importlib.util
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import unittest

from board import Board, drive_image, put_on_drive

EXE = os.environ.get('TARNWICK', '')
HERE = os.path.dirname(os.path.abspath(__file__))
PRESS_ANY_KEY = b'Press any key to enter the REPL. Use CTRL-D to reload.\r\n'


def load_board_ctl():
    path = os.path.join(HERE, '..', '..', 'tools', 'board-ctl')
    loader = importlib.machinery.SourceFileLoader('board_ctl', path)
    spec = importlib.util.spec_from_loader('board_ctl', loader)
    module = importlib.util.module_from_spec(spec)
    loader.exec_module(module)
    return module


board_ctl = load_board_ctl()

BUTTON_LED = '''\
import board, digitalio, time
button = digitalio.DigitalInOut(board.PUSH_BUTTON_1)
button.switch_to_input(pull=digitalio.Pull.UP)
low = digitalio.DigitalInOut(board.PUSH_BUTTON_2)
low.switch_to_input(pull=digitalio.Pull.DOWN)
led = digitalio.DigitalInOut(board.LED1)
led.switch_to_output(True)
od = digitalio.DigitalInOut(board.D2)
od.switch_to_output(True, drive_mode=digitalio.DriveMode.OPEN_DRAIN)
print("ready", button.value, low.value)
last = None
while True:
    v = button.value
    if v != last:
        led.value = v
        od.value = v
        print("button", int(v))
        last = v
    time.sleep(0.001)
'''


class BoardCase(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.dir = os.path.join(self.tmp.name, 'board')
        self.boards = []
        subprocess.run([EXE, '--dir', self.dir, '--once'], capture_output=True, timeout=60,
                       stdin=subprocess.DEVNULL)
        if drive_image(self.dir) is None:
            self.skipTest('the drive has no FAT volume (or mtools is missing)')

    def tearDown(self):
        for b in self.boards:
            b.stop()
        self.tmp.cleanup()

    def boot(self, code, *args):
        put_on_drive(self.dir, 'code.py', code)
        b = Board(EXE, self.dir, *args)
        self.boards.append(b)
        deadline = time.monotonic() + 30
        while not os.path.exists(os.path.join(self.dir, 'control.sock')):
            if time.monotonic() > deadline:
                raise AssertionError('no control socket')
            time.sleep(0.02)
        return b

    def ctl(self):
        deadline = time.monotonic() + 10
        while True:
            try:
                c = board_ctl.Control(self.dir)
                self.addCleanup(c.close)
                return c
            except OSError:
                if time.monotonic() > deadline:
                    raise
                time.sleep(0.05)


class Pins(BoardCase):
    def test_a_program_reads_a_button_and_drives_leds(self):
        # On the virtual clock the program's 1 ms polls and the pulse train's
        # steps are both board time, so no host stall can hide a step.
        b = self.boot(BUTTON_LED, '--clock', 'virtual')
        b.read_until(b'ready True False\r\nbutton 1\r\n', timeout=30)
        c = self.ctl()
        pin = c.request('pin', pin='PUSH_BUTTON_1')
        self.assertEqual((pin['pin'], pin['level'], pin['mode'], pin['pull'], pin['drive']),
                         ('P0_23', 1, 'input', 'up', None))
        self.assertEqual(c.request('pin', pin='LED1')['lit'], False)
        self.assertEqual(c.request('pin', pin='D2')['floating'], True, 'open drain releases on 1')

        start = len(b.output)
        c.request('pin', pin='PUSH_BUTTON_1', drive=0)
        b.read_until(b'button 0\r\n', start=start)
        led, od = c.request('pin', pin='P0_29'), c.request('pin', pin='D2')
        self.assertEqual((led['level'], led['lit'], led['output']), (0, True, 'push-pull'))
        self.assertEqual((od['level'], od['floating'], od['output']), (0, False, 'open-drain'))
        # The outside pulling against the chip's driver wins and is reported.
        self.assertTrue(c.request('pin', pin='D2', drive=1)['contention'])
        c.request('pin', pin='D2', drive=None)

        start = len(b.output)
        c.request('pin', pin='PUSH_BUTTON_1', drive=None)
        b.read_until(b'button 1\r\n', start=start)
        self.assertEqual(c.request('pin', pin='LED1')['lit'], False)

        # A pulse train of board time: low, high, low, then released.
        start = len(b.output)
        mark = c.request('mark')['mark']
        c.request('pulse', pin='PUSH_BUTTON_1', train=[30000, 30000, 30000])
        b.read_until(b'button 0\r\nbutton 1\r\nbutton 0\r\nbutton 1\r\n', start=start)
        events = [(e['level'], e['t_us']) for e in c.request('history', since=mark, pin='P0_23')['events']]
        self.assertEqual([lv for lv, _ in events], [0, 1, 0, 1])
        for (_, t0), (_, t1) in zip(events, events[1:]):
            self.assertAlmostEqual(t1 - t0, 30000, delta=61)  # two ticks of the 32768 Hz clock

        # The end of the run releases every pin the program held.
        b.send(b'\x03')
        b.read_until(PRESS_ANY_KEY, start=start)
        for name, level, floating in (('PUSH_BUTTON_1', 0, True), ('LED1', 1, False), ('D2', 0, True)):
            pin = c.request('pin', pin=name)
            self.assertEqual((pin['mode'], pin['level'], pin['floating']), ('disconnected', level, floating), name)

    def test_bad_requests_are_refused_and_change_nothing(self):
        b = self.boot('print("idle")\n')
        b.read_until(PRESS_ANY_KEY, timeout=30)
        c = self.ctl()
        before = c.request('pins')['levels']
        bad = [
            (b'not json', 'not JSON'),
            (b'[1, 2]', 'a request is a JSON object'),
            (b'{"cmd": 7}', 'no "cmd"'),
            (b'{"cmd": "fly"}', 'unknown command "fly"'),
            (b'{"cmd": "pin"}', '"pin" must be a pin name'),
            (b'{"cmd": "pin", "pin": "P2_00"}', 'unknown pin "P2_00"'),
            (b'{"cmd": "pin", "pin": "LED", "drive": 2}', '"drive" must be 0, 1 or null'),
            (b'{"cmd": "pin", "pin": "LED", "drive": "1"}', '"drive" must be 0, 1 or null'),
            (b'{"cmd": "pulse", "pin": "D3", "train": []}', '"train" must be a list'),
            (b'{"cmd": "pulse", "pin": "D3", "train": [0]}', 'each duration'),
            (b'{"cmd": "history", "since": -1}', '"since" must be a mark'),
            (b'{"cmd": "history", "since": 0, "max": 0}', '"max" must be'),
            (b'{"cmd": "gpio_fail", "count": 0}', '"count" must be'),
            (b'{"cmd": "pin", "pin": "LED"' + b' ' * 5000 + b'}', 'line too long'),
            (b'{"a":' * 40 + b'1' + b'}' * 40, 'nested too deeply'),
        ]
        for line, why in bad:
            with self.subTest(line=line[:60]):
                reply = c.send_line(line)
                self.assertEqual(reply['ok'], False)
                self.assertIn(why, reply['error'])
        # A client that goes away in the middle of a line, and several at once.
        s = socket.socket(socket.AF_UNIX)
        s.connect(os.path.join(self.dir, 'control.sock'))
        s.sendall(b'{"cmd": "pin", "pin": "LED", "dri')
        s.close()
        others = [self.ctl() for _ in range(5)]
        for i, o in enumerate(others):
            o.sock.sendall(b'{"cmd": "pin", "pin": "D%d", "drive": 1}\n{"cmd": "pin", "pin": "D%d", "drive": null}\n'
                           % (i + 3, i + 3))
        for o in others:
            self.assertEqual([o.send_line(b'{"cmd": "mark"}')['ok'] for _ in range(1)], [True])
        self.assertEqual(c.request('pins')['levels'], before)
        counters = c.request('counters')['counters']
        self.assertGreaterEqual(counters['control_errors'], len(bad))
        self.assertEqual(counters['control_too_long'], 1)
        names = [row['cmd'] for row in c.request('help')['commands']]
        for cmd in ('help', 'pin', 'pulse', 'mark', 'history', 'counters', 'reset'):
            self.assertIn(cmd, names)
        # board-ctl's own exit status follows the reply.
        tool = os.path.join(HERE, '..', '..', 'tools', 'board-ctl')
        ok = subprocess.run([sys.executable, tool, '--dir', self.dir, 'pin', 'pin=LED'], capture_output=True)
        self.assertEqual((ok.returncode, json.loads(ok.stdout)['pin']), (0, 'P0_28'))
        refused = subprocess.run([sys.executable, tool, '--dir', self.dir, 'pin', 'pin=nowhere'], capture_output=True)
        self.assertEqual(refused.returncode, 1)

    def test_a_refused_configuration_is_reported(self):
        code = (
            'import board, digitalio, time\n'
            'go = digitalio.DigitalInOut(board.PUSH_BUTTON_4)\n'
            'go.switch_to_input(pull=digitalio.Pull.UP)\n'
            'def step(name, f):\n'
            '    print("next", name)\n'
            '    while go.value: time.sleep(0.001)\n'
            '    print("held", name)\n'
            '    while not go.value: time.sleep(0.001)\n'
            '    try:\n'
            '        f()\n'
            '        print(name, "accepted")\n'
            '    except ValueError as e:\n'
            '        print(name, e)\n'
            'step("init", lambda: digitalio.DigitalInOut(board.D5))\n'
            'd = digitalio.DigitalInOut(board.D6)\n'
            'step("output", lambda: d.switch_to_output())\n'
            'step("input", lambda: d.switch_to_input(pull=digitalio.Pull.UP))\n'
            'step("again", lambda: d.switch_to_input(pull=digitalio.Pull.DOWN))\n'
            'print(digitalio.DigitalInOut(board.D5).direction)\n')
        b = self.boot(code)
        c = self.ctl()
        start = len(b.output)
        for step, pin, said in (('init', 'D5', 'pin init failed'), ('output', 'D6', 'Pin in use'),
                                ('input', 'D6', 'Invalid pull'), ('again', None, 'accepted')):
            b.read_until('next %s\r\n' % step, timeout=30)
            if pin:
                c.request('gpio_fail', pin=pin)
            # Hold the button until the program has seen it: a timed pulse
            # can pass between two polls on a loaded machine.
            c.request('pin', pin='PUSH_BUTTON_4', drive=0)
            b.read_until('held %s\r\n' % step, timeout=30)
            c.request('pin', pin='PUSH_BUTTON_4', drive=None)
            b.read_until('%s %s\r\n' % (step, said))
        b.read_until(b'digitalio.Direction.INPUT\r\n')
        self.assertEqual(c.request('counters')['counters']['gpio_configure_failures'], 3)


def led_pattern(events):
    """(level, ms since the first change) of a pin's changes, on the
    supervisor's millisecond clock (whole milliseconds of uptime)."""
    return [(lv, t // 1000 - events[0][1] // 1000) for lv, t in events]


def vcd_edges(text, name):
    """(level, time) of each change of wire `name` in a VCD text, after its first value."""
    ids = {}
    for line in text.splitlines():
        parts = line.split()
        if len(parts) >= 5 and parts[0] == '$var':
            ids[parts[3]] = parts[4]
    edges, level, t = [], None, 0
    for line in text.splitlines():
        if not line.startswith('#'):
            continue
        parts = line.split()
        t = int(parts[0][1:])
        for change in parts[1:]:
            if ids.get(change[1:]) != name:
                continue
            if level is not None and int(change[0]) != level:
                edges.append((int(change[0]), t))
            level = int(change[0])
    return edges


class StatusLed(BoardCase):
    """The status LED on the virtual clock: after a clean run one 100 ms
    blink per 5401 ms, after an error two, in safe mode three (400 ms
    apart, then a 5 s dark pause)."""

    def led_changes(self, c, since, n, timeout=30):
        deadline = time.monotonic() + timeout
        while True:
            events = [(e['level'], e['t_us']) for e in c.request('history', since=since, pin='LED')['events']]
            if len(events) >= n or time.monotonic() > deadline:
                return events[:n]
            time.sleep(0.05)

    def pattern_after(self, code, expect, *args):
        b = self.boot(code, '--clock', 'virtual', *args)
        c = self.ctl()
        b.read_until(PRESS_ANY_KEY, timeout=30)
        start = c.request('mark')['mark']
        # The history holds the boot's safe-mode window too: take the
        # changes after the last of its four yellow blinks.
        events = self.led_changes(c, 0, 8 + len(expect))
        after = events[8:]
        self.assertEqual(led_pattern(after), expect, events)
        return b, c, after, start

    def test_patterns_after_a_clean_run_and_after_an_error(self):
        one = [(0, 0), (1, 100), (0, 5401), (1, 5501), (0, 10802)]
        self.pattern_after('print("fine")\n', one)
        self.boards.pop().stop()
        two = [(0, 0), (1, 100), (0, 400), (1, 500), (0, 5801), (1, 5901)]
        self.pattern_after('raise ValueError("no")\n', two)

    def test_brightness_zero_keeps_the_led_dark(self):
        b = self.boot('import supervisor\nsupervisor.runtime.rgb_status_brightness = 0\n', '--clock', 'virtual')
        c = self.ctl()
        b.read_until(PRESS_ANY_KEY, timeout=30)
        deadline = time.monotonic() + 30
        while c.request('counters')['counters']['uptime_us'] < 15000000:
            self.assertLess(time.monotonic(), deadline, 'the board time does not move on')
            time.sleep(0.05)
        events = c.request('history', since=0, pin='LED')['events']
        self.assertEqual(len(events), 8, 'only the safe-mode window blinks, before the program ran')

    def test_safe_mode_on_next_reset_and_the_vcd_shows_the_same_edges(self):
        if shutil.which('sigrok-cli') is None:
            self.skipTest('sigrok-cli is missing (tools/setup-machine installs it)')
        vcd = os.path.join(self.tmp.name, 'pins.vcd')
        code = ('import microcontroller\n'
                'microcontroller.on_next_reset(microcontroller.RunMode.SAFE_MODE)\n'
                'microcontroller.reset()\n')
        b = self.boot(code, '--clock', 'virtual', '--vcd', vcd)
        b.read_until(b'The `microcontroller` module was used to boot into safe mode.', timeout=30)
        b.read_until(PRESS_ANY_KEY)
        c = self.ctl()
        # After the reset: no window (safe mode was asked for), three yellow blinks.
        three = [(0, 0), (1, 100), (0, 400), (1, 500), (0, 800), (1, 900), (0, 6201)]
        events = self.led_changes(c, 0, len(three))
        self.assertEqual(led_pattern(events), three)
        b.stop()
        self.boards.remove(b)
        decoded = subprocess.run(['sigrok-cli', '-I', 'vcd', '-i', vcd, '-O', 'vcd'],
                                 capture_output=True, text=True, timeout=120)
        self.assertEqual(decoded.returncode, 0, decoded.stderr)
        edges = vcd_edges(decoded.stdout, 'P0_28')
        # One time line across the reset: the first boot's four window
        # blinks (the first lights the LED at uptime 0, the capture's first
        # instant, so it is the initial value), then the second boot's
        # changes as its history gave them.
        self.assertEqual(led_pattern(edges[:7]), [(1, 0), (0, 125), (1, 250), (0, 375), (1, 500), (0, 625),
                                                  (1, 750)])
        self.assertEqual(edges[0][1], 125000)
        second = edges[7:7 + len(three)]
        self.assertGreater(second[0][1], edges[6][1])
        self.assertEqual([(lv, t - second[0][1]) for lv, t in second], [(lv, t - events[0][1]) for lv, t in events],
                         edges[:20])


class Resets(BoardCase):
    def test_microcontroller_reset_and_the_socket_reset_reboot(self):
        code = ('import microcontroller, supervisor\n'
                'print("run", supervisor.runtime.run_reason)\n'
                'if input() == "r":\n'
                '    microcontroller.reset()\n')
        b = self.boot(code)
        b.read_until(b'run supervisor.RunReason.STARTUP\r\n', timeout=30)
        b.send(b'r\r')
        start = len(b.output)
        b.read_until(b'run supervisor.RunReason.STARTUP\r\n', start=start, timeout=30)
        self.assertEqual(b.log().count('sys_reboot(warm)'), 1)
        c = self.ctl()
        self.assertEqual(c.request('reset'), {'ok': True})
        start = len(b.output)
        b.read_until(b'run supervisor.RunReason.STARTUP\r\n', start=start, timeout=30)
        self.assertIn('reset button pressed (control socket)', b.log())
        self.assertEqual(b.log().count('sys_reboot(warm)'), 2)


    def test_an_unbalanced_enable_interrupts_enters_safe_mode(self):
        b = self.boot('import microcontroller\nmicrocontroller.disable_interrupts()\n'
                      'microcontroller.enable_interrupts()\nmicrocontroller.enable_interrupts()\n')
        b.read_until(b'Tarnwick core code crashed hard. Whoops!\r\nInterrupt error.', timeout=30)
        b.read_until(PRESS_ANY_KEY)
        self.assertIn('startup: safe mode 5', b.log())

if __name__ == '__main__':
    if len(sys.argv) > 1:
        EXE = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
