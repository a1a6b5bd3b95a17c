"""A display made by one run and used by the next, seen on an attached
TFT: boot.py builds a FourWire bus and a BusDisplay and draws; at the end
of its run the display is handed over (its bus and lines copied off the
heap, the console screen shown), and code.py finds it again as
supervisor.runtime.display, draws with it and releases it or keeps it.
The PNG the board leaves must be exactly the picture worked out here.
Under the address checker this also shows that nothing of the first run's
heap is used after it is gone."""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

try:
    from PIL import Image, ImageDraw
except ImportError:
    # Pillow is Debian's python3-pil: run under Debian's interpreter.
    if sys.executable != '/usr/bin/python3' and os.path.exists('/usr/bin/python3'):
        os.execv('/usr/bin/python3', ['/usr/bin/python3'] + sys.argv)
    raise

from board import drive_image, get_from_drive, put_on_drive

EXE = os.environ.get('TARNWICK', '')

TFT = 'tft:240x135@spi:cs=D10,dc=D9,rst=D8'

# Sleep out, 16-bit colour, normal orientation, display on.
BOOT = '''
import board, digitalio, displayio, fourwire, busdisplay
displayio.release_displays()
dc = digitalio.DigitalInOut(board.D9)
bus = fourwire.FourWire(board.SPI(), command=dc, chip_select=board.D10, reset=board.D8)
d = busdisplay.BusDisplay(bus, b"\\x11\\x80\\x05\\x3a\\x01\\x55\\x36\\x01\\x00\\x29\\x00", width=240, height=135,
                          auto_refresh=False)
pal = displayio.Palette(1)
pal[0] = 0xff0000
g = displayio.Group()
g.append(displayio.TileGrid(displayio.Bitmap(50, 50, 1), pixel_shader=pal, x=100, y=40))
d.root_group = g
d.refresh()
print("boot drew", d.width, d.height)
'''

CODE = '''
import displayio, supervisor
d = supervisor.runtime.display
print("found", d is not None, d.root_group is displayio.TARNWICK_TERMINAL, d.auto_refresh)
d.auto_refresh = False
pal = displayio.Palette(2)
pal[0] = 0x000000
pal[1] = 0x00ff00
pal.make_transparent(0)
bm = displayio.Bitmap(40, 40, 2)
bm.fill(1)
g = displayio.Group(scale=2)
g.append(displayio.TileGrid(bm, pixel_shader=pal, x=10, y=15))
d.root_group = g
d.refresh()
print("code drew")
'''


class Handover(unittest.TestCase):
    def setUp(self):
        if shutil.which('mcopy') is None:
            self.skipTest('mtools is missing')
        self.tmp = tempfile.TemporaryDirectory()
        self.dir = os.path.join(self.tmp.name, 'board')
        subprocess.run([EXE, '--dir', self.dir, '--once'], capture_output=True, timeout=60,
                       stdin=subprocess.DEVNULL)
        if drive_image(self.dir) is None:
            self.skipTest('the drive has no FAT volume')
        self.png = os.path.join(self.tmp.name, 'tft.png')

    def tearDown(self):
        self.tmp.cleanup()

    def boot_and_run(self, code):
        put_on_drive(self.dir, 'boot.py', BOOT)
        put_on_drive(self.dir, 'code.py', code)
        r = subprocess.run([EXE, '--dir', self.dir, '--once', '--attach', TFT, '--display-png', self.png],
                           capture_output=True, text=True, timeout=120, stdin=subprocess.DEVNULL)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        boot_out = (get_from_drive(self.dir, 'boot_out.txt') or b'').decode()
        self.assertIn('boot drew 240 135', boot_out)
        return r.stdout

    def shown(self):
        # The board rewrites the file after every frame: a half-written one reads as nothing.
        try:
            with Image.open(self.png) as im:
                return im.convert('RGB').tobytes()
        except (OSError, SyntaxError):
            return None

    def console_screen_shown(self):
        """The console screen is up: its logo's white bar (row 3, columns 2
        to 9) is drawn and nothing of the program's green square is left."""
        try:
            with Image.open(self.png) as im:
                im = im.convert('RGB')
                logo = all(im.getpixel((x, 3)) == (255, 255, 255) for x in range(2, 10))
                green = any(im.getpixel((x, y)) == (0, 255, 0) for x in range(20, 100, 7) for y in range(30, 110, 7))
                return logo and not green
        except (OSError, SyntaxError):
            return False

    def test_next_run_draws_on_the_display_and_releases_it(self):
        out = self.boot_and_run(CODE + 'displayio.release_displays()\nprint(supervisor.runtime.display)\n')
        self.assertIn('found True True True', out)
        self.assertIn('code drew', out)
        self.assertIn('None', out)
        # The hand-over showed the console screen, which cleared the red
        # square; the second run's green square is scaled by its group.
        expected = Image.new('RGB', (240, 135))
        ImageDraw.Draw(expected).rectangle((20, 30, 99, 109), fill=(0, 255, 0))
        self.assertEqual(self.shown(), expected.tobytes())

    def test_next_run_keeps_the_display(self):
        # The board stays up after code.py: the supervisor keeps refreshing
        # the display, which now shows the console screen again.
        put_on_drive(self.dir, 'boot.py', BOOT)
        put_on_drive(self.dir, 'code.py', CODE)
        proc = subprocess.Popen([EXE, '--dir', self.dir, '--attach', TFT, '--display-png', self.png],
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, stdin=subprocess.PIPE)
        try:
            seen = b''
            deadline = time.monotonic() + 60
            while b'Code done' not in seen:
                self.assertLess(time.monotonic(), deadline, seen)
                chunk = proc.stdout.read1(4096)
                self.assertTrue(chunk, 'the board ended early: %r' % seen)
                seen += chunk
            self.assertIn(b'found True True True', seen)
            while not self.console_screen_shown():
                self.assertLess(time.monotonic(), deadline, 'the console screen was never shown')
                time.sleep(0.05)
            proc.send_signal(signal.SIGTERM)
            self.assertEqual(proc.wait(20), 0)
            self.assertTrue(self.console_screen_shown())
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
            proc.stdout.close()
            proc.stderr.close()
            proc.stdin.close()


if __name__ == '__main__':
    if len(sys.argv) > 1:
        EXE = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
