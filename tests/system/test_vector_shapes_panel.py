"""Vector shapes on a real panel: random scenes of circles, rectangles and
polygons in nested, scaled groups (tests/model/check_scene_model.py makes
them) run as code.py on the board, sent by a BusDisplay over FourWire to
the attached TFT, and the panel's snapshot must equal the picture the
reference model (tests/model/scene_model.py) computes, exactly
(ImageMagick `compare -metric AE` = 0)."""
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

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), 'model'))
import check_scene_model  # noqa: E402
import scene_model  # noqa: E402
from board import drive_image, put_on_drive  # noqa: E402
from board import control  # noqa: E402
from displayio_reference import shown_rgb565  # noqa: E402

EXE = os.environ.get('TARNWICK', '')

BOARD = '''
import board, displayio, fourwire, busdisplay, time, vectorio
displayio.release_displays()
bus = fourwire.FourWire(board.SPI(), command=board.D9, chip_select=board.D10, reset=board.D8, baudrate=24000000)
INIT = bytes([0x01, 0x80, 150, 0x11, 0x80, 10, 0x3A, 0x01, 0x55, 0x36, 0x01, 0x00, 0x29, 0x80, 10])
display = busdisplay.BusDisplay(bus, INIT, width=W, height=H, rotation=ROTATION, auto_refresh=False)
display.root_group = root
display.refresh()
for step in steps:
    step()
    display.refresh()
print("refreshed")
while True:
    time.sleep(1)
'''


def expected_png(scene, path):
    rows = scene_model.render(scene)
    img = Image.new('RGB', (len(rows[0]), len(rows)))
    img.putdata([shown_rgb565((v >> 11) << 19 | (v >> 5 & 63) << 10 | (v & 31) << 3) for row in rows for v in row])
    img.save(path)


class VectorShapesOnPanel(unittest.TestCase):
    def setUp(self):
        if shutil.which('compare') is None or shutil.which('mcopy') is None:
            self.skipTest('ImageMagick or mtools is missing')
        self.tmp = tempfile.TemporaryDirectory()
        self.dir = os.path.join(self.tmp.name, 'board')
        subprocess.run([EXE, '--dir', self.dir, '--once'], capture_output=True, timeout=60, stdin=subprocess.DEVNULL)
        if drive_image(self.dir) is None:
            self.skipTest('the drive has no FAT volume')

    def tearDown(self):
        self.tmp.cleanup()

    def show(self, seed):
        rng = random.Random(seed)
        scene, lines = check_scene_model.make_scene(rng)
        steps = []
        for _ in range(rng.randint(2, 6)):
            steps.append(check_scene_model.random_step(rng, scene))
            shown = check_scene_model.reachable(scene)
            for s in [s for s in scene['shapes'] if s not in shown]:
                del scene['shapes'][s]
        lines.append('steps = []')
        for i, code in enumerate(steps):
            lines += ['def step%d():\n    %s' % (i, code), 'steps.append(step%d)' % i]
        w, h = scene['W'], scene['H']
        native = (h, w) if scene['ROTATION'] in (90, 270) else (w, h)
        put_on_drive(self.dir, 'code.py', '\n'.join(lines) + '\n' + BOARD)
        spec = 'tft:%dx%d@spi:cs=D10,dc=D9,rst=D8' % native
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
            expected_png(scene, ref)
            r = subprocess.run(['compare', '-metric', 'AE', shot, ref, 'null:'], capture_output=True, text=True)
            self.assertEqual(r.stderr.strip(), '0', 'scene %d differs from the model' % seed)
        finally:
            proc.send_signal(signal.SIGTERM)
            try:
                proc.wait(20)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()
            proc.stdout.close()
            proc.stderr.close()

    def test_random_scenes(self):
        for seed in range(4):
            with self.subTest(seed=seed):
                self.show(seed)


if __name__ == '__main__':
    if len(sys.argv) > 1:
        EXE = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
