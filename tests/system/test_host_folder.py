"""The host folder under `tarnwick run`: a program's files and folders
there behave as on the board's drive (one program run both ways prints the
same, errors and OSError numbers included), and no path leaves the folder:
"..", absolute paths, symbolic links to files and folders outside, links
made to look inside, all refused while the folder itself stays usable."""
import os
import subprocess
import sys
import tempfile
import unittest

from board import TITLE, drive_image, put_on_drive

EXE = os.environ.get('TARNWICK', '')

# Runs in an empty folder "work" below the current one; prints R lines.
FILE_OPS = """\
import os
def show(*a):
    print('R', *a)
def err(f, *a):
    try:
        r = f(*a)
        return 'ok' if r is None else r
    except OSError as e:
        return 'errno %d' % e.args[0]
    except Exception as e:
        return type(e).__name__
os.mkdir('work')
os.chdir('work')
show(os.getcwd().endswith('/work'), os.listdir())
with open('a.txt', 'w') as f:
    show(f.write('one\\n'), f.write('two\\n'), f)
with open('a.txt', 'a') as f:
    f.write('three\\n')
with open('a.txt') as f:
    show(repr(f.readline()), f.read(3), f.tell(), f.seek(0), f.readlines())
with open('b.bin', 'wb') as f:
    f.write(bytes(range(200)))
with open('b.bin', 'r+b') as f:
    show(f.seek(-3, 2), f.read(), f.seek(10), f.write(b'XY'), f.seek(8), f.read(5))
f = open('b.bin', 'rb')
f.close()
f.close()
show(err(f.read), err(f.write, b'x'), err(open, 'a.txt', 'rw'), err(open, 'a.txt', 'bb'), err(open, 'a.txt', 'q'))
show(err(open, 'a.txt', 'x'), err(open, 'missing'), err(open, 'missing/x', 'w'), err(open, 'a.txt/x'))
os.mkdir('d')
os.mkdir('d/e')
show(err(os.mkdir, 'd'), err(os.mkdir, 'no/such'), err(os.remove, 'd'), err(os.rmdir, 'a.txt'),
     err(os.rmdir, 'd'), err(os.remove, 'nothing'), err(os.listdir, 'nothing'), err(os.listdir, 'a.txt'))
# A failed chdir keeps the new text as the current folder (as on the board): go back after each.
show(err(open, 'd'), err(open, 'd', 'w'), err(os.chdir, 'a.txt'), err(os.chdir, '/work'), err(os.chdir, 'nothing'))
os.chdir('/work')
show(err(os.stat, 'nothing'), os.getcwd())
show(os.stat('d')[0], os.stat('a.txt')[0], os.stat('a.txt')[6], os.stat('/')[0], err(os.mkdir, '/'))
show(sorted(os.listdir()), sorted(os.listdir('d')), sorted(os.listdir(b'.')))
os.rename('a.txt', 'c.txt')
with open('x', 'w') as f:
    f.write('x')
os.rename('x', 'b.bin')
show(sorted(os.listdir()), open('b.bin').read(), err(os.rename, 'c.txt', 'd'), err(os.rename, 'gone', 'y'))
os.rename('c.txt', 'c.txt')
show(open('c.txt').read().count('\\n'), err(os.rename, 'c.txt', 'no/such/place'))
os.rename('d', 'moved')
os.chdir('moved/e')
show(os.getcwd().endswith('/work/moved/e'), os.listdir('..'))
with open('deep.txt', 'w') as f:
    f.write('deep')
os.chdir('../..')
show(open('moved/e/deep.txt').read(), err(os.utime, 'c.txt', 5), err(os.utime, 'c.txt', (1000000000, 0)))
os.remove('moved/e/deep.txt')
os.rmdir('moved/e')
os.rmdir('moved')
for name in os.listdir():
    os.remove(name)
os.chdir('..')
os.rmdir('work')
show('work' in os.listdir('/'), err(os.stat, '/work'))
"""


def result_lines(out):
    out = TITLE.sub(b'', out).decode(errors='replace').replace('\r\n', '\n')
    return [line for line in out.split('\n') if line.startswith('R ')]


class HostFolder(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.top = self.tmp.name
        self.folder = os.path.join(self.top, 'project')
        os.mkdir(self.folder)

    def tearDown(self):
        self.tmp.cleanup()

    def run_in_folder(self, text, name='prog.py'):
        with open(os.path.join(self.folder, name), 'w') as f:
            f.write(text)
        r = subprocess.run([EXE, 'run', name], cwd=self.folder, capture_output=True, timeout=60,
                           stdin=subprocess.DEVNULL)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        return result_lines(r.stdout)

    def test_files_behave_as_on_the_drive(self):
        host = self.run_in_folder(FILE_OPS)
        self.assertEqual(host[0], 'R True []')
        self.assertEqual(host[6], 'R errno 17 errno 2 errno 21 errno 20 errno 13 errno 2 errno 2 errno 2')
        self.assertEqual(host[-1], 'R False errno 2')
        board = os.path.join(self.top, 'board')
        subprocess.run([EXE, '--dir', board, '--once'], capture_output=True, timeout=120, stdin=subprocess.DEVNULL)
        if drive_image(board) is None:
            self.skipTest('the drive has no FAT volume (or mtools is missing)')
        put_on_drive(board, '/boot.py', "import storage\nstorage.remount('/', readonly=False)\n")
        put_on_drive(board, '/code.py', FILE_OPS)
        r = subprocess.run([EXE, '--dir', board, '--once'], capture_output=True, timeout=120,
                           stdin=subprocess.DEVNULL)
        self.assertEqual(r.returncode, 0, r.stdout)
        drive = result_lines(r.stdout)
        # Objects print with their addresses; everything else is the same.
        strip = lambda lines: [l.split(' <io.')[0] for l in lines]
        self.assertEqual(strip(host), strip(drive))

    def test_no_path_leaves_the_folder(self):
        outside = os.path.join(self.top, 'outside')
        os.mkdir(outside)
        with open(os.path.join(outside, 'secret.txt'), 'w') as f:
            f.write('secret')
        with open(os.path.join(outside, 'secret.py'), 'w') as f:
            f.write("print('R imported from outside')\n")
        inside = os.path.join(self.folder, 'inside')
        os.mkdir(inside)
        with open(os.path.join(inside, 'kept.txt'), 'w') as f:
            f.write('kept')
        links = {
            'out_dir': '../outside',                         # a folder outside, relative
            'out_abs': outside,                              # the same, absolute
            'out_file': os.path.join(outside, 'secret.txt'),
            'out_new': os.path.join(outside, 'made.txt'),    # dangling: would create outside
            'in_abs': inside,                                # absolute but inside: allowed
            'in_rel': 'inside/kept.txt',
            'up_and_back': '../project/inside',              # leaves, even if it would come back
            'loop': 'loop',
        }
        for name, target in links.items():
            os.symlink(target, os.path.join(self.folder, name))
        os.symlink('../../outside', os.path.join(inside, 'deeper'))
        program = """\
import os, sys
def err(f, *a):
    try:
        r = f(*a)
        return 'ok ' + (r.read() if hasattr(r, 'read') else repr(r))
    except OSError as e:
        return 'errno %d' % e.args[0]
    except ImportError as e:
        return 'ImportError'
escapes = [
    (open, '../outside/secret.txt'), (open, '/../outside/secret.txt'), (open, 'inside/../../outside/secret.txt'),
    (open, 'out_dir/secret.txt'), (open, 'out_abs/secret.txt'), (open, 'out_file'), (open, 'out_new', 'w'),
    (open, 'inside/deeper/secret.txt'), (open, 'up_and_back/kept.txt'), (open, 'loop'),
    (os.listdir, 'out_dir'), (os.listdir, 'inside/deeper'), (os.stat, 'out_file'), (os.chdir, 'out_abs'),
    (os.mkdir, 'out_dir/newdir'), (os.rename, 'inside/kept.txt', 'out_dir/stolen.txt'),
]
for t in escapes:
    print('R escape', t[1:], err(*t))
os.chdir('/')  # a refused chdir keeps its text as the current folder
for t in [(open, 'in_rel'), (open, 'in_abs/kept.txt'), (lambda p: sorted(os.listdir(p)), 'in_abs')]:
    print('R', t[1:], err(*t))
sys.path.append('/out_dir')
print('R import', err(__import__, 'secret'))
print('R listing', sorted(os.listdir('/')), os.getcwd())
os.remove('out_file')
print('R after', sorted(os.listdir('/')))
"""
        lines = self.run_in_folder(program)
        escapes = [l for l in lines if l.startswith('R escape')]
        self.assertTrue(escapes, lines)
        for line in escapes:
            self.assertRegex(line, r'errno (13|2)$')
        self.assertIn("R ('in_rel',) ok kept", lines)
        self.assertIn("R ('in_abs/kept.txt',) ok kept", lines)
        self.assertIn("R ('in_abs',) ok ['deeper', 'kept.txt']", lines)
        self.assertIn('R import ImportError', lines)
        self.assertTrue(any(l.startswith('R listing') and l.endswith(' /') for l in lines), lines)
        self.assertNotIn('R imported from outside', lines)
        # Removing a link removes the link, never what it points at.
        self.assertNotIn("'out_file'", [l for l in lines if l.startswith('R after')][0])
        self.assertEqual(sorted(os.listdir(outside)), ['secret.py', 'secret.txt'])
        with open(os.path.join(outside, 'secret.txt')) as f:
            self.assertEqual(f.read(), 'secret')
        self.assertTrue(os.path.exists(os.path.join(inside, 'kept.txt')))


if __name__ == '__main__':
    if len(sys.argv) > 1:
        EXE = sys.argv.pop(1)
    unittest.main()
