"""The supervisor module on the board: programs on the drive steer the run
cycle (run reasons, reload, the next-code file, auto-reload, the LED's
brightness) and read the traceback the previous run left."""
import os
import re
import subprocess
import sys
import tempfile
import time
import unittest

from board import Board, drive_image, put_on_drive

EXE = os.environ.get('TARNWICK', '')
PRESS_ANY_KEY = b'Press any key to enter the REPL. Use CTRL-D to reload.\r\n'

RUN_REASONS = '''\
import supervisor
r = supervisor.runtime
reason = r.run_reason
print("reason", reason, "tb", repr(supervisor.get_previous_traceback()))
if reason == supervisor.RunReason.STARTUP:
    print(r.serial_connected, r.usb_connected, r.ble_workflow, r.serial_bytes_available, r.autoreload)
    print(0 <= supervisor.ticks_ms() - 536805376 < 600000, supervisor.SafeModeReason)
    try:
        r.safe_mode_reason
    except NotImplementedError:
        print("no safe_mode_reason")
    r.autoreload = False
    raise ValueError("first run")
if reason == supervisor.RunReason.REPL_RELOAD:
    supervisor.reload()
    while True:
        pass
'''

NEXT_CODE = '''\
import supervisor
for args, kw in ((("missing.py",), {}), (("code.py",), {"working_directory": "/nowhere"}), ((3,), {})):
    try:
        supervisor.set_next_code_file(*args, **kw)
    except (ValueError, TypeError) as e:
        print(type(e).__name__, e)
supervisor.set_next_code_file("w.py", working_directory="/lib", reload_on_success=True)
print("code ran")
'''

BRIGHTNESS = '''\
import supervisor
r = supervisor.runtime
if r.run_reason == supervisor.RunReason.STARTUP:
    r.rgb_status_brightness = 128
else:
    r.rgb_status_brightness = 0
try:
    r.rgb_status_brightness = 256
except ValueError as e:
    print(e)
print("brightness", r.rgb_status_brightness)
'''


SETTINGS = '''\
import supervisor
for key in ("NAME", "FLAG", "RATE", "COUNT", "MISSING"):
    print(key, repr(supervisor.get_setting(key)), repr(supervisor.get_setting(key, "dflt")))
for args in (("BROKEN",), (3,)):
    try:
        supervisor.get_setting(*args)
    except (ValueError, TypeError) as e:
        print(type(e).__name__, e)
'''


class SupervisorModule(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.dir = os.path.join(self.tmp.name, 'board')
        subprocess.run([EXE, '--dir', self.dir, '--once'], capture_output=True, timeout=60, stdin=subprocess.DEVNULL)
        if drive_image(self.dir) is None:
            self.skipTest('the drive has no FAT volume (or mtools is missing)')
        self.board = None

    def tearDown(self):
        if self.board:
            self.board.stop()
        self.tmp.cleanup()

    def boot(self, code, files={}):
        put_on_drive(self.dir, 'code.py', code)
        for name, text in files.items():
            put_on_drive(self.dir, name, text)
        self.board = Board(EXE, self.dir)
        return self.board

    def test_run_reasons_reload_and_the_previous_traceback(self):
        b = self.boot(RUN_REASONS)
        first = b.read_until(PRESS_ANY_KEY, timeout=30)
        self.assertIn(b'reason supervisor.RunReason.STARTUP tb None\r\n'
                      b'True False False 0 True\r\nTrue None\r\nno safe_mode_reason\r\n', first)
        self.assertIn(b'Auto-reload is off.', first.split(b'Code done running.')[-1])
        b.send(b'\x04')
        out = b.read_until(b'RunReason.SUPERVISOR_RELOAD', timeout=30, start=len(first))[len(first):]
        # The saved text is the traceback as the console showed it.
        shown = re.search(rb'Traceback \(most recent call last\):.*?ValueError: first run\r\n', first, re.S).group(0)
        saved = re.search(rb"REPL_RELOAD tb '(.*?)'\r\n", out).group(1)
        self.assertEqual(saved.replace(b'\\r', b'').replace(b'\\n', b'\n'), shown.replace(b'\r\n', b'\n'))
        # A run stopped by reload() starts again at once and leaves no traceback.
        out = b.read_until(PRESS_ANY_KEY, timeout=30, start=len(first))[len(first):]
        self.assertIn(b'reason supervisor.RunReason.SUPERVISOR_RELOAD tb None\r\n', out)
        self.assertEqual(out.count(PRESS_ANY_KEY), 1, 'no wait between the reload and the next run')

    def test_the_next_code_file_runs_once_from_its_directory(self):
        b = self.boot(NEXT_CODE, {'lib/w.py': 'import os\nprint("w ran in", os.getcwd())\n'})
        first = b.read_until(PRESS_ANY_KEY, timeout=30)
        self.assertIn(b'ValueError File not found\r\n'
                      b'ValueError Invalid working_directory\r\n'
                      b'TypeError filename must be of type str or None, not int\r\n'
                      b'code ran\r\n', first)
        b.send(b'\x04')
        out = b.read_until(b'code ran\r\n', timeout=30, start=len(first))[len(first):]
        self.assertIn(b'w.py output:\r\nw ran in /lib\r\n', out)
        # reload_on_success: the program list follows at once, no wait.
        self.assertNotIn(PRESS_ANY_KEY, out.split(b'w ran in', 1)[1].split(b'code.py output:', 1)[0])

    def test_settings_are_typed_and_missing_ones_default(self):
        b = self.boot(SETTINGS, {'settings.toml': 'NAME = "caf\\u00e9"\nFLAG = true\nRATE = 1.5\nCOUNT = 0x10\n'
                                                  'BROKEN = "no end\n'})
        out = b.read_until(PRESS_ANY_KEY, timeout=30)
        self.assertIn("NAME 'café' 'café'\r\n"
                      "FLAG True True\r\n"
                      "RATE 1.5 1.5\r\n"
                      "COUNT 16 16\r\n"
                      "MISSING None 'dflt'\r\n"
                      "ValueError Invalid value\r\n"
                      "TypeError key must be of type str, not int\r\n".encode(), out)

    def test_brightness_scales_the_led_and_zero_keeps_it_dark(self):
        b = self.boot(BRIGHTNESS)
        first = b.read_until(PRESS_ANY_KEY, timeout=30)
        self.assertIn(b'brightness must be 0-255\r\nbrightness 128\r\n', first)
        log = b.wait_log('status LED: lit 0x001800', timeout=10)
        self.assertNotIn('lit 0x003000', log.split('startup: main loop', 1)[1])
        b.send(b'\x04')
        b.read_until(PRESS_ANY_KEY, timeout=30, start=len(first))
        time.sleep(0.5)
        last_run = b.log().rsplit('start_vm:', 1)[1]
        self.assertEqual(re.findall('status LED: lit', last_run), [])


if __name__ == '__main__':
    if len(sys.argv) > 1:
        EXE = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
