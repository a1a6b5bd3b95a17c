"""Imports from files, checked from outside: one tree of modules, packages
and compiled .ovy files is placed on the board's drive with mtools and run
by the board, and placed in a host folder and run by `tarnwick run`; both
must print the same, and what they print is checked line by line (sys.path
order, source before compiled in one folder, packages and namespace
packages, relative imports and their errors, sys.modules after a failed
import, circular imports, __import__, built-in modules against files, an
empty sys.path)."""
import os
import subprocess
import sys
import tempfile
import unittest

from board import TITLE, drive_image, put_on_drive

EXE = os.environ.get('TARNWICK', '')
OVY_CROSS = os.environ.get('OVY_CROSS', '')

# name -> source; names ending in .ovy are compiled from the source given.
TREE = {
    'helper.py': "WHERE = 'root'\n",
    'lib/helper.py': "WHERE = 'lib'\n",
    'lib/only_lib.py': "WHERE = 'lib only'\n",
    'lib/both.py': "KIND = 'source'\n",
    'lib/both.ovy': "KIND = 'compiled'\n",
    'lib/compiled.ovy': "VALUE = (1, 2.5, 'text', b'raw', 10 ** 20)\ndef twice(x):\n    return 2 * x\n",
    'lib/pkg/__init__.py': "from . import a\nfrom .a import f\nINIT = 'pkg'\n",
    'lib/pkg/a.py': "def f():\n    return 'pkg.a.f'\n",
    'lib/pkg/sub/__init__.ovy': "SUB = 'compiled init'\n",
    'lib/pkg/sub/deep.py': "from .. import a as up\nfrom ..a import f\nfrom . import SUB\nX = (up.f(), f(), SUB, __name__)\n",
    'lib/pkg/sub/beyond.py': "from .... import nothing\n",
    'lib/ns/leaf.py': "LEAF = 'namespace leaf'\n",
    'lib/shadow/unused.py': "",
    'lib/shadow.py': "WHO = 'file beside the folder'\n",
    'lib/broken.py': "import sys\nsys.modules['broken_ran'] = 1\nraise ValueError('broken at import')\n",
    'lib/circ_a.py': "import circ_b\nA = 'a'\n",
    'lib/circ_b.py': "import circ_a\nB = 'b sees ' + repr(getattr(circ_a, 'A', 'nothing yet'))\n",
    'lib/pkg2/__init__.py': "",
    'lib/pkg2/bad.py': "raise RuntimeError('bad')\n",
    'lib/json.py': "FAKE = 'the file json'\n",
    'lib/math.py': "raise RuntimeError('a file never hides a built-in module')\n",
}

PROGRAM = """\
import sys
def show(*a):
    print('R', *a)
def attempt(label, f):
    try:
        show(label, f())
    except Exception as e:
        show(label, type(e).__name__, e)
show(sys.path)
import helper, only_lib, both, compiled
show(helper.WHERE, only_lib.WHERE, both.KIND, compiled.VALUE, compiled.twice(21))
show(helper.__file__, both.__file__, compiled.__file__)
import pkg
show(pkg.INIT, pkg.f(), pkg.a.f(), pkg.__path__, 'pkg.a' in sys.modules)
import pkg.sub.deep
show(pkg.sub.deep.X, pkg.sub.SUB)
from pkg.sub import deep
show(deep is sys.modules['pkg.sub.deep'])
attempt('beyond', lambda: __import__('pkg.sub.beyond'))
show('pkg.sub.beyond' in sys.modules)
import ns.leaf
show(ns.leaf.LEAF, ns.__path__, hasattr(ns, '__file__'))
import shadow
show(shadow.WHO)
for i in range(2):
    attempt('broken', lambda: __import__('broken'))
    show('broken' in sys.modules, sys.modules.pop('broken_ran', None))
import circ_a
show(circ_a.A, sys.modules['circ_b'].B)
attempt('pkg2.bad', lambda: __import__('pkg2.bad'))
show('pkg2' in sys.modules, 'pkg2.bad' in sys.modules, hasattr(sys.modules['pkg2'], 'bad'))
show(__import__('pkg.a').__name__, __import__('pkg.a', None, None, ['f']).__name__)
show(__import__('pkg.a', fromlist=['f']).__name__, __import__('a', globals=pkg.__dict__, level=1).__name__)
attempt('level', lambda: __import__('x', level=-1))
attempt('missing', lambda: __import__('no_such_module'))
attempt('missing sub', lambda: __import__('pkg.no_such'))
attempt('dots', lambda: __import__('pkg..a'))
show('__main__' in sys.modules, sys.modules['__main__'].__name__)
import math, json
show(math.floor(2.5), json.FAKE)
saved = sys.path[:]
sys.path.clear()
attempt('empty path', lambda: __import__('helper').WHERE)
show('empty path', hasattr(__import__('json'), 'FAKE'), __import__('math') is math)
sys.path[:] = saved
sys.path.reverse()
del sys.modules['helper']
import helper
show('reversed', helper.WHERE)
sys.path[:] = ['/lib/pkg/sub/' + 'x' * 120]
attempt('long path', lambda: __import__('nowhere'))
show('done')
"""

EXPECTED = """\
R ['', '/', '/lib']
R root lib only source (1, 2.5, 'text', b'raw', 100000000000000000000) 42
R helper.py /lib/both.py /lib/compiled.ovy
R pkg pkg.a.f pkg.a.f /lib/pkg True
R ('pkg.a.f', 'pkg.a.f', 'compiled init', 'pkg.sub.deep') compiled init
R True
R beyond ImportError can't perform relative import
R False
R namespace leaf /lib/ns False
R file beside the folder
R broken ValueError broken at import
R False 1
R broken ValueError broken at import
R False 1
R a b sees 'nothing yet'
R pkg2.bad RuntimeError bad
R True False False
R pkg pkg.a
R pkg.a pkg.a
R level ValueError level must be >= 0
R missing ImportError no module named 'no_such_module'
R missing sub ImportError no module named 'pkg.no_such'
R dots ValueError empty module name
R True __main__
R 2 the file json
R empty path ImportError no module named 'helper'
R empty path False True
R reversed lib
R long path ImportError module path too long
R done
"""


def compile_ovy(src_text, out_path, scratch):
    src = os.path.join(scratch, 'm.py')
    with open(src, 'w') as f:
        f.write(src_text)
    r = subprocess.run([OVY_CROSS, src, '-o', out_path], capture_output=True, text=True)
    if r.returncode != 0:
        raise AssertionError('ovy-cross failed: ' + r.stderr)


def lay_out(folder, scratch):
    """The tree as files under folder (compiled files through ovy-cross)."""
    for name, text in TREE.items():
        path = os.path.join(folder, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        if name.endswith('.ovy'):
            compile_ovy(text, path, scratch)
        else:
            with open(path, 'w') as f:
                f.write(text)


def result_lines(out):
    """The program's result lines, without the console's status line."""
    out = TITLE.sub(b'', out.encode()).decode().replace('\r\n', '\n')
    return ''.join(line + '\n' for line in out.split('\n') if line.startswith('R '))


@unittest.skipUnless(OVY_CROSS, 'OVY_CROSS names no ovy-cross')
class Imports(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.scratch = os.path.join(self.tmp.name, 'scratch')
        os.mkdir(self.scratch)

    def tearDown(self):
        self.tmp.cleanup()

    def test_under_tarnwick_run_from_the_programs_folder(self):
        folder = os.path.join(self.tmp.name, 'project')
        lay_out(folder, self.scratch)
        with open(os.path.join(folder, 'code.py'), 'w') as f:
            f.write(PROGRAM)
        # Run from elsewhere: the folder that holds the program is its filesystem.
        r = subprocess.run([EXE, 'run', os.path.join(folder, 'code.py')], cwd=self.tmp.name, capture_output=True,
                           text=True, timeout=60, stdin=subprocess.DEVNULL)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertEqual(result_lines(r.stdout), EXPECTED)
        # --root serves another folder; the program itself may live anywhere.
        with open(os.path.join(self.scratch, 'elsewhere.py'), 'w') as f:
            f.write("import helper, pkg\nprint('R', helper.WHERE, pkg.f())\n")
        r = subprocess.run([EXE, 'run', '--root', folder, os.path.join(self.scratch, 'elsewhere.py')],
                           capture_output=True, text=True, timeout=60, stdin=subprocess.DEVNULL)
        self.assertEqual((r.returncode, r.stdout), (0, 'R root pkg.a.f\n'), r.stderr)

    def test_on_the_drive(self):
        board = os.path.join(self.tmp.name, 'board')
        subprocess.run([EXE, '--dir', board, '--once'], capture_output=True, timeout=120, stdin=subprocess.DEVNULL)
        image = drive_image(board)
        if image is None:
            self.skipTest('the drive has no FAT volume (or mtools is missing)')
        files = os.path.join(self.tmp.name, 'files')
        lay_out(files, self.scratch)
        made = set()
        for name in sorted(TREE):
            parts = name.split('/')[:-1]
            for i in range(1, len(parts) + 1):
                d = '/'.join(parts[:i])
                if d not in made and d != 'lib':  # a new drive has /lib
                    subprocess.run(['mmd', '-i', image, '::/' + d], check=True, capture_output=True)
                    made.add(d)
            with open(os.path.join(files, name), 'rb') as f:
                put_on_drive(board, '/' + name, f.read())
        put_on_drive(board, '/code.py', PROGRAM)
        r = subprocess.run([EXE, '--dir', board, '--once'], capture_output=True, timeout=120,
                           stdin=subprocess.DEVNULL)
        out = r.stdout.decode(errors='replace')
        self.assertEqual(r.returncode, 0, out + r.stderr.decode(errors='replace'))
        self.assertEqual(result_lines(out), EXPECTED)


if __name__ == '__main__':
    if len(sys.argv) > 1:
        EXE = sys.argv.pop(1)
    unittest.main()
