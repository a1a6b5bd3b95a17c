// The VFS and the FAT filesystem object, tested through the interpreter:
// path routing and absolute paths, VfsFat and its files over block devices
// written in Python and over native RAM disks, images made and read by the
// host's FAT tools, and a random sequence of operations checked against a
// host directory.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "extmod/vfs.h"
#include "extmod/vfs_fat.h"
#include "py/compile.h"
#include "py/gc.h"
#include "py/lexer.h"
#include "py/map.h"
#include "py/nlr.h"
#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objstr.h"
#include "py/ovinit.h"
#include "py/parse.h"
#include "py/print.h"
#include "py/qstr.h"
#include "py/reader.h"
#include "py/runtime.h"
#include "py/state.h"
#include "shared-module/os/__init__.h"
#include "tests/unit/vm_fixture.h"

namespace fs = std::filesystem;

namespace {

// Output callback for ov_print_t. The data pointer must be a std::string; text is appended by
// length, so embedded NUL bytes are kept.
void string_print_strn(void *data, const char *str, size_t len) { ((std::string *)data)->append(str, len); }

std::string str_of(ov_obj_t o, ov_print_kind_t kind) {
    std::string out;
    ov_print_t print = {&out, string_print_strn};
    ov_obj_print_helper(&print, o, kind);
    return out;
}

std::string describe_exception(ov_obj_t exc) {
    std::string out;
    ov_print_t print = {&out, string_print_strn};
    ov_obj_print_exception(&print, exc);
    return out;
}

// A RAM disk called natively, as the internal flash is.
struct RamDisk {
    // The size in blocks is derived from this buffer, so it must stay a multiple of 512 bytes. The
    // two counters below count blocks moved, not calls: one call for 8 blocks adds 8.
    std::vector<uint8_t> data;
    size_t reads = 0;
    size_t writes = 0;
    explicit RamDisk(size_t blocks) : data(blocks * 512, 0) {}
    size_t blocks() const { return data.size() / 512; }
};

// Returns 0 on success and 1 when the range leaves the disk, in which case nothing is copied.
// Widening block to size_t before adding keeps the sum from wrapping at 32 bits on hosts with a
// wider size_t. On a 256-block disk, block 255 with n = 2 gives 257 and is refused.
int ram_read(void *self, uint8_t *dest, uint32_t block, uint32_t n) {
    RamDisk *d = (RamDisk *)self;
    if ((size_t)block + n > d->blocks()) return 1;
    memcpy(dest, d->data.data() + (size_t)block * 512, (size_t)n * 512);
    d->reads += n;
    return 0;
}
int ram_write(void *self, const uint8_t *src, uint32_t block, uint32_t n) {
    RamDisk *d = (RamDisk *)self;
    if ((size_t)block + n > d->blocks()) return 1;
    memcpy(d->data.data() + (size_t)block * 512, src, (size_t)n * 512);
    d->writes += n;
    return 0;
}
// The return value says whether the command is known; the answer itself goes through out. It is
// zeroed first, so INIT, DEINIT and SYNC report 0 as their result.
bool ram_ioctl(void *self, size_t cmd, size_t arg, ov_int_t *out) {
    (void)arg;
    RamDisk *d = (RamDisk *)self;
    *out = 0;
    switch (cmd) {
        case OV_BLOCKDEV_IOCTL_INIT:
        case OV_BLOCKDEV_IOCTL_DEINIT:
        case OV_BLOCKDEV_IOCTL_SYNC: return true;
        case OV_BLOCKDEV_IOCTL_BLOCK_COUNT: *out = (ov_int_t)d->blocks(); return true;
        case OV_BLOCKDEV_IOCTL_BLOCK_SIZE: *out = 512; return true;
        default: return false;
    }
}

// Python-side helpers every program may use.
const char kPrelude[] = R"(
import os, storage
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
def errno_of(f, *args):
    try:
        f(*args)
    except OSError as e:
        return e.args[0]
    return 0
def kind_of(f, *args):
    try:
        f(*args)
    except Exception as e:
        return type(e).__name__
    return 'ok'
def put(p, s, mode='w'):
    with open(p, mode) as f:
        f.write(s)
def fresh_root(blocks=256):
    bdev = RAMBlockDev(blocks)
    storage.VfsFat.mkfs(bdev)
    vfs = storage.VfsFat(bdev)
    storage.mount(vfs, '/')
    return vfs
)";

// Gives each test a running interpreter with one global dict. Tests drive it through run(), which
// reports the Python variable `out` as text, so most checks compare a whole list of results with
// its printed form. Names persist between run() calls of one test, and several tests depend on
// that to continue with a volume mounted earlier.
class VfsTest : public VmFixture {
  protected:
    size_t heap_bytes() const override { return 320 * 1024; }
    // The order matters: the base fixture first, then the interpreter, then the global dict, and
    // only then the prelude, which is compiled and run through that dict.
    void SetUp() override {
        VmFixture::SetUp();
        ov_init();
        globals_ = ov_obj_new_dict(8);
        // Globals, locals and the main dict are one object, as at the top level of a module. A
        // name assigned by one run() is therefore visible to the next.
        ov_state_ctx.roots.dict_globals = ov_obj_to_ptr<ov_obj_dict_t>(globals_);
        ov_state_ctx.roots.dict_locals = ov_obj_to_ptr<ov_obj_dict_t>(globals_);
        ov_state_ctx.roots.dict_main = globals_;
        ov_obj_dict_store(globals_, ov_obj_new_qstr(OV_QSTR___name__), ov_obj_new_qstr(OV_QSTR___main__));
        // The prelude never assigns `out`, so a good start gives "None"; a failure would show up
        // here as "EXC " and the traceback text.
        ASSERT_EQ(run(kPrelude), "None");
    }

    // Runs src; str() of `out` (None when unset), or the uncaught exception.
    std::string run(const std::string &src) {
        // nlr_push returns 0 when the buffer is set up; a raised exception comes back to this
        // point with a nonzero value and the exception in ret_val. The explicit nlr_pop belongs to
        // the path without an exception only.
        nlr_buf_t nlr;
        if (nlr_push(&nlr) == 0) {
            // Resetting `out` before compiling stops a program that never sets it from reporting
            // the previous run's result.
            ov_obj_dict_store(globals_, ov_obj_new_qstr(qstr_from_str("out")), ov_const_none);
            ov_lexer_t *lex = ov_lexer_new_from_str_len(OV_QSTR__lt_stdin_gt_, src.data(), src.size(), 0);
            ov_parse_tree_t tree = ov_parse(lex, OV_PARSE_FILE_INPUT);
            ov_call_function_0(ov_compile(&tree, OV_QSTR__lt_stdin_gt_, false));
            nlr_pop();
        } else {
            return "EXC " + describe_exception(nlr.ret_val);
        }
        ov_map_elem_t *elem =
            ov_map_lookup(ov_obj_dict_get_map(globals_), ov_obj_new_qstr(qstr_from_str("out")), OV_MAP_LOOKUP);
        return elem == nullptr ? "None" : str_of(elem->value, PRINT_STR);
    }

    // A VfsFat object over a native RAM disk, mounted at path (formatted first when asked).
    void mount_native(RamDisk *disk, const char *path, bool format = false) {
        // The object is zeroed, so only the fields that matter for a native device are filled in.
        // The disk is held by raw pointer: the caller owns it and must keep it alive for as long
        // as the volume can be used.
        fs_user_mount_t *vfs = m_new0(fs_user_mount_t, 1);
        vfs->base.type = &ov_type_vfs_fat;
        vfs->blockdev.flags = OV_BLOCKDEV_FLAG_NATIVE | OV_BLOCKDEV_FLAG_HAVE_IOCTL;
        vfs->blockdev.block_size = 512;
        // Each method is a pair of slots: the context pointer handed back as the function's first
        // argument, and the function itself. With the native flag set these are C function
        // pointers cast to ov_obj_t, not Python objects.
        vfs->blockdev.readblocks[OV_BLOCKDEV_SELF] = (ov_obj_t)disk;
        vfs->blockdev.readblocks[OV_BLOCKDEV_NATIVE_FUN] = (ov_obj_t)(ov_blockdev_read_fun_t)ram_read;
        vfs->blockdev.writeblocks[OV_BLOCKDEV_SELF] = (ov_obj_t)disk;
        vfs->blockdev.writeblocks[OV_BLOCKDEV_NATIVE_FUN] = (ov_obj_t)(ov_blockdev_write_fun_t)ram_write;
        vfs->blockdev.u.ioctl[OV_BLOCKDEV_SELF] = (ov_obj_t)disk;
        vfs->blockdev.u.ioctl[OV_BLOCKDEV_NATIVE_FUN] = (ov_obj_t)(ov_blockdev_ioctl_fun_t)ram_ioctl;
        // The FAT layer knows only its fatfs, so drv leads back from it to this mount and its
        // block device, and ops supplies the disk access. Both must be set before f_mkfs or
        // f_mount, which read the disk.
        vfs->fatfs.drv = vfs;
        vfs->fatfs.ops = &ov_vfs_fat_diskio_ops;
        if (format) {
            static uint8_t work[512];
            // FM_SFD puts the volume directly at the start of the disk without a partition table;
            // the zeros leave the other choices to f_mkfs.
            MKFS_PARM opt = {FM_FAT | FM_SFD, 0, 0, 0, 0};
            ASSERT_EQ(f_mkfs(&vfs->fatfs, &opt, work, sizeof work), FR_OK);
        }
        ASSERT_EQ(f_mount(&vfs->fatfs), FR_OK);
        // Publishing the object as a Python global lets storage.mount take it by name, so the
        // mount goes through the same code as one made by a script. A second call in one test
        // replaces the global.
        ov_obj_dict_store(globals_, ov_obj_new_qstr(qstr_from_str("native_vfs")), ov_obj_from_ptr(vfs));
        ASSERT_EQ(run(std::string("storage.mount(native_vfs, '") + path + "')"), "None");
    }

    // The dict that run() executes in and reads `out` from; tests also look up Python objects in
    // it directly.
    ov_obj_t globals_ = OV_NO_OBJECT;
};

// --- path routing, no filesystem needed ---------------------------------------------------

TEST_F(VfsTest, LookupRoutesByWholeComponents) {
    // The entries carry None as their filesystem, since the lookup only compares paths and returns
    // the entry. The number is the path's length: 1 for "/" and 3 for "/sd".
    static ov_vfs_mount_t root = {"/", 1, ov_const_none, nullptr};
    static ov_vfs_mount_t sd = {"/sd", 3, ov_const_none, nullptr};
    struct Case {
        bool with_root;
        const char *path;
        ov_vfs_mount_t *want;
        // The path the filesystem should be given. A null here means the rest is not checked, as
        // in the rows whose answer is OV_VFS_ROOT or OV_VFS_NONE.
        const char *rest;
    };
    const Case cases[] = {
        {true, "/", OV_VFS_ROOT, nullptr},
        {true, "/code.py", &root, "/code.py"},
        {true, "/sd", &sd, "/"},
        {true, "/sd/a.txt", &sd, "/a.txt"},
        {true, "/sdcard/x", &root, "/sdcard/x"}, // a prefix of a name is not the mount
        {false, "/x", OV_VFS_NONE, nullptr},
        {false, "/sd/", &sd, "/"},
        {false, "rel", OV_VFS_NONE, nullptr}, // no current filesystem: as if absolute
    };
    for (const Case &c : cases) {
        root.next = nullptr;
        // The table is rebuilt for each case as /sd followed by the root, or /sd alone. The longer
        // path is placed before "/", which is a prefix of every absolute path.
        sd.next = c.with_root ? &root : nullptr;
        ov_state_ctx.roots.vfs.mount_table = &sd;
        ov_state_ctx.roots.vfs.cur = OV_VFS_ROOT;
        const char *rest = nullptr;
        ov_vfs_mount_t *got = ov_vfs_lookup_path(c.path, &rest);
        EXPECT_EQ(got, c.want) << c.path;
        if (c.rest != nullptr && got == c.want) {
            EXPECT_STREQ(rest, c.rest) << c.path;
        }
    }
    // A relative path goes to the current filesystem untouched.
    ov_state_ctx.roots.vfs.cur = &sd;
    const char *rest = nullptr;
    EXPECT_EQ(ov_vfs_lookup_path("a/b.txt", &rest), &sd);
    EXPECT_STREQ(rest, "a/b.txt");
    // The static entries are taken out of the interpreter state so that nothing later in the test
    // or its teardown routes through them.
    ov_state_ctx.roots.vfs.mount_table = nullptr;
    ov_state_ctx.roots.vfs.cur = nullptr;
}

TEST_F(VfsTest, AbspathJoinsAndNormalisesOnlyForDotDot) {
    struct Case {
        const char *cwd;
        const char *path;
        const char *want;
    };
    // In the row with "/a/b" and "./../c/./d", joining gives "/a/b/./../c/./d"; the dots drop out,
    // ".." removes b, and "/a/c/d" remains. A final ".." leaves the slash of the parent, so
    // "/a/b/.." becomes "/a/" and not "/a".
    const Case cases[] = {
        {nullptr, "a.txt", "/a.txt"},     {"/lib", "x.py", "/lib/x.py"},
        {"/lib/", "x.py", "/lib/x.py"},   {"/", "/abs/./kept", "/abs/./kept"}, // no ".." component: unchanged
        {"/", "/a/b/..", "/a/"},          {"/", "/lib/..", "/"},
        {"/a", "../../..", "/"},                                         // never above the root
        {"/a/b", "./../c/./d", "/a/c/d"}, {"/", "/a/.../b", "/a/.../b"}, // three dots is a name
        {"/", "/a/..b/c", "/a/..b/c"},    {"/x", "y/../z/.", "/x/z/"},
    };
    for (const Case &c : cases) {
        // A null directory means that none has been set, and relative paths are then joined to
        // "/". The cast only satisfies the field's type.
        ov_state_ctx.roots.cwd_path = (char *)c.cwd;
        std::string got;
        nlr_buf_t nlr;
        if (nlr_push(&nlr) == 0) {
            got = common_hal_os_path_abspath(c.path);
            nlr_pop();
        } else {
            got = "EXC " + describe_exception(nlr.ret_val);
        }
        EXPECT_EQ(got, c.want) << "cwd " << (c.cwd ? c.cwd : "NULL") << " path " << c.path;
    }
    ov_state_ctx.roots.cwd_path = nullptr;
}

TEST_F(VfsTest, OverlongPathsAreRefusedNotCut) {
    // A 255-byte absolute path passes; one more byte, from the path or from
    // the current directory it is joined to, is refused.
    std::string name(254, 'a');
    // The slash and 254 letters make exactly 255 bytes. With nothing mounted, a path that passes
    // the length check ends in ENODEV, which is how the test tells accepted from refused.
    EXPECT_EQ(run("out = errno_of(os.stat, '/" + name + "')"), std::to_string(ENODEV));
    EXPECT_EQ(run("out = errno_of(os.stat, '/" + name + "b')"), std::to_string(ENAMETOOLONG));
    ov_state_ctx.roots.cwd_path = (char *)"/lib";
    // "/lib", a slash and 251 letters come to 4 + 1 + 251 = 256 bytes, one too many, although the
    // argument alone would fit. The check must therefore look at the joined path.
    EXPECT_EQ(run("out = errno_of(os.stat, '" + std::string(251, 'c') + "')"), std::to_string(ENAMETOOLONG));
    ov_state_ctx.roots.cwd_path = nullptr;
}

TEST_F(VfsTest, WithoutFilesystemsOsAnswersWithErrors) {
    // No mount at all: the VFS root has no filesystem behind it.
    EXPECT_EQ(run("out = (os.getcwd(), os.stat('/'), errno_of(os.mkdir, '/'), errno_of(open, '/x'),"
                  " errno_of(os.listdir, '/x'), os.statvfs('/')[9], errno_of(open, '/'), errno_of(os.remove, '/'))"),
              "('/', (16384, 0, 0, 0, 0, 0, 0, 0, 0, 0), 17, 19, 19, 96, 1, 1)");
    EXPECT_EQ(run("out = [kind_of(storage.mount, x, '/') for x in (None, 1, 'disk')]"),
              "['TypeError', 'TypeError', 'TypeError']");
    // Asking for or removing a mount that does not exist is an invalid argument, EINVAL, and not a
    // missing file.
    EXPECT_EQ(run("out = (errno_of(storage.getmount, '/sd'), errno_of(storage.umount, '/sd'))"), "(22, 22)");
    EXPECT_EQ(run("out = [kind_of(f) for f in (storage.disable_usb_drive, storage.enable_usb_drive,"
                  " storage.unsafe_disable_usb_drive)]"),
              "['RuntimeError', 'RuntimeError', 'RuntimeError']");
    EXPECT_EQ(run("out = kind_of(storage.erase_filesystem, True)"), "NotImplementedError");
    EXPECT_EQ(run("out = kind_of(os.urandom, -1)"), "ValueError");
    // Without the port's random source the answer is the documented error, never made-up bytes.
    EXPECT_EQ(run("try:\n    out = len(os.urandom(7))\nexcept NotImplementedError as e:\n    out = e.args[0]"),
              port_random_bytes(nullptr, 0) == 0 ? "7" : "No hardware random available");
    EXPECT_EQ(run("u = os.uname()\nout = (u.sysname, u.nodename, u.machine, u[2] in u.version, os.sep,"
                  " os.unlink is os.remove)"),
              "('nrf5340', 'nrf5340', 'nRF5340 DK with nrf5340', True, '/', True)");
}

// --- VfsFat over a Python block device ----------------------------------------------------------

TEST_F(VfsTest, FilesRoundTripInEveryMode) {
    // The file holds 14 bytes, so seek(-2, 2) lands on 12 and leaves 'e\n' to read; seek(1, 0) and
    // then seek(2, 1) end at 3. Mode 'r+' overwrites in place without truncating, hence 'ONE\nt'
    // from the next read. Mode 'x' refuses an existing file with 17, EEXIST. The binary file is
    // 256 * 20 = 5120 bytes. A second close is harmless, but reading after it raises OSError.
    EXPECT_EQ(run(R"(
fresh_root()
with open('/t.txt', 'w') as f:
    f.write('one\n')
    f.write('two\n')
with open('/t.txt', 'a') as f:
    f.write('three\n')
r = []
with open('/t.txt') as f:
    r.append(type(f).__name__)
    r.append(f.readline())
    r.append(f.read())
with open('/t.txt', 'rb') as f:
    r.append(type(f).__name__)
    r.append(f.read(3))
    r.append(f.seek(-2, 2))
    r.append(f.read())
    r.append(f.seek(1, 0))
    r.append(f.seek(2, 1))
    r.append(f.tell())
with open('/t.txt', 'r+') as f:
    f.write('ONE')
r.append(open('/t.txt').read(5))
r.append(errno_of(open, '/t.txt', 'x'))
with open('/n.bin', 'xb') as f:
    f.write(bytes(range(256)) * 20)
r.append(len(open('/n.bin', 'rb').read()))
with open('/t.txt') as f:
    r.append([line for line in f])
with open('/t.txt') as f:
    r.append(f.readlines()[-1])
buf = bytearray(4)
with open('/t.txt', 'rb') as f:
    r.append((f.readinto(buf), bytes(buf)))
f = open('/t.txt')
f.close()
f.close()
r.append(kind_of(f.read))
out = r
)"),
              "['TextIOWrapper', 'one\\n', 'two\\nthree\\n', 'FileIO', b'one', 12, b'e\\n', 1, 3, 3, 'ONE\\nt', "
              "17, 5120, ['ONE\\n', 'two\\n', 'three\\n'], 'three\\n', (4, b'ONE\\n'), 'OSError']");
}

// The i // 256 term shifts the pattern in each 256-byte stretch, so data from a neighbouring
// sector or cluster would not match by chance. The positions go forwards and backwards and touch
// both sides of 4096. Reads near the end come up short: 39999 has one byte left, and the Python
// slice it is compared with is cut the same way.
TEST_F(VfsTest, SeekPastEndAndFastSeekReadBack) {
    // A multi-cluster file read with seeks in every direction matches the
    // bytes written (the read-only handle uses the cluster map).
    EXPECT_EQ(run(R"(
fresh_root(200)
data = bytes((i * 7 + i // 256) & 255 for i in range(40000))
with open('/big', 'wb') as f:
    f.write(data)
ok = True
with open('/big', 'rb') as f:
    for pos in (39990, 0, 20000, 513, 4095, 4096, 39999, 12345):
        f.seek(pos)
        ok = ok and f.read(11) == data[pos:pos + 11]
out = ok
)"),
              "True");
}

// A mode needs exactly one of r, w, a and x, no repeated letter, and not both b and t; the order
// of letters is free, so 'br' passes. The first seven strings break one of these rules and the
// last six keep them. The file is created beforehand so that the read modes cannot fail for lack
// of it.
TEST_F(VfsTest, ModeStringsAreCheckedStrictly) {
    EXPECT_EQ(run(R"(
fresh_root()
open('/m', 'w').close()
modes = ['rw', 'rbb', '', 'q', 'r++', 'bt', 'wa', 'rt', 'rb', 'r+b', 'a', 'wb+', 'br']
out = [kind_of(open, '/m', m) for m in modes]
)"),
              "['ValueError', 'ValueError', 'ValueError', 'ValueError', 'ValueError', 'ValueError', 'ValueError', "
              "'ok', 'ok', 'ok', 'ok', 'ok', 'ok']");
}

// Renaming onto an existing file replaces it, which is a danger when the target name finds the
// source itself: the same name, or one that differs only in case, since FAT lookups ignore case.
// Removing the target first would then lose the file. A directory as target is refused with 21,
// EISDIR, and the source must survive that; a missing source gives 2, ENOENT.
TEST_F(VfsTest, RenameNeverDeletesTheEntryItRenames) {
    EXPECT_EQ(run(R"(
fresh_root()
def put(p, s):
    with open(p, 'w') as f:
        f.write(s)
r = []
put('/x', 'X')
os.rename('/x', '/x')
r.append(open('/x').read())
put('/code.py', 'print(1)')
os.rename('/code.py', '/Code.py')
r.append(sorted(os.listdir('/')))
r.append(open('/code.py').read())
put('/a', 'A')
put('/b', 'B')
os.rename('/a', '/b')
r.append((sorted(os.listdir('/')), open('/b').read()))
os.mkdir('/d')
put('/c', 'C')
r.append(errno_of(os.rename, '/c', '/d'))
r.append(open('/c').read())
r.append(errno_of(os.rename, '/none', '/z'))
out = r
)"),
              "['X', ['Code.py', 'x'], 'print(1)', (['Code.py', 'b', 'x'], 'A'), 21, 'C', 2]");
}

// Each refusal has its own errno: mkdir on an existing name or on the root gives 17, remove on a
// directory 21, rmdir on a file 20, and rmdir on a directory with entries 13. The Model class
// further down returns the same codes, so a change here must be made there too. A trailing slash,
// as in '/lib/sub/', still names the directory.
TEST_F(VfsTest, DirectoriesAndTheirErrors) {
    EXPECT_EQ(run(R"(
fresh_root()
os.mkdir('/lib')
os.mkdir('/lib/sub')
open('/lib/f.py', 'w').close()
r = [sorted(os.listdir('/lib')), os.stat('/lib')[0], os.stat('/lib/f.py')[0]]
r.append(errno_of(os.mkdir, '/lib'))
r.append(errno_of(os.mkdir, '/'))
r.append(errno_of(os.remove, '/lib/sub'))
r.append(errno_of(os.rmdir, '/lib/f.py'))
r.append(errno_of(os.rmdir, '/lib'))
os.rmdir('/lib/sub/')
os.remove('/lib/f.py')
os.rmdir('/lib')
r.append(os.listdir('/'))
r.append(os.stat('/'))
r.append([e for e in storage.getmount('/').ilistdir(b'/')])
out = r
)"),
              "[['f.py', 'sub'], 16384, 32768, 17, 17, 21, 20, 13, [], (16384, 0, 0, 0, 0, 0, 0, 0, 0, 0), []]");
    // This continues on the volume left mounted by the run above. The entries hold the name, the
    // type as in stat's first value, a zero and the size, here 5 for 'hello'. Names come back as
    // str or bytes according to the type of the path passed in.
    EXPECT_EQ(run(R"(
os.mkdir('/q')
with open('/q/Long File Name.text', 'w') as f:
    f.write('hello')
out = (list(storage.getmount('/').ilistdir('/q')), list(storage.getmount('/').ilistdir(b'/q')))
)"),
              "([('Long File Name.text', 32768, 0, 5)], [(b'Long File Name.text', 32768, 0, 5)])");
}

// Relative names are resolved against the current directory on every call: from '/', chdir('lib')
// gives '/lib', 'here.txt' is created there, and '..' leads back to '/'. A listing without an
// argument must agree with one of '/lib' by its full path.
TEST_F(VfsTest, CurrentDirectoryFollowsChdir) {
    EXPECT_EQ(run(R"(
fresh_root()
os.mkdir('/lib')
r = [os.getcwd()]
os.chdir('lib')
r.append(os.getcwd())
open('here.txt', 'w').write('h')
r.append(os.listdir())
r.append(os.listdir('/lib'))
os.chdir('..')
r.append(os.getcwd())
r.append(errno_of(os.chdir, '/nope'))
r.append(os.getcwd())
out = r
)"),
              "['/', '/lib', ['here.txt'], ['here.txt'], '/', 2, '/nope']");
}

// Each path is tried with every operation that takes one, and the set of outcomes must shrink to
// OSError alone: neither a success nor another exception type may slip in. The long entry is a
// slash and 255 letters, 256 bytes in all. The path '/x/../../..' is reduced as text, so it
// reaches the root even though /x does not exist.
TEST_F(VfsTest, BadPathsGiveOSErrorForEveryOperation) {
    // The volume mounted here is also used by the two runs below. The random one calls the VfsFat
    // methods directly with bytes, without the path handling of os, and draws its paths from a
    // generator with a fixed seed so that a failure repeats. It writes and reads a file at the end
    // to show that the volume still works.
    EXPECT_EQ(run(R"(
fresh_root()
bad = ['/a\x00b', '/' + 'n' * 255, '/a<b', '/a|b', '/a"b', '/a*b', '/a?b', 'a\x00', b'/a\x00']
ops = [os.stat, os.mkdir, os.remove, os.rmdir, os.listdir, open, lambda p: open(p, 'w'), os.chdir]
kinds = set()
for p in bad:
    for op in ops:
        kinds.add(kind_of(op, p))
out = (sorted(kinds), os.stat('/x/../../..') == os.stat('/'))
)"),
              "(['OSError'], True)");
    // Nothing was created on the way.
    EXPECT_EQ(run("out = os.listdir('/')"), "[]");
    // Random byte paths (slashes, dots, NULs, bytes that are not UTF-8) reach the
    // filesystem as bytes: every answer is an exception or a result, never a crash.
    EXPECT_EQ(run(R"(
seed = 12345
def rnd(n):
    global seed
    seed = (seed * 1103515245 + 12345) & 0x7fffffff
    return seed % n
alphabet = b'/./.\x00ab\xff\xc3\xa9 ~<:*|"\\'
v = storage.getmount('/')
ops = [v.stat, v.mkdir, v.remove, v.rmdir, lambda p: list(v.ilistdir(p)), lambda p: v.open(p, 'w'),
       v.chdir, lambda p: v.rename(p, p + b'x'), lambda p: v.open(p, 'r')]
kinds = set()
for i in range(400):
    p = bytes(alphabet[rnd(len(alphabet))] for _ in range(rnd(40)))
    for op in ops:
        kinds.add(kind_of(op, p))
v.chdir('/')
put('/after', 'fine')
out = (sorted(kinds - {'ok', 'OSError'}), open('/after').read())
)"),
              "([], 'fine')");
    // A value that is not a path at all is a TypeError, in contrast to the malformed paths above.
    EXPECT_EQ(run("out = kind_of(os.stat, 5)"), "TypeError");
}

// After remount('/', True) every change from Python fails with 30, EROFS, including setting the
// label, while reads go on working. Turning off the concurrent write protection lets Python create
// '/n' although the readonly argument is still True. After remount('/', False) the label can be
// set, and the listing proves that the refused operations left nothing behind.
TEST_F(VfsTest, WriteProtectionDecidesWhoWrites) {
    EXPECT_EQ(run(R"(
vfs = fresh_root()
put('/keep', 'k')
storage.remount('/', True)
r = [vfs.readonly]
r.append(errno_of(open, '/n', 'w'))
r.append(errno_of(open, '/keep', 'a'))
r.append(errno_of(os.mkdir, '/d'))
r.append(errno_of(os.remove, '/keep'))
r.append(errno_of(os.rename, '/keep', '/k2'))
r.append(errno_of(setattr, vfs, 'label', 'X'))
r.append(open('/keep').read())
storage.remount('/', True, disable_concurrent_write_protection=True)
open('/n', 'w').close()
storage.remount('/', False)
vfs.label = 'LBL'
r.append((vfs.readonly, vfs.label, sorted(os.listdir('/'))))
out = r
)"),
              "[True, 30, 30, 30, 30, 30, 30, 'k', (False, 'LBL', ['keep', 'n'])]");
}

// A blank device is refused with 19, ENODEV, until the second argument of mount allows formatting.
// The mount point must exist as a directory, and a path already in use gives 1, EPERM, as does a
// rename across volumes.
TEST_F(VfsTest, MountsAtSubPaths) {
    // The placeholder file shows which volume answers for /sd: it is hidden while the second
    // volume is mounted and visible again after the umount. The current directory stays '/sd'
    // throughout and then refers to the directory on the root volume. A second umount finds
    // nothing and gives 22.
    EXPECT_EQ(run(R"(
fresh_root()
os.mkdir('/sd')
put('/sd/placeholder.txt', 'p')
b2 = RAMBlockDev(128)
v2 = storage.VfsFat(b2)
r = [errno_of(v2.mount, False, False), errno_of(storage.mount, v2, '/sd')]
r.append(kind_of(storage.mount, v2, '/missing'))
v2.mount(False, True)             # a blank device is formatted only when asked
storage.mount(v2, '/sd')
r.append(errno_of(storage.mount, storage.VfsFat(b2), '/sd'))
r.append(errno_of(storage.mount, storage.VfsFat(b2), '/'))   # a second root would hide the first
r.append(os.listdir('/sd'))
put('/sd/card.txt', 'c')
r.append(os.listdir('/sd'))
r.append(errno_of(os.rename, '/sd/card.txt', '/card.txt'))
r.append(storage.getmount('/sd') is v2)
r.append(errno_of(os.mkdir, '/sd'))
os.chdir('/sd')
r.append(open('card.txt').read())
storage.umount('/sd')
r.append((os.getcwd(), sorted(os.listdir('/sd'))))
r.append(errno_of(storage.umount, v2))
out = r
)"),
              "[19, 19, 'RuntimeError', 1, 1, [], ['card.txt'], 1, True, 17, 'c', ('/sd', ['placeholder.txt']), 22]");
}

// FAT keeps write times in steps of two seconds, so the utime value is even and can come back
// unchanged. The times argument must be a tuple of exactly two: three values or a list give
// TypeError. An empty path is the volume's root, which has no stored stamp and reports 946684800,
// the start of the year 2000.
TEST_F(VfsTest, StatTimesAndVolumeFigures) {
    // Every stamp is the fixed 2016-09-01 16:43:34; utime's first value sets it.
    EXPECT_EQ(run(R"(
vfs = fresh_root(300)
with open('/f', 'w') as f:
    f.write('12345')
s = os.stat('/f')
r = [s[0], s[6], s[7], s[8] == s[9] == s[7]]
os.utime('/f', (1262347994, 0))
r.append(os.stat('/f')[8])
r.append(kind_of(os.utime, '/f', (1, 2, 3)))
r.append(kind_of(os.utime, '/f', [1, 2]))
v = os.statvfs('/')
r.append((len(v), v[0] == v[1], v[3] == v[4], v[3] <= v[2], v[9]))
r.append(vfs.stat('')[7])
out = r
)"),
              "[32768, 5, 1472748214, True, 1262347994, 'TypeError', 'TypeError', (10, True, True, True, 255), "
              "946684800]");
}

// The device claims 8 * 1024 * 1024 blocks of 512 bytes, 4 GiB, yet runs in the fixture's 320 KiB
// heap because blocks of zeros are dropped from the dict and read back as zeros. A cluster count
// above 65525 is what distinguishes FAT32, so the statvfs check confirms the type without reading
// the boot sector.
TEST_F(VfsTest, LargeVolumesFallBackToFat32) {
    // 300 MB does not fit FAT16 with the default clusters: mkfs must retry.
    EXPECT_EQ(run(R"(
class Sparse:
    def __init__(self, n):
        self.n = n
        self.blocks = {}
    def readblocks(self, b, buf):
        for i in range(len(buf) // 512):
            d = self.blocks.get(b + i)
            buf[i * 512:(i + 1) * 512] = d if d else bytes(512)
    def writeblocks(self, b, buf):
        # Only blocks that are not all zero take memory.
        for i in range(len(buf) // 512):
            blk = bytes(buf[i * 512:(i + 1) * 512])
            if blk == bytes(512):
                self.blocks.pop(b + i, None)
            else:
                self.blocks[b + i] = blk
    def ioctl(self, op, arg):
        if op == 4:
            return self.n
        if op == 5:
            return 512
d = Sparse(8 * 1024 * 1024)
storage.VfsFat.mkfs(d)
v = storage.VfsFat(d)
storage.mount(v, '/')
put('/f', 'z')
out = (os.listdir('/'), os.statvfs('/')[2] > 65525, open('/f').read())
)"),
              "(['f'], True, 'z')");
}

// RO has neither writeblocks nor ioctl and gives its size through count(), so it also covers
// devices without ioctl. Its write fails with 30. Flaky gets a copy of the same image and is
// mounted while it still works; the ValueError from its read must reach the caller as 5, EIO, and
// not as itself. The final listing succeeds once the device recovers.
TEST_F(VfsTest, ReadOnlyDeviceAndRaisingDevice) {
    // Without writeblocks a write fails; a device that raises gives EIO
    // and the volume stays usable.
    EXPECT_EQ(run(R"(
src = RAMBlockDev(128)
storage.VfsFat.mkfs(src)
w = storage.VfsFat(src)
storage.mount(w, '/')
put('/a', 'aaa')
storage.umount('/')
class RO:
    def __init__(self, data):
        self.data = data
    def readblocks(self, n, buf):
        buf[:] = self.data[n * 512:n * 512 + len(buf)]
    def count(self):
        return len(self.data) // 512
storage.mount(storage.VfsFat(RO(src.data)), '/')
r = [open('/a').read(), errno_of(put, '/b', 'x')]
storage.umount('/')
class Flaky(RAMBlockDev):
    fail = False
    def readblocks(self, n, buf):
        if self.fail:
            raise ValueError('boom')
        super().readblocks(n, buf)
fl = Flaky(128)
fl.data[:] = src.data
fv = storage.VfsFat(fl)
storage.mount(fv, '/')
fl.fail = True
r.append(errno_of(os.listdir, '/'))
fl.fail = False
r.append(os.listdir('/'))
out = r
)"),
              "['aaa', 30, 5, ['a']]");
}

// poke() clears armed before it does anything else, so each arming causes one round of inner calls
// and no further nesting. A round adds two EBUSY codes, 16, and the text read from the other
// volume. Arming once before a write and once before a read gives the six entries. The 3000-byte
// inner write would need several sectors, so any damage it did should show in the files compared
// at the end.
TEST_F(VfsTest, DeviceThatReentersItsOwnVolumeGetsEbusy) {
    // A device method that reaches its own volume finds it mid-operation: the inner call fails
    // with EBUSY and writes nothing, the outer one completes, and every file stays. Another
    // volume stays reachable from the same method.
    EXPECT_EQ(run(R"(
other = fresh_root()
put('/other.txt', 'o')
class Meddler(RAMBlockDev):
    armed = False
    seen = []
    def poke(self):
        if self.armed:
            self.armed = False
            self.seen.append(errno_of(put, '/m/evil.txt', 'x' * 3000))
            self.seen.append(errno_of(os.listdir, '/m'))
            self.seen.append(open('/other.txt').read())
    def readblocks(self, n, buf):
        self.poke()
        super().readblocks(n, buf)
    def writeblocks(self, n, buf):
        self.poke()
        super().writeblocks(n, buf)
d = Meddler(256)
storage.VfsFat.mkfs(d)
os.mkdir('/m')
storage.mount(storage.VfsFat(d), '/m')
for i in range(6):
    put('/m/f%d.txt' % i, str(i) * 700)
d.armed = True
put('/m/last.txt', 'L' * 2000)
d.armed = True
r = [open('/m/f3.txt').read() == '3' * 700]
out = (d.seen, r, sorted(os.listdir('/m')), [open('/m/f%d.txt' % i).read() == str(i) * 700 for i in range(6)],
       open('/m/last.txt').read() == 'L' * 2000)
)"),
              "([16, 16, 'o', 16, 16, 'o'], [True], ['f0.txt', 'f1.txt', 'f2.txt', 'f3.txt', 'f4.txt', 'f5.txt', "
              "'last.txt'], [True, True, True, True, True, True], True)");
}

// drop() returns without closing, which leaves its file object unreachable. The first file is
// followed by an explicit gc.collect(), the second by 3000 list allocations that make the
// collector run by itself. The lists built in Slow.readblocks let a collection start inside a
// device call, when closing a file at once would re-enter the device. Each text is 1500 bytes,
// more than two sectors, so a lost last part would be noticed.
TEST_F(VfsTest, FileDroppedOnAPythonDeviceKeepsItsData) {
    // A file dropped without close() is closed by the collector through the device's writeblocks:
    // after an explicit collection and after one that an allocation started, and also when the
    // device itself is what runs at the time (the close waits for the device call to end).
    EXPECT_EQ(run(R"(
import gc
fresh_root()
class Slow(RAMBlockDev):
    def readblocks(self, n, buf):
        junk = [[i] * 8 for i in range(40)]
        super().readblocks(n, buf)
d = Slow(256)
storage.VfsFat.mkfs(d)
os.mkdir('/m')
storage.mount(storage.VfsFat(d), '/m')
def drop(name, text):
    f = open(name, 'w')
    f.write(text)
drop('/m/a.txt', 'A' * 1500)
gc.collect()
drop('/m/b.txt', 'B' * 1500)
for i in range(3000):
    x = [i] * 20
r = []
for name, ch in (('/m/a.txt', 'A'), ('/m/b.txt', 'B')):
    with open(name) as f:
        r.append(f.read() == ch * 1500)
out = r
)"),
              "[True, True]");
}

// The 100 bytes are less than a sector, so write() succeeds and the data waits in the buffer. The
// device is told to refuse only after that, which leaves close() as the first call able to fail;
// writeblocks returning False becomes 5, EIO. The second close gives 0 because the file already
// counts as closed.
TEST_F(VfsTest, CloseThatCannotStoreTheFileRaises) {
    // The last writes reach the device at close; a device that refuses them makes close() fail
    // rather than report success for lost data. The file is closed all the same.
    EXPECT_EQ(run(R"(
class Refusing(RAMBlockDev):
    refuse = False
    def writeblocks(self, n, buf):
        if self.refuse:
            return False
        super().writeblocks(n, buf)
d = Refusing(128)
storage.VfsFat.mkfs(d)
storage.mount(storage.VfsFat(d), '/')
f = open('/a.txt', 'w')
f.write('x' * 100)
d.refuse = True
r = [errno_of(f.close)]
r.append(errno_of(f.close))
out = r
)"),
              "[5, 0]");
}

TEST_F(VfsTest, EndOfRunClosesFilesBeforeTheFilesTheirDevicesUse) {
    // At the end of a run every file still open on a Python device is closed while the heap works,
    // and a file goes before the device file its volume is stored in.
    ASSERT_EQ(run(R"(
fresh_root()
class FileDev:
    def __init__(self, path, blocks):
        self.f = open(path, 'w+b')
        self.f.write(bytes(512 * blocks))
        self.n = blocks
    def readblocks(self, n, buf):
        self.f.seek(n * 512)
        self.f.readinto(buf)
    def writeblocks(self, n, buf):
        self.f.seek(n * 512)
        self.f.write(buf)
    def ioctl(self, op, arg):
        return self.n if op == 4 else 512 if op == 5 else None
d = FileDev('/disk.bin', 128)
storage.VfsFat.mkfs(d)
os.mkdir('/m')
storage.mount(storage.VfsFat(d), '/m')
note = open('/m/note.txt', 'w')
note.write('kept\n' * 100)
)"),
              "None");
    // Two files are open here: the note on /m, and /disk.bin, which holds the volume behind /m.
    // Closing the note writes through FileDev into /disk.bin, so the note has to be closed first;
    // in the other order its last data would have nowhere to go.
    gc_finalise_deferred_all();
    // The bytes of /disk.bin are copied into a new RAM device and mounted afresh, so the check
    // sees only what was really stored, not anything cached by the old volume. The note is 500
    // bytes, short enough to have been still buffered before the close.
    EXPECT_EQ(run(R"(
storage.umount('/m')
dev = RAMBlockDev(128)
with open('/disk.bin', 'rb') as f:
    dev.data[:] = f.read()
storage.mount(storage.VfsFat(dev), '/m')
out = open('/m/note.txt').read() == 'kept\n' * 100
)"),
              "True");
}

// --- the importer's and the lexer's views ------------------------------------------------------------

TEST_F(VfsTest, ImportStatAndFileReader) {
    // The module is 600 bytes long, more than one sector, so the reader has to refill its buffer
    // on the way.
    ASSERT_EQ(run(R"(
fresh_root()
os.mkdir('/lib')
with open('/lib/mod.py', 'w') as f:
    f.write('x = 1\n' * 100)
)"),
              "None");
    struct Case {
        const char *path;
        int want;
    };
    // 301 bytes, over the path limit. The importer asks about candidate paths, so an overlong or
    // malformed one must be answered with NO_EXIST; the calls below have no nlr buffer around them
    // to catch an exception.
    const std::string long_path = "/" + std::string(300, 'l');
    const Case cases[] = {
        {"/", OV_VFS_IMPORT_STAT_DIR},
        {"/lib", OV_VFS_IMPORT_STAT_DIR},
        {"/lib/mod.py", OV_VFS_IMPORT_STAT_FILE},
        {"/lib/none.py", OV_VFS_IMPORT_STAT_NO_EXIST},
        {long_path.c_str(), OV_VFS_IMPORT_STAT_NO_EXIST},
        {"/a<b", OV_VFS_IMPORT_STAT_NO_EXIST},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ov_vfs_import_stat(c.path), c.want) << c.path;
    }
    // The reader hands out every byte, then EOF on every later call.
    std::string got;
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        ov_reader_t reader;
        ov_reader_new_file(&reader, qstr_from_str("/lib/mod.py"));
        // The result stays an int until it has been compared with the end mark; narrowing it to
        // char first could make a real byte look like EOF.
        for (int c; (c = reader.readbyte(reader.data)) != OV_READER_EOF;) {
            got.push_back((char)c);
        }
        EXPECT_EQ(reader.readbyte(reader.data), OV_READER_EOF);
        reader.close(reader.data);
        nlr_pop();
    } else {
        FAIL() << describe_exception(nlr.ret_val);
    }
    std::string want;
    for (int i = 0; i < 100; ++i) want += "x = 1\n";
    EXPECT_EQ(got, want);
    // The same file is now loaded through the normal import path, which needs both the stat answer
    // and the reader tested above.
    EXPECT_EQ(run("import sys\nsys.path.append('/lib')\nimport mod\nout = mod.x"), "1");
}

// AB comes before A in the file so that a match on the start of a key would return the wrong
// value. A '#' inside quotes belongs to the value, while one outside starts a comment. Unquoted
// text is returned trimmed, with HEX left as '0x10'. The default is returned for an unclosed
// quote, a code point above 0x10FFFF, bytes that are not UTF-8, a key under [table], and a missing
// or empty key.
TEST_F(VfsTest, GetenvReadsSettingsRawText) {
    EXPECT_EQ(run(R"(
fresh_root()
with open('/settings.toml', 'wb') as f:
    f.write(b'AB = 2\nA = "x#y\\u00e9" # c\n  B=  plain text # note\r\nQ = "open\nHEX=0x10\n'
            b'U = "\\U00110000"\nRAW = \xff\xfe\nLONG = "' + b'L' * 300 + b'"\n[table]\nT = 1\n')
out = [os.getenv(k, 'dflt') for k in ('A', 'AB', 'B', 'Q', 'HEX', 'U', 'RAW', 'T', 'Z', '')]
out.append(os.getenv('LONG') == 'L' * 300)
)"),
              "['x#y\xc3\xa9', '2', 'plain text', 'dflt', '0x10', 'dflt', 'dflt', 'dflt', 'dflt', 'dflt', True]");
}

// B stands after 12000 bytes of other lines, so finding it takes reads from the device beyond what
// a single sector holds. The failed reads must become the default value and not an exception, and
// the second call must find the real value, so the failure may not be remembered.
TEST_F(VfsTest, GetenvOnADeviceThatFailsItsReadsGivesTheDefault) {
    EXPECT_EQ(run(R"(
class Flaky(RAMBlockDev):
    fail = False
    def readblocks(self, n, buf):
        if self.fail:
            raise OSError(5)
        buf[:] = self.data[n * 512:n * 512 + len(buf)]
dev = Flaky(256)
storage.VfsFat.mkfs(dev)
storage.mount(storage.VfsFat(dev), '/')
put('/settings.toml', 'A = 1\n' * 2000 + 'B = 2\n')
dev.fail = True
out = [os.getenv('B', 'dflt')]
dev.fail = False
out.append(os.getenv('B'))
)"),
              "['dflt', '2']");
}

// --- images made and read by the host's FAT tools -------------------------------------------------

int sh(const std::string &cmd) {
    int st = std::system(cmd.c_str());
    // std::system returns a wait status, not the exit code. A command that did not exit normally,
    // for instance one killed by a signal, gives -1 and so cannot pass for success.
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}
// Collects standard output only; callers add 2>&1 where a tool's error text should appear in the
// failure message. If the shell cannot be started the result is empty.
std::string sh_out(const std::string &cmd) {
    std::string out;
    FILE *p = popen(cmd.c_str(), "r");
    if (p == nullptr) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
}
// One program is checked for each package: mkfs.fat for the FAT formatter and checker, mcopy for
// mtools.
bool have_tools() { return sh("command -v mkfs.fat >/dev/null && command -v mcopy >/dev/null") == 0; }

// A scratch directory tied to a scope. The destructor removes it with its contents, also when a
// failed ASSERT leaves the test early.
struct TmpDir {
    fs::path path;
    TmpDir() {
        // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/vfs_test_XXXXXX";
        path = mkdtemp(tmpl);
    }
    ~TmpDir() { fs::remove_all(path); }
};

// Reads at most as many bytes as the RAM disk holds; the disk must already have the image's size,
// as this does not resize it.
void load(RamDisk &d, const fs::path &p) {
    std::ifstream in(p, std::ios::binary);
    in.read((char *)d.data.data(), (std::streamsize)d.data.size());
}
void save(const RamDisk &d, const fs::path &p) {
    std::ofstream out(p, std::ios::binary);
    out.write((const char *)d.data.data(), (std::streamsize)d.data.size());
}

TEST_F(VfsTest, ReadsWhatHostToolsWroteAndTheyReadWhatItWrote) {
    if (!have_tools()) GTEST_SKIP() << "no mkfs.fat/mtools";
    struct Fmt {
        int fat;
        // Counted in 512-byte blocks, the unit of RamDisk. The counts are picked to suit each FAT
        // type: 2048 blocks are 1 MiB, 40960 are 20 MiB and 140000 about 68 MiB.
        size_t blocks;
    };
    const Fmt fmts[] = {{12, 2048}, {16, 40960}, {32, 140000}};
    for (const Fmt &fm : fmts) {
        TmpDir tmp;
        fs::path img = tmp.path / "disk.img";
        fs::path src = tmp.path / "A long file name.text";
        std::ofstream(src) << "written by the host\n";
        std::string i = " -i '" + img.string() + "' ";
        // mkfs.fat -C takes its size in blocks of 1024 bytes, hence the division: 2048 blocks
        // become 1024, the same 1 MiB that the RAM disk below gets.
        ASSERT_EQ(sh("mkfs.fat -C -F " + std::to_string(fm.fat) + " -n HOSTVOL '" + img.string() + "' " +
                     std::to_string(fm.blocks / 2) + " >/dev/null"),
                  0);
        // The same host file is stored once under its long name and once as SHORT.TXT, so both
        // kinds of directory entry are read back. The names are quoted or escaped because the
        // command passes through a shell.
        ASSERT_EQ(sh("mmd" + i + "::/Folder\\ With\\ Long\\ Name >/dev/null && mcopy" + i + "'" + src.string() +
                     "' '::/Folder With Long Name/' && mcopy" + i + "'" + src.string() + "' ::/SHORT.TXT"),
                  0);
        RamDisk disk(fm.blocks);
        load(disk, img);
        mount_native(&disk, "/");
        // '/short.txt' opens SHORT.TXT because lookups ignore case. The script then adds a long
        // directory name, a name with letters outside ASCII and a rename from a short to a long
        // name, which the host tools look for below. The listing is taken before these changes.
        EXPECT_EQ(run(R"(
r = [sorted(os.listdir('/')), os.listdir('/Folder With Long Name'),
     open('/Folder With Long Name/A long file name.text').read(), open('/short.txt').read(),
     storage.getmount('/').label]
os.mkdir('/Board Made Directory')
put('/Board Made Directory/Résumé of a long name.txt', 'written by the board\n')
put('/code.py', 'print(1)\n')
os.rename('/SHORT.TXT', '/renamed long name.txt')
out = r
)"),
                  "[['Folder With Long Name', 'SHORT.TXT'], ['A long file name.text'], 'written by the host\\n', "
                  "'written by the host\\n', 'HOSTVOL']")
            << "FAT" << fm.fat;
        // Unmounting comes before saving so the image is taken from a volume no longer in use. It
        // also frees "/" for the next format and drops the mount before the RamDisk goes out of
        // scope.
        ASSERT_EQ(run("storage.umount('/')"), "None");
        save(disk, img);
        // The bare listing prints one full path per line, with a slash after directories, so plain
        // text searches are enough.
        std::string listing = sh_out("mdir -b" + i + "::/ 2>&1");
        EXPECT_NE(listing.find("::/Board Made Directory/"), std::string::npos) << listing;
        EXPECT_NE(listing.find("::/code.py"), std::string::npos) << listing;
        EXPECT_NE(listing.find("::/renamed long name.txt"), std::string::npos) << listing;
        EXPECT_EQ(sh_out("mtype" + i + "'::/Board Made Directory/Résumé of a long name.txt' 2>&1"),
                  "written by the board\n");
        EXPECT_EQ(sh_out("mtype" + i + "::/code.py 2>&1"), "print(1)\n");
        // With -n the checker only reports and repairs nothing. Its exit status is echoed into the
        // text, so one string serves both for the check and for the message when it fails.
        std::string fsck = sh_out("fsck.fat -n '" + img.string() + "' 2>&1; echo status=$?");
        EXPECT_NE(fsck.find("status=0"), std::string::npos) << fsck;
    }
}

TEST_F(VfsTest, ImageMadeByTheBoardPassesHostTools) {
    if (!have_tools()) GTEST_SKIP() << "no mkfs.fat/mtools";
    TmpDir tmp;
    fs::path img = tmp.path / "board.img";
    RamDisk disk(256);
    // Format through VfsFat.mkfs on a Python device, then hand the bytes over.
    ASSERT_EQ(run(R"(
b = RAMBlockDev(256)
storage.VfsFat.mkfs(b)
v = storage.VfsFat(b)
storage.mount(v, '/')
v.label = 'TARNDISK'
os.mkdir('/lib')
put('/lib/A Module With A Long Name.py', 'x = 1\n')
put('/code.py', 'print("Hello World!")\n')
storage.umount('/')
out = len(b.data)
)"),
              std::to_string(256 * 512));
    // The image lives in the bytearray of the Python object b, so it is fetched through the global
    // dict and the buffer interface.
    ov_map_elem_t *e = ov_map_lookup(ov_obj_dict_get_map(globals_), ov_obj_new_qstr(qstr_from_str("b")), OV_MAP_LOOKUP);
    ASSERT_NE(e, nullptr);
    ov_obj_t data = ov_load_attr(e->value, qstr_from_str("data"));
    ov_buffer_info_t info;
    ASSERT_TRUE(ov_get_buffer(data, &info, OV_BUF_WANT_READ));
    // The copy fits because the script above returned len(b.data) as 256 * 512, the size of this
    // RAM disk; changing one of the two block counts means changing the other.
    memcpy(disk.data.data(), info.buf, info.len);
    save(disk, img);
    std::string i = " -i '" + img.string() + "' ";
    EXPECT_EQ(sh_out("mtype" + i + "::/code.py 2>&1"), "print(\"Hello World!\")\n");
    EXPECT_EQ(sh_out("mtype" + i + "'::/lib/A Module With A Long Name.py' 2>&1"), "x = 1\n");
    EXPECT_NE(sh_out("mlabel -s" + i + ":: 2>&1").find("TARNDISK"), std::string::npos);
    std::string fsck = sh_out("fsck.fat -n '" + img.string() + "' 2>&1; echo status=$?");
    EXPECT_NE(fsck.find("status=0"), std::string::npos) << fsck;
}

// --- random operations against a host directory ----------------------------------------------------

// The board-side digest, computed the same way on the host.
unsigned long digest(const std::string &data) {
    // Starting from the length separates contents that the sum alone could confuse, such as runs
    // of zero bytes. The single byte 'a' gives 1 * 31 + 97 = 128. The modulus keeps every step
    // below about 31 million, so it fits in 32 bits and agrees with Python's unbounded integers.
    unsigned long h = data.size();
    for (unsigned char b : data) h = (h * 31 + b) % 1000003;
    return h;
}

// One operation, as Python for the board and as the same change on the host.
struct Op {
    std::string py; // sets `out` to 0 or the errno
    int host_errno; // what the host model says
};

// Keeps a host directory in step with the board's volume. random_op picks an operation, carries it
// out on the host at once and returns the Python text together with the errno the board should
// report. Every Op must therefore be run on the board exactly once and in order, or the two trees
// drift apart.
class Model {
  public:
    explicit Model(fs::path root) : root_(std::move(root)) {}

    Op random_op(std::mt19937 &rng) {
        static const char *names[] = {"a", "b.txt", "Long Name Number One.text", "another long file name", "c.py", "d"};
        static const char *dirs[] = {"", "/dir", "/Second Directory"};
        // Taking the array by reference keeps its type, so sizeof yields the number of elements;
        // by value it would decay to a pointer.
        auto pick = [&](auto &arr) { return arr[rng() % (sizeof arr / sizeof arr[0])]; };
        // Paths are drawn from three directories and six names, so collisions, overwrites and
        // missing parents come up often. The directories may not exist at the time, which is how
        // ENOENT for a parent gets tested.
        std::string p = std::string(pick(dirs)) + "/" + pick(names);
        std::string q = std::string(pick(dirs)) + "/" + pick(names);
        // Seven equal draws, with two of them for writing, so that files appear faster than remove
        // and rename take them away.
        switch (rng() % 7) {
            case 0:
            case 1: {
                std::string content(rng() % 3000, 'x');
                // Only lower-case letters are used, so the content can go between Python quotes
                // without escaping.
                for (char &c : content) c = (char)('a' + rng() % 26);
                int e = write(p, content, false);
                return {"out = errno_of(put, '" + p + "', '" + content + "')", e};
            }
            case 2: {
                std::string content(rng() % 700, 'y');
                int e = write(p, content, true);
                return {"out = errno_of(put, '" + p + "', '" + content + "', 'a')", e};
            }
            case 3: return {"out = errno_of(os.remove, '" + p + "')", remove(p)};
            case 4: {
                std::string d = pick(dirs);
                // The empty entry stands for the root, which is not a target here. It is replaced
                // by /dir for mkdir and by the other directory for rmdir, so each of the two
                // favours a different one.
                if (d[0] == '\0') d = "/dir";
                return {"out = errno_of(os.mkdir, '" + d + "')", mkdir(d)};
            }
            case 5: {
                std::string d = pick(dirs);
                if (d[0] == '\0') d = "/Second Directory";
                return {"out = errno_of(os.rmdir, '" + d + "')", rmdir(d)};
            }
            default: return {"out = errno_of(os.rename, '" + p + "', '" + q + "')", rename(p, q)};
        }
    }

  private:
    // The leading slash must go: joining an absolute path with operator/ would discard root_ and
    // point at the host's own root.
    fs::path at(const std::string &p) const { return root_ / p.substr(1); }
    bool parent_ok(const std::string &p) const { return fs::is_directory(at(p).parent_path()); }
    // The errno values are those the board gives, and the order of the checks decides which one
    // wins when several apply: a missing parent is reported before anything about the target.
    // Nothing on the host changes unless the result is 0.
    int write(const std::string &p, const std::string &c, bool append) {
        if (!parent_ok(p)) return ENOENT;
        if (fs::is_directory(at(p))) return EACCES;
        std::ofstream(at(p), append ? std::ios::app | std::ios::binary : std::ios::binary) << c;
        return 0;
    }
    int remove(const std::string &p) {
        if (!fs::exists(at(p))) return ENOENT;
        if (fs::is_directory(at(p))) return EISDIR;
        fs::remove(at(p));
        return 0;
    }
    int mkdir(const std::string &d) {
        if (fs::exists(at(d))) return EEXIST;
        fs::create_directory(at(d));
        return 0;
    }
    // A directory that still has entries gives EACCES, the FAT answer, and not the ENOTEMPTY a
    // host rmdir would report.
    int rmdir(const std::string &d) {
        if (!fs::exists(at(d))) return ENOENT;
        if (!fs::is_directory(at(d))) return ENOTDIR;
        if (!fs::is_empty(at(d))) return EACCES;
        fs::remove(at(d));
        return 0;
    }
    int rename(const std::string &p, const std::string &q) {
        if (!fs::exists(at(p))) return ENOENT;
        if (!parent_ok(q)) return ENOENT;
        // This must come before the target is removed: with equal names the target is the source,
        // and fs::remove would delete the file about to be renamed. It comes after the existence
        // check, so renaming a missing file to itself is still ENOENT.
        if (p == q) return 0;
        if (fs::exists(at(q))) {
            if (fs::is_directory(at(q))) return EISDIR;
            fs::remove(at(q));
        }
        fs::rename(at(p), at(q));
        return 0;
    }
    fs::path root_;
};

TEST_F(VfsTest, RandomOperationsMatchAHostDirectory) {
    RamDisk disk(4096);
    mount_native(&disk, "/", true);
    // These helpers stay in the globals for every seed. tree() writes a directory as its path with
    // a slash and a file as path, colon and digest, the same lines the host side builds below.
    ASSERT_EQ(run(R"(
def digest(data):
    h = len(data)
    for b in data:
        h = (h * 31 + b) % 1000003
    return h
def tree(d='/'):
    lines = []
    for name in os.listdir(d):
        p = d + name if d.endswith('/') else d + '/' + name
        if os.stat(p)[0] & 0x4000:
            lines.append(p + '/')
            lines.extend(tree(p))
        else:
            lines.append(p + ':' + str(digest(open(p, 'rb').read())))
    return lines
)"),
              "None");
    for (unsigned seed : {1u, 2u, 3u}) {
        // Empties the volume but keeps it mounted, so later seeds run on a disk with used and
        // freed clusters. One level of nesting is enough because the model makes directories only
        // directly under the root.
        ASSERT_EQ(run("for n in os.listdir('/'):\n"
                      "    p = '/' + n\n"
                      "    if os.stat(p)[0] & 0x4000:\n"
                      "        for m in os.listdir(p): os.remove(p + '/' + m)\n"
                      "        os.rmdir(p)\n"
                      "    else:\n"
                      "        os.remove(p)\n"),
                  "None");
        TmpDir tmp;
        Model model(tmp.path);
        // The output of mt19937 is fixed by the C++ standard and is used without a distribution,
        // so a seed gives the same operations everywhere and the seed and step in a failure
        // message are enough to repeat it.
        std::mt19937 rng(seed);
        for (int step = 0; step < 150; ++step) {
            Op op = model.random_op(rng);
            // Stops at the first difference, since after it the two trees no longer match and
            // later errors would mean little.
            ASSERT_EQ(run(op.py), std::to_string(op.host_errno))
                << "seed " << seed << " step " << step << ": " << op.py.substr(0, 120);
        }
        // Same tree and contents: hash the board's bytes the way the model does.
        std::string board = run("out = '\\n'.join(sorted(tree())) + '\\n'");
        std::string host;
        {
            std::vector<std::string> lines;
            for (auto &e : fs::recursive_directory_iterator(tmp.path)) {
                std::string rel = "/" + fs::relative(e.path(), tmp.path).string();
                if (e.is_directory()) {
                    lines.push_back(rel + "/");
                } else {
                    std::ifstream in(e.path(), std::ios::binary);
                    std::stringstream ss;
                    ss << in.rdbuf();
                    lines.push_back(rel + ":" + std::to_string(digest(ss.str())));
                }
            }
            // Neither side lists in a fixed order, so both are sorted. The names are plain ASCII,
            // for which sorting by bytes and Python's sorting of strings agree.
            std::sort(lines.begin(), lines.end());
            for (auto &l : lines) host += l + "\n";
        }
        // For an empty tree the Python expression joins nothing and still adds its newline, while
        // the loop above adds none.
        if (host.empty()) host = "\n";
        EXPECT_EQ(board, host) << "seed " << seed;
    }
}

// --- many long names in one directory ------------------------------------------------------------

TEST_F(VfsTest, ListingManyLongNamesStaysCorrect) {
    RamDisk disk(4096);
    // Formats the fresh disk, which the names test needs at 2 MiB: 4096 blocks of 512 bytes.
    mount_native(&disk, "/", true);
    ASSERT_EQ(run(R"(
os.mkdir('/many')
for i in range(200):
    open('/many/%03d a rather long file name.text' % i, 'w').close()
)"),
              "None");
    // The figure: one listing of 200 long-name entries, printed for the record.
    auto t0 = std::chrono::steady_clock::now();
    // Going through a set makes a name listed twice lower the count, so 200 means that every entry
    // appeared and none took another's place.
    EXPECT_EQ(run("out = len(set(os.listdir('/many')))"), "200");
    auto us = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0).count();
    // The time is only printed; no limit is checked, so a slow host cannot fail the test.
    printf("listing 200 long-name files took %lld us\n", (long long)us);
    // Names alike in their first characters all need distinct short forms.
    EXPECT_EQ(run(R"(
os.mkdir('/alike')
made = 0
for i in range(300):
    if errno_of(put, '/alike/a rather long file name number %03d.text' % i, '') == 0:
        made += 1
out = (made, len(set(os.listdir('/alike'))))
)"),
              "(300, 300)");
}

} // namespace
