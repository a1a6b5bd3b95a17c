# Which exception class each common error raises, how except clauses
# match along the class tree, and what handlers see.
cases = [
    "1 / 0", "1 // 0", "1 % 0", "[][1]", "{}[1]", "undefined_name", "int('q')", "[].pop()",
    "None.attr", "len(5)", "(1).foo", "iter(5)", "next(iter([]))", "'x' + 1", "[1] * 'a'",
    "(lambda: 1)(2)", "(lambda a: 1)()", "(lambda: 1)(k=1)", "int(float('inf'))", "2 ** -1 // 0",
    "().index(1)", "[1, 2].remove(3)", "divmod(1, 0)", "abs('x')", "chr('a')", "ord(1)", "sorted([1, 'a'])",
    "{}.fromkeys(1)", "getattr(1, 'x')", "object().x", "type('X', (), {})().y", "1 < 'a'",
]
for src in cases:
    try:
        eval(src)
        print(src, "-> no error")
    except Exception as e:
        print(src, "->", type(e).__name__)

hierarchy = [
    (ZeroDivisionError, ArithmeticError), (OverflowError, ArithmeticError), (IndexError, LookupError),
    (KeyError, LookupError), (NotImplementedError, RuntimeError), (IndentationError, SyntaxError),
    (UnicodeError, ValueError), (BrokenPipeError, ConnectionError), (ConnectionError, OSError),
    (TimeoutError, OSError), (FutureWarning, Warning), (Warning, Exception), (StopIteration, Exception),
    (KeyboardInterrupt, Exception), (SystemExit, BaseException), (GeneratorExit, Exception), (AssertionError, Exception),
]
for sub, base in hierarchy:
    print(sub.__name__, base.__name__, issubclass(sub, base))

def catch(exc, *handlers):
    try:
        raise exc
    except handlers as h:
        return "caught " + type(h).__name__
    except BaseException as other:
        return "fell through " + type(other).__name__

print(catch(KeyError("k"), LookupError), catch(ValueError(), TypeError, ValueError), catch(SystemExit(), Exception))
print(catch(ZeroDivisionError, ArithmeticError), catch(StopIteration(5), Exception))

try:
    try:
        raise ValueError("inner")
    except ValueError as v:
        raise TypeError("outer") from v
except TypeError as t:
    print(type(t.__cause__).__name__, t.__cause__.args, t.__suppress_context__, type(t.__context__).__name__)
try:
    try:
        raise ValueError("first")
    except ValueError:
        raise KeyError("second")
except KeyError as k:
    print(type(k.__context__).__name__, k.__cause__, k.__suppress_context__)
try:
    raise RuntimeError("x") from None
except RuntimeError as r:
    print(r.__cause__, r.__suppress_context__)
e = ValueError(1, "two")
print(e.args, len(e.args), ValueError().args, StopIteration(7).value, OSError(2, "msg").errno, OSError(2, "msg").strerror)

def finally_order():
    log = []
    for i in range(3):
        try:
            if i == 1:
                continue
            log.append(i)
        finally:
            log.append("f%d" % i)
    return log
print(finally_order())
try:
    assert 1 == 2, "values differ"
except AssertionError as a:
    print("assert", a.args)
class MyError(Exception):
    def __init__(self, code):
        super().__init__("code", code)
        self.code = code
try:
    raise MyError(7)
except Exception as m:
    print(type(m).__name__, m.args, m.code, isinstance(m, MyError))

# Errors made while building a class, matching a handler or asking a length
# say what went wrong, and the built-in singletons' types have their names.
print(type(...), type(NotImplemented), type(...).__name__, type(NotImplemented).__name__)
E, N = ..., NotImplemented
for src in ["E()", "len(E)", "N + 1", "E < 1", "-N", "hash(E) == hash(...)"]:
    try:
        print(src, eval(src))
    except TypeError as e:
        print(src, "TypeError naming the type:", "'ellipsis'" in str(e) or "'NotImplementedType'" in str(e))
def raise_and_catch(handler):
    try:
        try:
            raise ValueError("v")
        except handler:
            return "caught"
    except TypeError as e:
        return "TypeError: " + str(e)
for h in [(ValueError, (TypeError,)), ((ValueError,),), 3, (KeyError, "x"), ValueError, (KeyError, ValueError)]:
    print(repr(h), raise_and_catch(h))
class C:
    pass
for src in ["type('A', 1, {})", "type(1, (), {})", "type('A', (), 1)", "super(int, 'x')",
            "object.__setattr__(C(), 1, 2)", "object.__delattr__(C(), 1)"]:
    try:
        eval(src)
    except TypeError as e:
        print(src, "TypeError:", e)
for src in ["type('A', (1,), {})", "type('A', (len,), {})"]:
    try:
        eval(src)
    except TypeError as e:
        print(src, "TypeError with a message:", str(e) != "")
class Sized:
    def __init__(self, n):
        self.n = n
    def __len__(self):
        return self.n
class Conv:
    def __int__(self):
        return "x"
for n in [3, 0, True, -1, -2 ** 70, 2 ** 70, "3", 1.0]:
    for name, op in (("len", len), ("bool", bool)):
        try:
            print(repr(n), name, op(Sized(n)))
        except (TypeError, ValueError, OverflowError) as e:
            print(repr(n), name, type(e).__name__, e)
try:
    int(Conv())
except TypeError as e:
    print("TypeError:", e)

# annotations need a single place to name
for src in ["x: int", "a.b: int", "(a): int", "a[0]: int", "f().x: int", "x: int = 5", "f(): int", "True: int",
            "1: int", "None: int", "...: int", "[a]: int", "(a, b): int", "a, b: int = 1, 2", "f(): int = 1",
            "x + 1: int", "(): int", "a.b(): int", "def g():\n    f(): int\n"]:
    try:
        compile(src, "<annotation>", "exec")
        print("compiles", repr(src))
    except SyntaxError:
        print("SyntaxError", repr(src))
