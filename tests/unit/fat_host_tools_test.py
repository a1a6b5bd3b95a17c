#!/usr/bin/env python3
"""The FAT layer against the host's FAT tools (dosfstools and mtools).

Images our layer formats and fills must pass `fsck.fat -n -v` with nothing
beyond its banner and summary, and mtools must read them (names, contents,
label); images mkfs.fat makes and mcopy fills must read back through our
layer, long names included, and stay clean after our layer changes them.

Usage: fat_host_tools_test.py PATH/TO/fat_image_tool
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

TOOL = None
ENV = dict(os.environ, MTOOLS_SKIP_CHECK="1", LANG="C.UTF-8", LC_ALL="C.UTF-8")

# fsck.fat -v prints this banner block and a summary line; any other line
# reports a problem.
FSCK_OK = [re.compile(p) for p in (
    r"^fsck\.fat \d", r"^Checking we can access the last sector", r"^Boot sector contents:",
    r"^System ID ", r"^Media byte ", r"^\s*\d+ bytes per (logical sector|cluster)$",
    r"^\s*\d+ reserved sectors?$", r"^First FAT starts at", r"^\s*\d+ FATs, \d+ bit entries$",
    r"^\s*\d+ bytes per FAT", r"^Root directory (starts|start) at", r"^\s*\d+ root directory entries$",
    r"^Data area starts at", r"^\s*\d+ data clusters", r"^\d+ sectors/track, \d+ heads$",
    r"^\s*\d+ hidden sectors$", r"^\s*\d+ sectors total$", r"^Checking for unused clusters\.$",
    r"^Checking free cluster summary\.$", r"^.*: \d+ files, \d+/\d+ clusters$")]

NAMES = {  # path on the volume -> content
    "/code.py": b'print("Hello World!")\n',
    "/Long Name File.txt": b"long\n" * 300,
    "/lib/sub dir/deep data.bin": bytes(range(256)) * 40,
    "/lib/caf\u00e9 \u20ac.txt": b"euro",
    "/settings.toml": b"",
    "/MIXED.Case": b"m",
}


def run(*args, ok=True, **kw):
    p = subprocess.run(args, capture_output=True, env=ENV, **kw)
    if ok and p.returncode != 0:
        raise AssertionError("%s failed (%d): %s %s" % (args, p.returncode, p.stdout[-2000:], p.stderr[-2000:]))
    return p


class HostTools(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="tw_fat_")

    def tearDown(self):
        shutil.rmtree(self.dir)

    def tool(self, img, *args, ok=True):
        return run(TOOL, img, *args, ok=ok)

    def local(self, data):
        path = os.path.join(self.dir, "blob")
        with open(path, "wb") as f:
            f.write(data)
        return path

    def assert_fsck_clean(self, img):
        p = run("fsck.fat", "-n", "-v", img, ok=False)
        out = p.stdout.decode(errors="replace").splitlines()
        extra = [l for l in out if l.strip() and not any(r.match(l) for r in FSCK_OK)]
        self.assertEqual(p.returncode, 0, p.stdout.decode(errors="replace"))
        self.assertEqual(extra, [], p.stdout.decode(errors="replace"))

    def tree(self, img, *pre):
        out = self.tool(img, *pre, "tree").stdout.decode()
        return sorted(out.splitlines())

    def fill_with_ours(self, img):
        for d in ("/lib", "/lib/sub dir", "/.fseventsd"):
            self.tool(img, "mkdir", d)
        for path, data in NAMES.items():
            self.tool(img, "put", path, self.local(data))
        self.tool(img, "label", "TARNDISK")
        # Changes that leave holes and moved entries behind.
        self.tool(img, "put", "/gone.txt", self.local(b"x" * 5000))
        self.tool(img, "rm", "/gone.txt")
        self.tool(img, "put", "/tmp name.txt", self.local(b"moved"))
        self.tool(img, "mv", "/tmp name.txt", "/lib/sub dir/moved here.txt")
        self.tool(img, "mv", "/code.py", "/Code.py")
        self.tool(img, "mv", "/Code.py", "/code.py")

    def test_our_images_pass_fsck_and_read_in_mtools(self):
        for sectors, fmt in ((2048, 9), (16376, 9), (70000, 10)):
            with self.subTest(sectors=sectors, fmt=fmt):
                img = os.path.join(self.dir, "ours%d.img" % sectors)
                self.tool(img, "mkfs", str(sectors), str(fmt))
                self.fill_with_ours(img)
                self.assert_fsck_clean(img)
                run("minfo", "-i", img, "::")
                self.assertIn("TARNDISK", run("mlabel", "-s", "-i", img, "::").stdout.decode())
                for path, data in NAMES.items():
                    out = os.path.join(self.dir, "out")
                    run("mcopy", "-n", "-o", "-i", img, "::" + path, out)
                    with open(out, "rb") as f:
                        self.assertEqual(f.read(), data, path)
                listing = run("mdir", "-a", "-i", img, "::/lib/sub dir").stdout.decode()
                self.assertIn("moved here.txt", listing)
                self.assertIn("deep data.bin", listing)
                root = run("mdir", "-a", "-i", img, "::/").stdout.decode()
                # code.py is a short entry with lower-case flags: shown in lower case, no long name.
                self.assertRegex(root, r"(?m)^code\s+py\s+22 ")
                self.assertIn("Long Name File.txt", root)

    def test_partitioned_image(self):
        img = os.path.join(self.dir, "mbr.img")
        self.tool(img, "mkfs", "20000", "7")  # FM_ANY with a partition table
        self.tool(img, "put", "/a.txt", self.local(b"in partition"))
        with open(img, "rb") as f:
            mbr = f.read(512)
        start = int.from_bytes(mbr[454:458], "little")
        count = int.from_bytes(mbr[458:462], "little")
        self.assertEqual(mbr[510:512], b"\x55\xaa")
        part = os.path.join(self.dir, "part.img")
        with open(img, "rb") as f, open(part, "wb") as g:
            f.seek(start * 512)
            g.write(f.read(count * 512))
        self.assert_fsck_clean(part)
        self.assertEqual(run("mtype", "-i", part, "::/a.txt").stdout, b"in partition")
        self.assertEqual(self.tool(img, "-p", "1", "get", "/a.txt").stdout, b"in partition")

    def test_host_images_read_and_change_cleanly(self):
        for fat, kb in (("12", 2048), ("16", 20480), ("32", 40960)):
            with self.subTest(fat=fat):
                img = os.path.join(self.dir, "host%s.img" % fat)
                run("mkfs.fat", "-F", fat, "-n", "HOSTVOL", "-C", img, str(kb))
                run("mmd", "-i", img, "::/lib", "::/lib/sub dir", "::/.hidden dir")
                want = {}
                for i, (path, data) in enumerate(NAMES.items()):
                    run("mcopy", "-i", img, self.local(data), "::" + path)
                    want[path] = data
                # Many long names in one directory: numeric tails and a directory over several clusters.
                for i in range(40):
                    path = "/lib/a rather long file name %02d.txt" % i
                    run("mcopy", "-i", img, self.local(b"%d" % i), "::" + path)
                    want[path] = b"%d" % i
                lines = self.tree(img)
                for path, data in want.items():
                    self.assertIn("F %d %s" % (len(data), path), lines)
                    self.assertEqual(self.tool(img, "get", path).stdout, data, path)
                self.assertIn("D /.hidden dir", lines)
                self.assertEqual(self.tool(img, "label").stdout.decode().split()[0], "HOSTVOL")
                # Our changes keep the volume clean and visible to mtools.
                self.tool(img, "rm", "/lib/a rather long file name 07.txt")
                self.tool(img, "mv", "/lib/a rather long file name 08.txt", "/.hidden dir/eight.txt")
                self.tool(img, "mv", "/lib/sub dir", "/sub moved")
                self.tool(img, "put", "/new file \u00e9.txt", self.local(b"new"))
                self.tool(img, "label", "CHANGED")
                self.assert_fsck_clean(img)
                self.assertEqual(run("mtype", "-i", img, "::/.hidden dir/eight.txt").stdout, b"8")
                self.assertEqual(run("mtype", "-i", img, "::/sub moved/deep data.bin").stdout,
                                 NAMES["/lib/sub dir/deep data.bin"])
                self.assertIn("CHANGED", run("mlabel", "-s", "-i", img, "::").stdout.decode())
                listing = run("mdir", "-a", "-i", img, "::/").stdout.decode()
                self.assertIn("new file \u00e9.txt", listing)
                self.assertNotIn("name 07", run("mdir", "-a", "-i", img, "::/lib").stdout.decode())


if __name__ == "__main__":
    TOOL = sys.argv.pop(1)
    unittest.main(verbosity=2)
