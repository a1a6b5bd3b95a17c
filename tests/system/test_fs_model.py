"""A random sequence of file operations run by a program on the board
(os and open) and, as a model, on a host directory ends with the same
results, the same tree and the same contents; the board's tree is read back
with the host's FAT tools."""
import errno
import os
import random
import shutil
import subprocess
import sys
import tempfile
import unittest

from board import TITLE, drive_image, put_on_drive

EXE = os.environ.get('TARNWICK', '')

NAMES = ['a', 'b.txt', 'Long Name Number One.text', 'another long file name', 'c.py', 'Résumé.md']
DIRS = ['/m', '/m/dir', '/m/Second Directory']

# The board's program: runs OPS, prints one errno per operation.
PROGRAM = '''import os
def put(p, s, mode):
    with open(p, mode) as f:
        f.write(s)
def run(op, *a):
    try:
        op(*a)
        return 0
    except OSError as e:
        return e.args[0]
os.mkdir('/m')
res = []
for o in OPS:
    k = o[0]
    if k == 'w':
        res.append(run(put, o[1], o[2] * o[3], 'w'))
    elif k == 'a':
        res.append(run(put, o[1], o[2] * o[3], 'a'))
    elif k == 'rm':
        res.append(run(os.remove, o[1]))
    elif k == 'mkdir':
        res.append(run(os.mkdir, o[1]))
    elif k == 'rmdir':
        res.append(run(os.rmdir, o[1]))
    else:
        res.append(run(os.rename, o[1], o[2]))
print('RESULTS', res)
'''


class HostModel:
    """The same operations on a host directory, with the drive's errors."""

    def __init__(self, root):
        self.root = root
        os.mkdir(self.at('/m'))

    def at(self, p):
        return os.path.join(self.root, p.lstrip('/'))

    def apply(self, op):
        k, p = op[0], self.at(op[1])
        if k in ('w', 'a'):
            if not os.path.isdir(os.path.dirname(p)):
                return errno.ENOENT
            if os.path.isdir(p):
                return errno.EACCES
            with open(p, k, encoding='utf-8') as f:
                f.write(op[2] * op[3])
            return 0
        if k == 'rm':
            if not os.path.exists(p):
                return errno.ENOENT
            if os.path.isdir(p):
                return errno.EISDIR
            os.remove(p)
            return 0
        if k == 'mkdir':
            if os.path.exists(p):
                return errno.EEXIST
            os.mkdir(p)
            return 0
        if k == 'rmdir':
            if not os.path.exists(p):
                return errno.ENOENT
            if not os.path.isdir(p):
                return errno.ENOTDIR
            if os.listdir(p):
                return errno.EACCES
            os.rmdir(p)
            return 0
        q = self.at(op[2])
        if not os.path.exists(p) or not os.path.isdir(os.path.dirname(q)):
            return errno.ENOENT
        if p == q:
            return 0
        if os.path.exists(q):
            if os.path.isdir(q):
                return errno.EISDIR
            os.remove(q)  # a file target is replaced, whatever moves onto it
        os.rename(p, q)
        return 0


def random_ops(rng, n):
    ops = []
    for _ in range(n):
        p = rng.choice(DIRS[1:] + ['/m']) + '/' + rng.choice(NAMES)
        q = rng.choice(DIRS[1:] + ['/m']) + '/' + rng.choice(NAMES)
        k = rng.choice(['w', 'w', 'a', 'rm', 'mkdir', 'rmdir', 'mv'])
        if k in ('w', 'a'):
            ops.append((k, p, rng.choice('xyzé'), rng.randrange(0, 2500)))
        elif k in ('mkdir', 'rmdir'):
            ops.append((k, rng.choice(DIRS[1:])))
        elif k == 'rm':
            ops.append((k, p))
        else:
            ops.append((k, p, q))
    return ops


def tree(root):
    out = {}
    for d, dirs, files in os.walk(root):
        rel = os.path.relpath(d, root)
        for name in dirs:
            out[os.path.normpath(os.path.join(rel, name)) + '/'] = None
        for name in files:
            with open(os.path.join(d, name), 'rb') as f:
                out[os.path.normpath(os.path.join(rel, name))] = f.read()
    return out


class FsModel(unittest.TestCase):
    def test_random_operations_match_a_host_directory(self):
        for seed in (11, 12):
            with self.subTest(seed=seed), tempfile.TemporaryDirectory() as tmp:
                state = os.path.join(tmp, 'board')
                subprocess.run([EXE, '--dir', state, '--once'], capture_output=True, timeout=120,
                               stdin=subprocess.DEVNULL)
                if drive_image(state) is None:
                    self.skipTest('the drive has no FAT volume (or mtools is missing)')
                ops = random_ops(random.Random(seed), 120)
                put_on_drive(state, '/boot.py', "import storage\nstorage.remount('/', readonly=False)\n")
                put_on_drive(state, '/code.py', 'OPS = %r\n' % (ops,) + PROGRAM)
                r = subprocess.run([EXE, '--dir', state, '--once'], capture_output=True, timeout=300,
                                   stdin=subprocess.DEVNULL)
                out = TITLE.sub(b'', r.stdout).decode('utf-8', errors='replace')  # less the status line
                model_root = os.path.join(tmp, 'model')
                os.mkdir(model_root)
                model = HostModel(model_root)
                want = [model.apply(op) for op in ops]
                line = [l for l in out.splitlines() if l.startswith('RESULTS ')]
                self.assertTrue(line, out[-2000:])
                got = eval(line[0][len('RESULTS '):])
                for i, (g, w) in enumerate(zip(got, want)):
                    self.assertEqual(g, w, 'operation %d %r' % (i, ops[i]))
                self.assertEqual(len(got), len(want))
                # Read the board's tree back with the host's FAT tools.
                back = os.path.join(tmp, 'back')
                os.mkdir(back)
                c = subprocess.run(['mcopy', '-s', '-n', '-i', drive_image(state), '::/m', back],
                                   capture_output=True, text=True)
                self.assertEqual(c.returncode, 0, c.stderr)
                self.assertEqual(tree(os.path.join(back, 'm')), tree(os.path.join(model_root, 'm')))
                img = drive_image(state).split('@@')[0]
                f = subprocess.run(['fsck.fat', '-n', img], capture_output=True, text=True)
                self.assertEqual(f.returncode, 0, f.stdout)


if __name__ == '__main__':
    if len(sys.argv) > 1:
        EXE = sys.argv.pop(1)
    unittest.main()
