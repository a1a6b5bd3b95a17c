# print through its keywords and onto in-memory streams; refusals by class.
import io
import sys

print()
print(1, 2, sep="")
print("a", "b", "c", sep="--", end="|\n")
print(end="")
print("no newline", end="")
print(" then one")
print(1.5, None, True, [1, "two"], {"k": (3,)}, b"by", sep=",")
print("x", file=sys.stdout, flush=True)
print("é", "ü", sep="·")

s = io.StringIO()
print("to", "stream", file=s, sep="_", end="!")
print(file=s)
print(3, file=s, flush=True)
print(repr(s.getvalue()))

def refused(**kw):
    try:
        print("value", **kw)
    except Exception as e:
        return type(e).__name__
    return "accepted"

closed = io.StringIO()
closed.close()
print("closed:", refused(file=closed))
print("not a stream:", isinstance(refused(file=1), str), refused(file=1) != "accepted")
print("sep int:", refused(sep=1), "end list:", refused(end=[]))
print("unknown keyword:", refused(colour="red"))

# Many values and long text arrive whole.
print(*range(30))
print("y" * 300)
print(*["z"] * 5, sep="")
