"""BMP files on the drive shown by OnDiskBitmap: ImageMagick writes them
(a 24-bit BMP3, a 4-bit palette BMP2 with the 12-byte header, a 5-6-5
BMP with bit fields), mtools copies them onto TARNDISK, code.py shows
each from its path on the attached TFT through a TileGrid, and the
panel's snapshot must equal Pillow's reading of the file as the panel
shows it (RGB565, widened back), exactly (`compare -metric AE` = 0)."""
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

try:
    from PIL import Image
except ImportError:
    # Pillow is Debian's python3-pil: run under Debian's interpreter.
    if sys.executable != '/usr/bin/python3' and os.path.exists('/usr/bin/python3'):
        os.execv('/usr/bin/python3', ['/usr/bin/python3'] + sys.argv)
    raise

from board import drive_image, put_on_drive
from displayio_reference import shown_rgb565
from board import control

EXE = os.environ.get('TARNWICK', '')
W, H = 61, 37

CODE = '''
import board, displayio, fourwire, busdisplay, time
displayio.release_displays()
bus = fourwire.FourWire(board.SPI(), command=board.D9, chip_select=board.D10, reset=board.D8, baudrate=24000000)
INIT = bytes([0x01, 0x80, 150, 0x11, 0x80, 10, 0x3A, 0x01, 0x55, 0x36, 0x01, 0x00, 0x29, 0x80, 10])
display = busdisplay.BusDisplay(bus, INIT, width=%d, height=%d, auto_refresh=False)
odb = displayio.OnDiskBitmap("/%s")
root = displayio.Group()
root.append(displayio.TileGrid(odb, pixel_shader=odb.pixel_shader))
display.root_group = root
display.refresh()
print("refreshed", odb.width, odb.height)
while True:
    time.sleep(1)
'''

FORMS = [
    ('photo24.bmp', ['-type', 'truecolor'], 'BMP3:'),
    ('core4.bmp', ['-colors', '16', '-type', 'palette'], 'BMP2:'),
    ('bits565.bmp', ['-define', 'bmp:subtype=RGB565'], 'BMP:'),
]


class OnDiskBitmapFromDrive(unittest.TestCase):
    def setUp(self):
        if shutil.which('compare') is None or shutil.which('mcopy') is None:
            self.skipTest('ImageMagick or mtools is missing')
        self.tmp = tempfile.TemporaryDirectory()
        self.dir = os.path.join(self.tmp.name, 'board')
        subprocess.run([EXE, '--dir', self.dir, '--once'], capture_output=True, timeout=60, stdin=subprocess.DEVNULL)
        if drive_image(self.dir) is None:
            self.skipTest('the drive has no FAT volume')
        rng = random.Random(11)
        self.src = os.path.join(self.tmp.name, 'src.ppm')
        with open(self.src, 'wb') as f:
            f.write(b'P6 %d %d 255\n' % (W, H) + bytes(rng.randrange(256) for _ in range(W * H * 3)))

    def tearDown(self):
        self.tmp.cleanup()

    def show(self, name, options, fmt):
        path = os.path.join(self.tmp.name, name)
        subprocess.run(['/usr/bin/convert', self.src] + options + [fmt + path], check=True, capture_output=True)
        with open(path, 'rb') as f:
            put_on_drive(self.dir, name, f.read())
        put_on_drive(self.dir, 'code.py', CODE % (W, H, name))
        with Image.open(path) as im:
            rgb = im.convert('RGB')
            expected = Image.new('RGB', (W, H))
            expected.putdata([shown_rgb565(r << 16 | g << 8 | b) for r, g, b in rgb.getdata()])
        ref = os.path.join(self.tmp.name, 'expected.png')
        expected.save(ref)
        proc = subprocess.Popen([EXE, '--dir', self.dir, '--once', '--attach', 'tft:%dx%d@spi:cs=D10,dc=D9,rst=D8' % (W, H)],
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, stdin=subprocess.DEVNULL)
        try:
            seen = b''
            deadline = time.monotonic() + 120
            # The whole line: it also says the file's size was read.
            while b'refreshed %d %d\r\n' % (W, H) not in seen:
                self.assertLess(time.monotonic(), deadline, seen)
                chunk = proc.stdout.read1(4096)
                self.assertTrue(chunk, 'the board ended early: %r' % seen)
                seen += chunk
            shot = os.path.join(self.tmp.name, 'shot.png')
            r = control(self.dir, {'cmd': 'snapshot', 'path': shot})
            self.assertTrue(r['ok'], r)
            r = subprocess.run(['compare', '-metric', 'AE', shot, ref, 'null:'], capture_output=True, text=True)
            self.assertEqual(r.stderr.strip(), '0', name)
        finally:
            proc.send_signal(signal.SIGTERM)
            try:
                proc.wait(20)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()
            proc.stdout.close()
            proc.stderr.close()

    def test_files_on_the_drive(self):
        for name, options, fmt in FORMS:
            with self.subTest(file=name):
                self.show(name, options, fmt)


if __name__ == '__main__':
    if len(sys.argv) > 1:
        EXE = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
