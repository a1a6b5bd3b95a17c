# This file opens with a UTF-8 byte-order mark, which is no part of the
# program; the same holds for source given as bytes and for an imported
# module that starts with one.
import os
import sys

print("runs", __name__)
exec(b"\xef\xbb\xbfprint('exec of bytes')\n")
print(eval(compile(b"\xef\xbb\xbf6 * 7", "<bytes>", "eval")))
exec(compile(b"\xef\xbb\xbfif True:\n    print('indented block')\n", "<bytes>", "exec"))

try:
    import storage
except ImportError:
    storage = None
if storage:
    class RAMBlockDev:
        def __init__(self, blocks):
            self.data = bytearray(blocks * 512)

        def readblocks(self, n, buf):
            buf[:] = self.data[n * 512:n * 512 + len(buf)]

        def writeblocks(self, n, buf):
            self.data[n * 512:n * 512 + len(buf)] = buf

        def ioctl(self, op, arg):
            if op == 4:
                return len(self.data) // 512
            if op == 5:
                return 512

    dev = RAMBlockDev(128)
    storage.VfsFat.mkfs(dev)
    storage.umount("/")  # the program's own folder, under tarnwick run
    storage.mount(storage.VfsFat(dev), "/")
    os.chdir("/")
else:
    import tempfile
    scratch = tempfile.TemporaryDirectory()
    os.chdir(scratch.name)
sys.path.insert(0, os.getcwd())
with open("marked.py", "wb") as f:
    f.write(b"\xef\xbb\xbfVALUE = 'imported'\n")
import marked
print(marked.VALUE)
