# The report of an exception stays whole when the exception's own text
# raises, and a long chain of causes prints every link.
import io
import sys
import traceback


class Unprintable(Exception):
    def __str__(self):
        raise ValueError("no text")

    __repr__ = __str__


class BadArg:
    def __str__(self):
        raise KeyError("no text")

    __repr__ = __str__


for exc in (Unprintable(), Unprintable("x"), ValueError(BadArg()), KeyError(BadArg())):
    traceback.print_exception(exc, file=sys.stdout)
print("still running")

prev = None
for i in range(400):
    e = ValueError(i)
    e.__cause__ = prev
    prev = e
out = io.StringIO()
traceback.print_exception(prev, file=out)
text = out.getvalue()
print(text.count("direct cause"), text.startswith("ValueError: 0\n"), text.endswith("ValueError: 399\n"))

# A cycle through context and cause prints each exception once.
a = LookupError("a")
b = TypeError("b")
a.__context__ = b
b.__cause__ = a
traceback.print_exception(b, file=sys.stdout)
