# struct packing and unpacking: a record layout in each byte order, packed
# and unpacked in a loop, plus pack_into/unpack_from over one buffer; prints
# checksums of what was read back.
import struct

layouts = ["<hHiIbB", ">hHiIbB", "!qQ", "<4s2xhe", "@bihq"]
rows = [(-300, 60000, -70000, 3000000000, -5, 250), (1, 2, 3, 4, 5, 6), (-1, 0, 2**31 - 1, 0, 127, 0)]
total = 0
for _ in range(80000):
    for r in rows:
        b = struct.pack("<hHiIbB", *r)
        total += sum(struct.unpack("<hHiIbB", b))
        b = struct.pack(">hHiIbB", *r)
        total += struct.unpack(">hHiIbB", b)[2]
    b = struct.pack("!qQ", -2**40, 2**63)
    total += struct.unpack("!qQ", b)[0] & 0xFFFF
    b = struct.pack("<4s2xhe", b"abcd", -7, 1.5)
    total += struct.unpack("<4s2xhe", b)[1]
    b = struct.pack("@bihq", 1, 2, 3, 4)
    total += struct.unpack("@bihq", b)[3]
buf = bytearray(4096)
acc = 0
for rnd in range(1200):
    for off in range(0, 4096 - 8, 8):
        struct.pack_into("<ii", buf, off, off + rnd, -off)
    for off in range(0, 4096 - 8, 8):
        a, b = struct.unpack_from("<ii", buf, off)
        acc += a + b
print(total, acc, struct.calcsize("<4s2xhe"))
