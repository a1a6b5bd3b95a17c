# In-memory streams given offsets and sizes outside their content:
# negative relative seeks clamp to 0, reads past the end give nothing,
# negative sizes read everything, and bad constructions are refused.
import io

b = io.BytesIO(b"abcd")
print(b.seek(-5, 1), b.seek(-50, 2), b.tell(), b.seek(2, 1), b.seek(-1, 2))
b.seek(10)
print(b.write(b"x"), b.getvalue(), len(b.getvalue()))
b.seek(100)
print(b.read(), b.read(-7), b.read(0), b.tell())
b.seek(0)
print(b.read(-3), b.readline(-1), b.read(5))
b.seek(2)
print(b.read(1), b.read(2))

s = io.StringIO("héllo\nwörld\n")
print(repr(s.read(2)), repr(s.readline(-9)), repr(s.readline(0)), repr(s.read(-1)), repr(s.read(4)))
print(repr(io.StringIO("x").readline()), repr(io.StringIO().read()), repr(io.BytesIO().readline()))
t = io.StringIO("keep")
t.write("K")
print(t.getvalue())
u = io.StringIO()
print(u.write("ab"), u.write(""), u.getvalue())

for bad in ("seek(-1)", "seek(-1, 0)"):
    try:
        eval("io.BytesIO(b'ab')." + bad)
        print(bad, "accepted")
    except (OSError, ValueError):
        print(bad, "refused")
for arg in (-1, 2**40, 3.5, [1]):
    try:
        io.StringIO(arg)
        print("StringIO", arg, "made")
    except Exception:
        print("StringIO", arg, "refused")
closed = io.BytesIO(b"z")
closed.close()
for op in ("read()", "write(b'q')", "seek(0)", "getvalue()"):
    try:
        eval("closed." + op)
        print(op, "accepted")
    except ValueError:
        print(op, "on a closed stream: ValueError")
