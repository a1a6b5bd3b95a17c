# struct with the standard layouts ('<', '>', '!', '='): sizes, byte images
# and values read back, all as the reference interpreter gives them.
import struct

ints = [
    ("b", [-128, -1, 0, 127]), ("B", [0, 200, 255]),
    ("h", [-32768, -2, 32767]), ("H", [0, 65535]),
    ("i", [-2**31, -1, 2**31 - 1]), ("I", [0, 2**32 - 1]),
    ("l", [-2**31, 7]), ("L", [2**32 - 1]),
    ("q", [-2**63, -1, 2**40, 2**63 - 1]), ("Q", [0, 2**64 - 1, 2**33 + 5]),
]
for order in "<>!=":
    for code, values in ints:
        fmt = order + str(len(values)) + code
        packed = struct.pack(fmt, *values)
        print(fmt, struct.calcsize(fmt), packed.hex(), struct.unpack(fmt, packed))

# Floats whose values both sides hold exactly.
floats = [0.0, -0.0, 1.5, -0.25, 65504.0, 2.0**-20, -1024.75, float("inf"), float("-inf")]
for order in "<>":
    for code in "efd":
        for v in floats:
            packed = struct.pack(order + code, v)
            print(order + code, packed.hex(), struct.unpack(order + code, packed)[0] == v)
# Half floats: rounding to the nearest (no ties here), subnormals, overflow edges.
for v in [1.0, 0.1, 3.14159, -2.5e-5, 2.0**-24, 2.0**-14, 60000.0, 65519.0, 1e-9, 0.333, 3e-6, -7.7e-7, 6.1e-5]:
    print("e", struct.pack("<e", v).hex(), struct.pack(">e", v).hex())
# Read back as units of the smallest subnormal (2**-24), exact on both sides.
for h in ["0100", "ff03", "0004", "ff7b", "0080", "003c", "00c0", "5535", "0180"]:
    print(h, int(struct.unpack("<e", bytes.fromhex(h))[0] * 2**24))
print(struct.unpack("<2e", bytes.fromhex("007c00fc")))
print(struct.unpack("<e", b"\x00\x7e")[0] != struct.unpack("<e", b"\x00\x7e")[0])
print(struct.pack("<f", True), struct.pack("<d", 3), struct.pack(">e", -7))

# Byte strings and pad bytes.
print(struct.pack("<4s", b"ab"), struct.pack("<2s", b"abc"), struct.pack("<0s", b"zz"), struct.pack("<s", b"q"))
print(struct.unpack("<3sxH2s", b"abc\x00\x01\x02yz"), struct.calcsize("<3sxH2s"))
print(struct.pack(">b3xh", 1, 2), struct.unpack(">b3xh", b"\x01\x00\x00\x00\x00\x02"))
print(struct.pack(">2bh", 1, 2, 3), struct.calcsize(">10s2x4i"))
print(struct.pack("<" + "i" * 3, 1, 2, 3) == struct.pack("<3i", 1, 2, 3))
print(struct.pack(b"<h", 5), struct.calcsize(b">q"), struct.calcsize("<"), struct.pack("<"))
print(struct.pack("<bB", True, False))

# pack_into and unpack_from at offsets, negative ones counted from the end.
buf = bytearray(b"\xee" * 12)
struct.pack_into("<hI", buf, 3, -2, 0xA1B2C3D4)
print(buf)
struct.pack_into(">H", buf, -2, 0xBEEF)
print(buf)
struct.pack_into("<2s", memoryview(buf), 0, b"MV")
print(buf)
print(struct.unpack_from("<hI", buf, 3), struct.unpack_from(">H", buf, -2), struct.unpack_from("<2s", buf))
print(struct.unpack_from("<I", buf, offset=4), struct.unpack_from("<b", buffer=buf, offset=-12))
print(struct.unpack_from("<0s", b"abc", 3), struct.unpack("<2H", memoryview(b"\x01\x00\x02\x00")))
print(struct.unpack("<3B", bytearray(b"\x01\x02\x03")), struct.unpack("<", b""))
