# The offset and count forms of write(buf, max) / write(buf, off, max) and
# readinto(buf, max) / readinto(buf, off, max), which only this system has:
# offsets and counts outside the buffer are clamped to it, never read or
# written past either end; counts beyond a machine word are refused.
import io

b = io.BytesIO()
for args in ((2, 3), (10, 3), (6, 1), (-2, 3), (2, -1), (-100,), (100,), (0,)):
    print("write", args, b.write(b"abcdef", *args), b.getvalue())
try:
    b.write(b"abcdef", 4, 2**40)
except OverflowError:
    print("write count beyond a machine word: OverflowError")

r = io.BytesIO(b"0123456789")
for args in ((2, 5), (-1, 2), (10, 1), (4, 0), (-3,), (100,), (2,)):
    dest = bytearray(b"....")
    r.seek(0)
    print("readinto", args, r.readinto(dest, *args), dest)
for bad in (-1, 2**40):
    try:
        io.StringIO(bad)
        print("StringIO", bad, "made")
    except (ValueError, OverflowError) as e:
        print("StringIO", bad, type(e).__name__)
print(repr(io.StringIO(0).getvalue()), repr(io.BytesIO(3).getvalue()))
