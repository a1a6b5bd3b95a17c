"""The panel models seen from outside: a code.py on the drive drives an
attached TFT (busio.SPI with digitalio chip-select, D/C and reset lines)
and an SSD1306 OLED (busio.I2C, control bytes) with raw controller
commands; the PNG that --display-png leaves, and the control socket's
snapshot of a running board, must equal the picture worked out here from
the same drawing (Pillow, and ImageMagick's `compare -metric AE` = 0).
The socket's panel counters must count every byte the program sent."""
import json
import os
import re
import shutil
import signal
import socket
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

from board import control, drive_image, put_on_drive

EXE = os.environ.get('TARNWICK', '')

TFT = 'tft:240x135@spi:cs=D10,dc=D9,rst=D8'
OLED = 'ssd1306:128x64@i2c:0x3C'

# The TFT program: every byte it sends is counted, every memory write
# (a run of pixels) too; a rectangle is filled through one address window.
TFT_COMMON = '''
import board, digitalio, time
spi = board.SPI()
def line(pin):
    d = digitalio.DigitalInOut(pin)
    d.switch_to_output(True)
    return d
cs, dc, rst = line(board.D10), line(board.D9), line(board.D8)
rst.value = False
time.sleep(0.001)
rst.value = True
while not spi.try_lock():
    pass
spi.configure(baudrate=24000000)
sent = 0
runs = 0
def send(c, data=b""):
    global sent
    cs.value = False
    dc.value = False
    spi.write(bytes([c]))
    if data:
        dc.value = True
        spi.write(data)
    cs.value = True
    sent += 1 + len(data)
def fill(x0, y0, x1, y1, pixel):
    global runs
    send(0x2A, bytes([x0 >> 8, x0 & 255, x1 >> 8, x1 & 255]))
    send(0x2B, bytes([y0 >> 8, y0 & 255, y1 >> 8, y1 & 255]))
    send(0x2C)
    row = bytes(pixel) * (x1 - x0 + 1)
    cs.value = False
    dc.value = True
    for _ in range(y1 - y0 + 1):
        spi.write(row)
    cs.value = True
    global sent
    sent += len(row) * (y1 - y0 + 1)
    runs += 1
def c565(v):
    return bytes([v >> 8, v & 255])
'''

# The scene: a background, three primaries, a 565 gradient strip, 666
# pixels, a block written with the column order mirrored (MX) and one with
# BGR order.
TFT_SCENE = TFT_COMMON + '''
send(0x11)
send(0x3A, b"\\x55")
send(0x36, b"\\x00")
send(0x29)
fill(0, 0, 239, 134, c565(0x2104))
fill(10, 10, 69, 49, c565(0xF800))
fill(80, 10, 139, 49, c565(0x07E0))
fill(150, 10, 209, 49, c565(0x001F))
strip = bytearray()
for x in range(240):
    strip += c565((x % 32) << 11 | ((x * 2) % 64) << 5 | (31 - x % 32))
send(0x2A, bytes([0, 0, 0, 239]))
send(0x2B, bytes([0, 60, 0, 69]))
send(0x2C, bytes(strip) * 10)
runs += 1
send(0x3A, b"\\x66")
fill(10, 80, 49, 119, b"\\x84\\xfc\\x40")
send(0x36, b"\\x40")
fill(0, 100, 9, 109, b"\\xfc\\x00\\xfc")
send(0x36, b"\\x08")
send(0x3A, b"\\x55")
fill(60, 80, 99, 119, c565(0xF800))
print("sent", sent, "runs", runs)
'''


def e5(v):
    return (v << 3) | (v >> 2)


def e6(v):
    return (v << 2) | (v >> 4)


def rgb565(v):
    return (e5(v >> 11), e6((v >> 5) & 63), e5(v & 31))


def tft_expected():
    img = Image.new('RGB', (240, 135))
    d = ImageDraw.Draw(img)
    d.rectangle((0, 0, 239, 134), fill=rgb565(0x2104))
    d.rectangle((10, 10, 69, 49), fill=rgb565(0xF800))
    d.rectangle((80, 10, 139, 49), fill=rgb565(0x07E0))
    d.rectangle((150, 10, 209, 49), fill=rgb565(0x001F))
    for x in range(240):
        d.line((x, 60, x, 69), fill=rgb565((x % 32) << 11 | ((x * 2) % 64) << 5 | (31 - x % 32)))
    d.rectangle((10, 80, 49, 119), fill=(e6(0x84 >> 2), e6(0xfc >> 2), e6(0x40 >> 2)))
    d.rectangle((230, 100, 239, 109), fill=(255, 0, 255))  # columns 0-9 mirrored
    d.rectangle((60, 80, 99, 119), fill=(0, 0, 255))  # red sent, blue shown
    return img


# The OLED program: its pixels come from a rule (a border, a diagonal, a
# checkered block), packed eight rows to a byte as the controller wants;
# a second write in page mode lands a bar in page 3.
OLED_PIXELS = '''
def lit(x, y):
    return x in (0, 127) or y in (0, 63) or x == y + 32 or (90 <= x < 110 and 20 <= y < 40 and (x + y) % 2 == 0)
'''
OLED_SCENE = OLED_PIXELS + '''
import board
i2c = board.I2C()
while not i2c.try_lock():
    pass
A = 0x3C
sent = 0
def commands(*c):
    global sent
    i2c.writeto(A, bytes((0x00,) + c))
    sent += 1 + len(c)
def data(b):
    global sent
    i2c.writeto(A, b"\\x40" + b)
    sent += 1 + len(b)
commands(0xAE, 0xD5, 0x80, 0xA8, 0x3F, 0xD3, 0x00, 0x40, 0x8D, 0x14, 0x20, 0x00, 0xA1, 0xC8,
         0xDA, 0x12, 0x81, 0xCF, 0xD9, 0xF1, 0xDB, 0x40, 0xA4, 0xA6, 0xAF)
commands(0x21, 0, 127, 0x22, 0, 7)
buf = bytearray(1024)
for page in range(8):
    for x in range(128):
        b = 0
        for bit in range(8):
            if lit(x, page * 8 + bit):
                b |= 1 << bit
        buf[page * 128 + x] = b
data(bytes(buf))
commands(0x20, 0x02, 0xB3, 0x05, 0x12)
data(b"\\xff" * 8)
print("sent", sent)
'''


def oled_expected():
    scope = {}
    exec(OLED_PIXELS, scope)
    img = Image.new('RGB', (128, 64))
    for y in range(64):
        for x in range(128):
            if scope['lit'](x, y) or (3 * 8 <= y < 4 * 8 and 0x25 <= x < 0x2D):
                img.putpixel((x, y), (255, 255, 255))
    return img


def ae(a, b):
    """ImageMagick's count of differing pixels between two image files."""
    r = subprocess.run(['compare', '-metric', 'AE', a, b, 'null:'], capture_output=True, text=True)
    return r.stderr.strip()


class Panels(unittest.TestCase):
    def setUp(self):
        if shutil.which('compare') is None or shutil.which('mcopy') is None:
            self.skipTest('ImageMagick or mtools is missing')
        self.tmp = tempfile.TemporaryDirectory()
        self.dir = os.path.join(self.tmp.name, 'board')
        subprocess.run([EXE, '--dir', self.dir, '--once'], capture_output=True, timeout=60,
                       stdin=subprocess.DEVNULL)
        if drive_image(self.dir) is None:
            self.skipTest('the drive has no FAT volume')

    def tearDown(self):
        self.tmp.cleanup()

    def path(self, name):
        return os.path.join(self.tmp.name, name)

    def check_png(self, png, expected):
        ref = self.path('expected.png')
        expected.save(ref)
        with Image.open(png) as shown:
            self.assertEqual((shown.size, shown.mode), (expected.size, 'RGB'))
            if shown.tobytes() != expected.tobytes():
                diff = [(x, y, shown.getpixel((x, y)), expected.getpixel((x, y)))
                        for y in range(expected.height) for x in range(expected.width)
                        if shown.getpixel((x, y)) != expected.getpixel((x, y))]
                self.fail('%d pixels differ, first %r' % (len(diff), diff[:4]))
        self.assertEqual(ae(png, ref), '0')

    def run_once(self, program, *args):
        put_on_drive(self.dir, 'code.py', program)
        r = subprocess.run([EXE, '--dir', self.dir, '--once', *args], capture_output=True, text=True,
                           timeout=120, stdin=subprocess.DEVNULL)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        return r.stdout

    def test_tft_drawn_with_raw_commands(self):
        png = self.path('tft.png')
        out = self.run_once(TFT_SCENE, '--attach', TFT, '--display-png', png)
        self.assertIn('sent ', out)
        self.check_png(png, tft_expected())

    def test_oled_drawn_over_i2c(self):
        png = self.path('oled.png')
        out = self.run_once(OLED_SCENE, '--attach', OLED, '--display-png', png)
        self.assertIn('sent ', out)
        self.check_png(png, oled_expected())

    def test_snapshot_and_counters_of_a_running_board(self):
        # Both panels on one board; the program draws on both, reports what
        # it sent, then keeps running while the socket looks.
        program = TFT_SCENE + OLED_SCENE.replace('print("sent", sent)', 'print("oled", sent)') + '''
print("drawn")
while True:
    time.sleep(1)
'''
        put_on_drive(self.dir, 'code.py', program)
        png = self.path('live.png')
        proc = subprocess.Popen([EXE, '--dir', self.dir, '--once', '--attach', TFT, '--attach', OLED,
                                 '--display-png', png], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                stdin=subprocess.DEVNULL)
        try:
            seen = b''
            deadline = time.monotonic() + 60
            while b'drawn' not in seen:
                self.assertLess(time.monotonic(), deadline, seen)
                chunk = proc.stdout.read1(4096)
                self.assertTrue(chunk, 'the board ended early: %r' % seen)
                seen += chunk
            counts = re.search(rb'sent (\d+) runs (\d+)\r?\noled (\d+)', seen)
            self.assertIsNotNone(counts, seen)
            tft_sent, runs, oled_sent = (int(n) for n in counts.groups())

            panels = control(self.dir, {'cmd': 'panels'})
            self.assertTrue(panels['ok'], panels)
            by_name = {p['panel']: p for p in panels['panels']}
            tft, oled = by_name['spi:cs=P1_12'], by_name['i2c:0x3c']
            self.assertEqual((tft['model'], tft['bytes'], tft['frames']), ('tft:240x135', tft_sent, runs))
            self.assertEqual((oled['model'], oled['bytes'], oled['frames']), ('ssd1306:128x64', oled_sent, 2))
            self.assertEqual(tft['state']['display_on'], 1)
            self.assertEqual(tft['state']['madctl'], 0x08)

            for name, expected in (('spi:cs=D10', tft_expected()), ('ssd1306', oled_expected()),
                                   (None, tft_expected())):
                shot = self.path('shot.png')
                req = {'cmd': 'snapshot', 'path': shot}
                if name:
                    req['panel'] = name
                r = control(self.dir, req)
                self.assertTrue(r['ok'], r)
                self.check_png(shot, expected)
            # Relative paths are in the state directory.
            r = control(self.dir, {'cmd': 'snapshot', 'path': 'rel.png', 'panel': 'i2c:60'})
            self.assertTrue(r['ok'], r)
            self.check_png(os.path.join(self.dir, 'rel.png'), oled_expected())
            # A panel attached later is black until something draws on it.
            self.assertTrue(control(self.dir, {'cmd': 'attach', 'spec': 'tft:16x16@spi:cs=D4,dc=D5'})['ok'])
            r = control(self.dir, {'cmd': 'snapshot', 'path': self.path('new.png'), 'panel': 'spi:cs=D4'})
            self.assertTrue(r['ok'], r)
            self.check_png(self.path('new.png'), Image.new('RGB', (16, 16)))
            for bad in ({'cmd': 'snapshot'}, {'cmd': 'snapshot', 'path': shot, 'panel': 'spi:cs=D2'},
                        {'cmd': 'snapshot', 'path': shot, 'panel': 7},
                        {'cmd': 'snapshot', 'path': self.path('no/such/dir.png')}):
                r = control(self.dir, bad)
                self.assertFalse(r['ok'], bad)
                self.assertIn('error', r)
            self.assertFalse(os.path.exists(self.path('no/such/dir.png')))
            # The --display-png file already shows the finished frames.
            deadline = time.monotonic() + 10
            while True:
                try:
                    with Image.open(png) as im:
                        if im.tobytes() == tft_expected().tobytes():
                            break
                except (OSError, SyntaxError):
                    pass
                self.assertLess(time.monotonic(), deadline, 'the display PNG never showed the last frame')
                time.sleep(0.05)
            proc.send_signal(signal.SIGTERM)
            self.assertEqual(proc.wait(20), 128 + signal.SIGTERM)
            self.check_png(png, tft_expected())
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
            proc.stdout.close()
            proc.stderr.close()

    def test_reset_line_and_attach_errors(self):
        # A pulse on the reset line puts the controller to sleep with its
        # display off: the glass goes black, the memory keeps the picture.
        drawn = TFT_COMMON + '''
send(0x11)
send(0x3A, b"\\x55")
send(0x29)
fill(0, 0, 239, 134, c565(0xFFFF))
rst.value = False
rst.value = True
'''
        for wake, shown in (('', (0, 0, 0)), ('send(0x11)\nsend(0x29)\n', (255, 255, 255))):
            png = self.path('reset.png')
            self.run_once(drawn + wake, '--attach', TFT, '--display-png', png)
            self.check_png(png, Image.new('RGB', (240, 135), shown))
        # Without a panel there is nothing to capture, and the run says so.
        os.remove(png)
        r = subprocess.run([EXE, '--dir', self.dir, '--once', '--display-png', png], capture_output=True, text=True,
                           timeout=120, stdin=subprocess.DEVNULL)
        self.assertIn('no panel was attached', r.stderr)
        self.assertFalse(os.path.exists(png))
        for spec in ('tft:400x400@spi:cs=D10', 'ssd1306:128x64@spi:dc=D9', 'tft@i2c:0x3C', 'ssd1306@i2c:0x3C,cs=D4'):
            r = subprocess.run([EXE, '--dir', self.dir, '--once', '--attach', spec], capture_output=True,
                               text=True, timeout=60, stdin=subprocess.DEVNULL)
            self.assertEqual(r.returncode, 2, spec)
            self.assertIn('cannot attach', r.stderr)


if __name__ == '__main__':
    if len(sys.argv) > 1:
        EXE = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
