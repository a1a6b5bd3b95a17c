# msgpack: the exact encodings the packer chooses, every form the reader
# takes, streams, hooks, and the errors with their messages.
import io
import msgpack
from msgpack import ExtType

# What the packer writes (a table of value and bytes).
cases = [
    (0, "00"), (127, "7f"), (-1, "ff"), (-31, "e1"), (-32, "d0e0"), (-128, "d080"), (128, "d10080"),
    (-129, "d1ff7f"), (255, "d100ff"), (32767, "d17fff"), (-32768, "d18000"), (32768, "d200008000"),
    (-32769, "d2ffff7fff"), (2**30 - 1, "d23fffffff"), (-2**30, "d2c0000000"),
    ("", "a0"), ("é", "a2c3a9"), ("x" * 31, "bf" + "78" * 31), ("y" * 32, "d920" + "79" * 32),
    ("z" * 255, "d9ff" + "7a" * 255), ("w" * 256, "da0100" + "77" * 256),
    (None, "c0"), (False, "c2"), (True, "c3"),
    (1.5, "ca3fc00000"), (-0.0, "ca80000000"), (float("inf"), "ca7f800000"),
    (b"", "c400"), (b"\x00\xff", "c40200ff"), (bytearray(b"ab"), "c4026162"), (b"q" * 256, "c50100" + "71" * 256),
    ([], "90"), ((), "90"), ([1, [2, []]], "920192029 0".replace(" ", "")), (list(range(15)), "9f" + "".join("%02x" % i for i in range(15))),
    (list(range(16)), "dc0010" + "".join("%02x" % i for i in range(16))), ({}, "80"), ({"a": None}, "81a161c0"),
    ({1: [True]}, "810191c3"),
    (ExtType(1, b"a"), "d40161"), (ExtType(2, b"ab"), "d5026162"), (ExtType(3, b"abcd"), "d60361626364"),
    (ExtType(4, b"8" * 8), "d704" + "38" * 8), (ExtType(127, b"g" * 16), "d87f" + "67" * 16),
    (ExtType(0, b""), "c70000"), (ExtType(5, b"abc"), "c70305616263"), (ExtType(6, b"h" * 256), "c8010006" + "68" * 256),
]
for value, expected in cases:
    got = msgpack.packb(value).hex()
    print(repr(value)[:24], "ok" if got == expected else "packs to " + got)
for big in ["v" * 65536, b"v" * 65536]:
    packed = msgpack.packb(big)
    print(len(packed), packed[:5].hex())
    big = packed = None
print(msgpack.packb({i: 0 for i in range(15)})[:1].hex(), msgpack.packb({i: 0 for i in range(16)})[:3].hex())

# What the reader takes: every first byte.
for hexed in ["00", "7f", "e0", "ff", "80", "8101c0", "90", "93010203", "a0", "a3616263", "c0", "c2", "c3",
              "c403616263", "c500026869", "c60000000171", "ca3fc00000", "cb3ff8000000000000", "cc ff", "cd ffff",
              "ce ffffffff", "cf ffffffffffffffff", "d0 80", "d1 8000", "d2 80000000", "d3 8000000000000000",
              "d3 0000000000000005", "d9 03 616263", "da 0003 616263", "db 00000003 616263", "dc 0002 0102",
              "dd 00000002 0102", "de 0001 a1 6b 01", "df 00000001 a1 6b 02", "d4 05 61", "d5 05 6162",
              "d6 05 61626364", "d7 05 3132333435363738", "d8 05 30313233343536373839616263646566", "c7 00 09",
              "c7 02 09 6869", "c8 0002 09 6869", "c9 00000002 09 6869", "92 91 90 80"]:
    print(hexed, repr(msgpack.unpackb(bytes.fromhex(hexed))))
print(msgpack.unpackb(bytes.fromhex("92 91 01 02"), use_list=False), msgpack.unpackb(memoryview(b"\x91\x07")))

# Streams: several values one after another, then the end.
s = io.BytesIO()
for v in [1, "two", [3.5, None], {"four": b"4"}, ExtType(9, b"nine")]:
    print(msgpack.pack(v, s))
print(s.getvalue().hex())
s.seek(0)
for _ in range(5):
    print(msgpack.unpack(s))
try:
    msgpack.unpack(s)
except EOFError:
    print("EOFError at the end")
s = io.BytesIO(b"\x93\x01")
try:
    msgpack.unpack(s)
except EOFError:
    print("EOFError inside an array")
# Data longer than a chunk comes in pieces; a stream ending inside it is a
# short read wherever it ends, and EOFError when none of it came.
s = io.BytesIO(msgpack.packb(b"z" * 1000) + msgpack.packb("\u20ac" * 300))
print(msgpack.unpack(s) == b"z" * 1000, msgpack.unpack(s) == "\u20ac" * 300)
for cut in [3, 256 + 3, 512 + 3, 1002]:
    try:
        msgpack.unpack(io.BytesIO(msgpack.packb(b"w" * 1000)[:cut]))
    except (ValueError, EOFError) as ex:
        print(cut, type(ex).__name__, ex)

# Hooks: default for what has no encoding (its result packed without it),
# ext_hook for extensions; closures and bound methods count as functions.
class Point:
    def __init__(self, x, y):
        self.x, self.y = x, y
    def to_ext(self, o):
        return ExtType(1, bytes([o.x, o.y]))

def to_plain(o):
    if isinstance(o, Point):
        return [o.x, o.y]
    if isinstance(o, set):
        return sorted(o)
    return str(o)

print(msgpack.packb([Point(1, 2), {3, 1}, 2**40], default=to_plain).hex())
print(msgpack.packb(Point(7, 8), default=Point(0, 0).to_ext).hex())
def make_hook(tag):
    def hook(code, data):
        return (tag, code, data)
    return hook
print(msgpack.unpackb(bytes.fromhex("92d40161c70003"), ext_hook=make_hook("t")))
print(msgpack.unpackb(bytes.fromhex("d4ff61"), ext_hook=lambda c, d: c))
e = ExtType(code=3, data=bytearray(b"xy"))
print(e, e.code, e.data, msgpack.packb(e).hex())
e.code = 127
e.data = b"z"
print(e, msgpack.unpackb(msgpack.packb(e)).code)

def attempt(f, *args, **kw):
    try:
        print(f(*args, **kw))
    except Exception as ex:
        print(type(ex).__name__, ex)

attempt(msgpack.packb, 2**40)
attempt(msgpack.packb, 2**30)
attempt(msgpack.packb, {1, 2})
attempt(msgpack.packb, Point(1, 2), default=lambda o: Point(3, 4))
attempt(msgpack.packb, 1, default=print)
attempt(msgpack.packb, 1, default=Point)
attempt(msgpack.unpackb, b"\x01", ext_hook=5)
attempt(msgpack.packb, ExtType(1, 5))
attempt(ExtType, 128, b"")
attempt(ExtType, -1, b"")
attempt(setattr, e, "code", 128)
attempt(setattr, e, "code", -1)
attempt(msgpack.pack, 1, 5)
attempt(msgpack.unpack, b"\x01")
for hexed in ["c1", "", "a3 6162", "c4 05 61", "92 01", "d9", "cd 01", "dd ffffffff 01", "c6 ffffffff 00",
              "db ffffffff", "df ffffffff", "a2 fffe", "d4 ff 00", "01 02", "81 90 01", "81 93 01 02 03 c3", "c9 7fffffff 01 00"]:
    attempt(msgpack.unpackb, bytes.fromhex(hexed))
attempt(msgpack.unpackb, b"\x91" * 20000)
attempt(msgpack.unpackb, b"\x81\x01" * 20000)
cycle = []
cycle.append(cycle)
attempt(msgpack.packb, cycle)
