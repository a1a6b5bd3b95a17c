# traceback.format_exception/print_exception for exceptions without
# traceback entries (whose text both interpreters write alike), chains,
# and the warnings filter actions.
import io
import traceback
import warnings

def text(*args, **kw):
    return "".join(traceback.format_exception(*args, **kw))

e = ValueError("plain")
print(repr(text(e)))
print(repr(text(ValueError("k"))), repr(text(OSError("no errno"))), repr(text(TypeError("t", 2))))
outer = TypeError("outer")
outer.__cause__ = ValueError("cause")
print(repr(text(outer)))
print(repr(text(outer, chain=False)))
ctx = RuntimeError("second")
ctx.__context__ = IndexError("first")
print(repr(text(ctx)))
ctx.__suppress_context__ = True
print(repr(text(ctx)))
s = io.StringIO()
traceback.print_exception(outer, file=s)
print(s.getvalue() == text(outer), outer.__cause__ is not None)
print(type(traceback.format_exception(e)).__name__)
try:
    traceback.format_exception(5)
except Exception as err:
    print("not an exception:", type(err).__name__)

warnings.simplefilter("ignore")
warnings.warn("quiet")
print("ignored")
warnings.simplefilter("error")
try:
    warnings.warn("as error")
except Warning as w:
    print("default category", w.args)
try:
    warnings.warn("future", FutureWarning)
except FutureWarning as w:
    print(type(w).__name__, w.args)
class Mine(Warning):
    pass
try:
    warnings.warn("mine", Mine)
except Mine as w:
    print("own category", w.args)
try:
    warnings.warn("x", int)
except TypeError:
    print("category must be a Warning class")
try:
    warnings.simplefilter("sideways")
except Exception:
    print("unknown action refused")
