# Built-ins where this system differs from the reference interpreter on
# purpose (see DIVERGENCES.md); the expected output is written by hand.
import errno
import sys
import traceback
import warnings

def refused(f, *args, **kw):
    try:
        f(*args, **kw)
    except Exception as e:
        return type(e).__name__ + ": " + str(e)
    return "accepted"

print(refused(min, []))
print(refused(max, ()))
print(pow(2, 3, 5))  # the tracebacks below print line numbers: keep lines in place
print(refused(sorted, [2, 1], None))
print(sum(["a", "b"], ""))
print("x", sep=None)
print("a", "b", sep=b"+", end=b"!\n")
print(refused(print, "x", file=5))
print(id(5), id(None), id(True))
print(refused(chr, 0x110000))
print(refused(ord, "xyz"))

print(sys.maxsize == 2**31 - 1, sys.platform, sys.byteorder, sys.version_info)
print(sys.implementation.name, sys.implementation._machine, sys.implementation._ovy)
print(refused(setattr, sys, "foo", 1))
print(sys.version.startswith("3.4.0; Tarnwick "))
del sys.path
print(hasattr(sys, "path"))
sys.path = [""]
print(sys.path)

print(errno.ENOENT, errno.EAGAIN, errno.ENOTCONN, errno.ETIMEDOUT, errno.EOPNOTSUPP, errno.EINPROGRESS)
print(len(errno.errorcode), errno.errorcode[2], errno.errorcode[128], errno.errorcode[errno.EALREADY])
print(str(OSError(2)), str(OSError(19, "dev")), str(OSError(5, "a", "b")))

warnings.warn("twice")
warnings.warn("twice")
warnings.warn("future", FutureWarning)
print(refused(warnings.simplefilter, "default"))

def f(n):
    if n == 0:
        raise ValueError("deep")
    f(n - 1)
try:
    f(2)
except ValueError as e:
    caught = e
for limit in (-2**31, -1, 1, 2**40):
    print(traceback.format_exception(caught, limit=limit)[0], end="")
print(refused(traceback.format_exception, caught, file=sys.stdout))
print(refused(traceback.print_exception, caught, tb=5))
traceback.print_exception(caught, tb=None)
sys.print_exception(caught)
print(repr(TypeError()), str(KeyError("k")), repr(KeyError("k")))
