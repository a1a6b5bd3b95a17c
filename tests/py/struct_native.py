# struct where the system is its own: the native '@' layout of this 32-bit
# board, half-float rounding, and the errors with their messages.
import struct

# Native sizes and alignment: every item aligned to its own size from the
# start of the packed region, no padding after the last item, 'l' is 4.
for fmt in ["bi", "@bi", "bh", "bq", "hbq", "bd", "be", "ib", "bl", "b3s", "3sh", "bxh", "b0i", "b0q", "qb", "2bi",
            "i2q", "f"]:
    print(fmt, struct.calcsize(fmt))
print(struct.pack("bi", 1, -2), struct.pack("@hq", 1, 2))
print(struct.pack("b0ih", 1, 2), struct.unpack("bxxxi", b"\x05\x00\x00\x00\x07\x00\x00\x00"))
buf = bytearray(b"\xee" * 12)
struct.pack_into("bh", buf, 1, 9, 0x0102)
print(buf)
print(struct.unpack_from("bh", buf, 1), struct.unpack("@L", b"\xff\xff\xff\xff"))

# Half floats round half up (away from zero): ties included.
for v in [1 + 2.0**-11, 1 + 3 * 2.0**-11, -(1 + 2.0**-11), 2.0**-25, 3 * 2.0**-25, 2.0**-26, 65520.0, 1e6, -1e6, 1e-40]:
    print(struct.pack("<e", v).hex())
print(struct.unpack("<e", struct.pack("<e", float("nan")))[0] != 0.0, struct.pack(">e", float("nan"))[0] & 0x7c)

# Values running out leave the rest of a pack_into untouched, then the
# count is refused; too many values are refused after all items are written.
buf = bytearray(b"\xee" * 6)
try:
    struct.pack_into("<hhh", buf, 0, 1)
except ValueError as e:
    print("ValueError", e)
print(buf)
try:
    struct.pack_into("<h", buf, 0, 7, 8)
except ValueError as e:
    print("ValueError", e)
print(buf)
# A refused value leaves the items before it written.
try:
    struct.pack_into("<hbh", buf, 0, 3, 300, 4)
except OverflowError as e:
    print("OverflowError", e)
print(buf)

def attempt(f, *args):
    try:
        print(f(*args))
    except Exception as e:
        print(type(e).__name__, e)

# Bad formats: unknown codes, whitespace, a count without a code, and
# sizes past a machine word (no wrap-around to a small size).
for fmt in ["z", "<?", "i i", "3", "<2", "=", "1073741824i", "536870912q", "2147483647x", "2147483648x",
            "99999999999999999999b", "<1073741823i1073741823i"]:
    attempt(struct.calcsize, fmt)
attempt(struct.calcsize, "<2147483647s")
attempt(struct.pack, "1073741824i", 1)
attempt(struct.unpack, "<1073741824i", b"")
attempt(struct.unpack_from, "<1073741824i", b"", 0)
attempt(struct.calcsize, 5)
# Buffers too small, offsets outside them.
attempt(struct.unpack, "<I", b"\x01\x02")
attempt(struct.unpack, "<I", b"\x01\x02\x03\x04\x05")
attempt(struct.unpack_from, "<I", b"abcd", 1)
attempt(struct.unpack_from, "<I", b"abcd", 5)
attempt(struct.unpack_from, "<B", b"abcd", 2**31 - 1)
attempt(struct.unpack_from, "<B", b"abcd", -5)
attempt(struct.unpack_from, "<0s", b"abcd", 4)
attempt(struct.unpack_from, "<0s", b"abcd", 5)
buf = bytearray(4)
attempt(struct.pack_into, "<I", buf, 1, 1)
attempt(struct.pack_into, "<I", buf, -5, 1)
attempt(struct.pack_into, "<B", buf, 4, 1)
attempt(struct.pack_into, "<B", buf, 2**31 - 1, 1)
attempt(struct.pack_into, "<B", b"abcd", 0, 1)
# Values out of range or of the wrong kind.
for fmt, v in [("b", 200), ("b", -129), ("B", -1), ("h", 2**15), ("H", -1), ("i", 2**31), ("I", 2**32),
               ("q", 2**63), ("Q", -1), ("Q", 2**64), ("i", 1.5), ("f", "x"), ("4s", 5)]:
    attempt(struct.pack, "<" + fmt, v)
attempt(struct.pack, "<2i", 1)
attempt(struct.pack, "<i", 1, 2)
attempt(struct.pack, "<s", "txt")
