"""displayio end to end: one scene program builds a tree of groups and tile
grids (scales, flips, transposes, palettes with transparent entries,
colour converters from several colour spaces, hidden layers) and runs
twice: on the board, where a BusDisplay sends it over FourWire to the
attached TFT (and over I2CDisplayBus to the attached SSD1306), and here
under the reference compositor (displayio_reference, Pillow).  The panel's
snapshot must equal the reference picture exactly (ImageMagick `compare
-metric AE` = 0)."""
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
    from PIL import Image
except ImportError:
    # Pillow is Debian's python3-pil: run under Debian's interpreter.
    if sys.executable != '/usr/bin/python3' and os.path.exists('/usr/bin/python3'):
        os.execv('/usr/bin/python3', ['/usr/bin/python3'] + sys.argv)
    raise

import displayio_reference
from board import control, drive_image, put_on_drive

EXE = os.environ.get('TARNWICK', '')

# The scene, run on the board and here alike: build(displayio) returns the root.
TFT_SCENE = '''
def build(displayio):
    root = displayio.Group()
    # A checkered background, scaled eight times (its last row falls off the panel).
    back = displayio.Bitmap(30, 17, 2)
    for y in range(17):
        for x in range(30):
            back[x, y] = (x + y) % 2
    back_palette = displayio.Palette(2)
    back_palette[0] = 0x203040
    back_palette[1] = (0x40, 0x50, 0x60)
    backdrop = displayio.Group(scale=8)
    backdrop.append(displayio.TileGrid(back, pixel_shader=back_palette))
    root.append(backdrop)
    # Four 8x8 tiles in one bitmap, index 0 transparent, laid out in 4x2 grids.
    tiles = displayio.Bitmap(16, 16, 4)
    for y in range(16):
        for x in range(16):
            tile = (y // 8) * 2 + x // 8
            u, v = x % 8, y % 8
            tiles[x, y] = [1 if u == v else 0, 2 if u < 4 else 3, 3 if (u + v) % 3 == 0 else 0, 1 + (u * v) % 3][tile]
    palette = displayio.Palette(4)
    palette[1] = 0xFF0000
    palette[2] = 0x00FF80
    palette[3] = 0x3355FF
    palette.make_transparent(0)
    layout = [0, 1, 2, 3, 3, 2, 1, 0]
    sprites = displayio.Group(scale=2, x=4, y=2)
    for i, (fx, fy, tr) in enumerate([(False, False, False), (True, False, False), (False, True, False),
                                      (False, False, True), (True, False, True), (True, True, True)]):
        grid = displayio.TileGrid(tiles, pixel_shader=palette, width=4, height=2, tile_width=8, tile_height=8,
                                  x=(i % 3) * 38, y=(i // 3) * 34)
        for cell, t in enumerate(layout):
            grid[cell] = t
        grid.flip_x, grid.flip_y, grid.transpose_xy = fx, fy, tr
        sprites.append(grid)
    root.append(sprites)
    # RGB565 values through a converter, one value transparent; an L8 ramp.
    ramp = displayio.Bitmap(32, 8, 65536)
    for y in range(8):
        for x in range(32):
            ramp[x, y] = (x << 11) | (((x * 2 + y) & 63) << 5) | (31 - x)
    converter = displayio.ColorConverter(input_colorspace=displayio.Colorspace.RGB565)
    converter.make_transparent((5 << 11) | ((10 + 3) << 5) | 26)
    root.append(displayio.TileGrid(ramp, pixel_shader=converter, x=200, y=4))
    grey = displayio.Bitmap(40, 4, 256)
    for x in range(40):
        for y in range(4):
            grey[x, y] = x * 6
    nested = displayio.Group(x=150, y=90, scale=2)
    inner = displayio.Group(x=3, y=4)
    inner.append(displayio.TileGrid(grey, pixel_shader=displayio.ColorConverter(
        input_colorspace=displayio.Colorspace.L8)))
    swapped = displayio.Bitmap(4, 4, 65536)
    swapped.fill(0x1F00)  # blue, bytes exchanged
    inner.append(displayio.TileGrid(swapped, pixel_shader=displayio.ColorConverter(
        input_colorspace=displayio.Colorspace.RGB565_SWAPPED), x=0, y=6))
    nested.append(inner)
    root.append(nested)
    # Hidden layers draw nothing.
    hidden = displayio.TileGrid(back, pixel_shader=back_palette, x=0, y=0)
    hidden.hidden = True
    root.append(hidden)
    gone = displayio.Group()
    gone.append(displayio.TileGrid(tiles, pixel_shader=palette, x=100, y=100))
    gone.hidden = True
    root.append(gone)
    return root
'''

OLED_SCENE = '''
def build(displayio):
    root = displayio.Group()
    art = displayio.Bitmap(32, 16, 4)
    for y in range(16):
        for x in range(32):
            art[x, y] = (x // 4 + y // 4) % 4
    palette = displayio.Palette(4)
    palette[0] = 0x000000
    palette[1] = 0x808080  # luma 128: lit
    palette[2] = 0x7F7F7F  # luma 127: dark
    palette[3] = 0xFFFFFF
    palette.make_transparent(0)
    frame = displayio.Bitmap(128, 64, 2)
    for x in range(128):
        frame[x, 0] = frame[x, 63] = 1
    for y in range(64):
        frame[0, y] = frame[127, y] = 1
    root.append(displayio.TileGrid(frame, pixel_shader=palette))
    big = displayio.Group(scale=2, x=6, y=5)
    grid = displayio.TileGrid(art, pixel_shader=palette, x=1, y=2)
    grid.flip_x = True
    big.append(grid)
    root.append(big)
    dots = displayio.Bitmap(8, 8, 65536)
    for y in range(8):
        for x in range(8):
            dots[x, y] = 0xFFFF if (x + y) % 2 else 0x0841
    root.append(displayio.TileGrid(dots, pixel_shader=displayio.ColorConverter(
        input_colorspace=displayio.Colorspace.RGB565), x=100, y=40))
    return root
'''

TFT_BOARD = '''
import board, displayio, fourwire, busdisplay, time
displayio.release_displays()
bus = fourwire.FourWire(board.SPI(), command=board.D9, chip_select=board.D10, reset=board.D8, baudrate=24000000)
INIT = bytes([0x01, 0x80, 150, 0x11, 0x80, 10, 0x3A, 0x01, 0x55, 0x36, 0x01, 0x00, 0x29, 0x80, 10])
display = busdisplay.BusDisplay(bus, INIT, width=%d, height=%d, rotation=%d, auto_refresh=False)
'''

OLED_BOARD = '''
import board, displayio, i2cdisplaybus, busdisplay, time
displayio.release_displays()
bus = i2cdisplaybus.I2CDisplayBus(board.I2C(), device_address=0x3C)
INIT = bytes([0xAE, 0x00, 0x20, 0x01, 0x00, 0x81, 0x01, 0xCF, 0xA1, 0x00, 0xA8, 0x01, 0x3F, 0xC8, 0x00,
              0xD3, 0x01, 0x00, 0xDA, 0x01, 0x12, 0xD5, 0x01, 0x80, 0xD9, 0x01, 0xF1, 0xDB, 0x01, 0x30,
              0x8D, 0x01, 0x14, 0xA6, 0x00, 0xA4, 0x00, 0xAF, 0x00])
display = busdisplay.BusDisplay(bus, INIT, width=128, height=64, color_depth=1, grayscale=True,
                                pixels_in_byte_share_row=False, set_column_command=0x21, set_row_command=0x22,
                                data_as_commands=True, single_byte_bounds=True, brightness_command=0x81,
                                auto_refresh=False)
'''

SHOW = '''
display.root_group = build(displayio)
display.refresh()
print("refreshed")
while True:
    time.sleep(1)
'''


def reference(scene, width, height, shown, rotation=0):
    """The panel's picture of the scene on a width x height panel turned by rotation."""
    scope = {}
    exec(scene, scope)
    if rotation % 180:
        width, height = height, width
    return displayio_reference.render(scope['build'](displayio_reference.Module), width, height, shown, rotation)


class Scenes(unittest.TestCase):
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

    def show(self, board_part, scene, spec, expected):
        put_on_drive(self.dir, 'code.py', board_part + scene + SHOW)
        proc = subprocess.Popen([EXE, '--dir', self.dir, '--once', '--attach', spec], stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, stdin=subprocess.DEVNULL)
        try:
            seen = b''
            deadline = time.monotonic() + 120
            while b'refreshed' not in seen:
                self.assertLess(time.monotonic(), deadline, seen)
                chunk = proc.stdout.read1(4096)
                self.assertTrue(chunk, 'the board ended early: %r' % seen)
                seen += chunk
            shot = os.path.join(self.tmp.name, 'shot.png')
            r = control(self.dir, {'cmd': 'snapshot', 'path': shot})
            self.assertTrue(r['ok'], r)
            ref = os.path.join(self.tmp.name, 'expected.png')
            expected.save(ref)
            with Image.open(shot) as got:
                self.assertEqual(got.size, expected.size)
                diff = [(x, y, got.getpixel((x, y)), expected.getpixel((x, y))) for y in range(expected.height)
                        for x in range(expected.width) if got.getpixel((x, y)) != expected.getpixel((x, y))]
                self.assertEqual(diff[:5], [], '%d pixels differ' % len(diff))
            r = subprocess.run(['compare', '-metric', 'AE', shot, ref, 'null:'], capture_output=True, text=True)
            self.assertEqual(r.stderr.strip(), '0')
            return control(self.dir, {'cmd': 'panels'})['panels'][0]
        finally:
            proc.send_signal(signal.SIGTERM)
            try:
                proc.wait(20)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()
            proc.stdout.close()
            proc.stderr.close()

    def test_tft_over_fourwire(self):
        # The display's rotation turns the scene on the panel; a square
        # panel keeps its shape at 90 and 270.
        for w, h, rotation in ((240, 135, 0), (240, 135, 180), (240, 240, 90), (240, 240, 270)):
            with self.subTest(size=(w, h), rotation=rotation):
                panel = self.show(TFT_BOARD % (w, h, rotation), TFT_SCENE,
                                  'tft:%dx%d@spi:cs=D10,dc=D9,rst=D8' % (w, h),
                                  reference(TFT_SCENE, w, h, displayio_reference.shown_rgb565, rotation))
                self.assertGreaterEqual(panel['frames'], 1)

    def test_oled_over_i2c(self):
        self.show(OLED_BOARD, OLED_SCENE, 'ssd1306:128x64@i2c:0x3C',
                  reference(OLED_SCENE, 128, 64, displayio_reference.shown_mono))


if __name__ == '__main__':
    if len(sys.argv) > 1:
        EXE = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
