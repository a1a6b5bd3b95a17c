# Imported by the programs here that write files, not run on its own: an
# empty, writable current directory that looks the same to the program on
# the board and under the reference interpreter.  On the board it is a FAT
# volume on a block device in RAM, mounted at "/" in place of the program's
# folder; under the reference interpreter a temporary directory.  enter()
# returns what keeps it alive.
import os

try:
    import storage
except ImportError:
    storage = None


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


def enter(blocks):
    """Makes the scratch directory (a volume of blocks 512-byte blocks on the
    board) the current one."""
    if storage:
        dev = RAMBlockDev(blocks)
        storage.VfsFat.mkfs(dev)
        storage.umount('/')  # the program's own folder, under tarnwick run
        storage.mount(storage.VfsFat(dev), '/')
        os.chdir('/')
        return dev
    import tempfile
    scratch = tempfile.TemporaryDirectory()
    os.chdir(scratch.name)
    return scratch
