# exec, eval and compile with their dictionaries, and the import statement
# against built-in modules and the sys.modules registry.
import sys


def attempt(label, f, *args):
    try:
        print(label, "->", f(*args))
    except ImportError:
        print(label, "raised ImportError")
    except Exception as e:
        print(label, "raised", type(e).__name__)


# exec stores into the dictionary it is given; eval reads from it.
d = {}
exec("x = 1\ndef f(y):\n    return x + y", d)
print(d["x"], d["f"](10), eval("x + 1", d), eval("f(x)", d))

# Separate locals: assignments land there, globals only read.
g = {"a": 2}
loc = {}
exec("b = a * 3\nc = [a for _ in range(2)]", g, loc)
print(sorted(loc.items()), "b" in g)
print(eval("a + b", g, {"b": 5}))

# Without dictionaries: the caller's own names.
counter = 7
exec("counter += 1")
print(counter, eval("counter * 2"))


def inside():
    return eval("p * q", {"p": 3}, {"q": 4})


print(inside())

# Text as bytes, code objects reused with other globals.
exec(b"from_bytes = 'yes'")
print(from_bytes)
code = compile("total = sum(range(n))", "<made>", "exec")
for n in (3, 5):
    env = {"n": n}
    exec(code, env)
    print(env["total"])
expr = compile("k * 2", "<expr>", "eval")
print(eval(expr, {"k": 21}), eval(expr, {"k": "ab"}))
print(exec("1 + 1"), eval("[1, 2][-1]"))
# Interactive mode prints expression values other than None.
exec(compile("6 * 7", "<single>", "single"))
exec(compile("None", "<single>", "single"))
exec(compile("quiet = 1", "<single>", "single"))
print(quiet)

# Errors: syntax, bad mode, wrong argument kinds; the caller's names survive.
attempt("syntax", compile, "1 +", "f", "exec")
attempt("eval syntax", eval, "x y")
attempt("bad mode", compile, "1", "f", "run")
attempt("not text", exec, 42)
attempt("globals not dict", exec, "x = 1", [])
marker = "kept"
try:
    exec("raise ValueError('inner')", {})
except ValueError as e:
    print("caught", e, marker)

# import: built-in modules, the registry, what `import a.b` binds.
import math
import gc
print(math.floor(2.5), gc.isenabled())
import math as m2
print(m2 is math)
attempt("missing", __import__, "no_such_module_here")
try:
    import no_such_module_here
except ImportError:
    print("ImportError for a missing module")
try:
    from math import no_such_name
except ImportError:
    print("ImportError for a missing name")

class mod:
    value = 41


sys.modules["injected"] = mod
import injected
print(injected.value + 1, injected is mod)
from injected import value
print(value)
del sys.modules["injected"]
attempt("after removal", __import__, "injected")

try:
    from . import anything
except ImportError:
    print("relative import at top level refused")

# Names stored on builtins are seen everywhere; a replaced __import__ gets
# every import statement.
import builtins
builtins.shared_name = 5
print(shared_name, eval("shared_name + 1", {}))
del builtins.shared_name
attempt("deleted builtin", eval, "shared_name")
seen = []
original_import = builtins.__import__


def spy(name, globals=None, locals=None, fromlist=None, level=0):
    seen.append((name, fromlist, level))
    return original_import(name, globals, locals, fromlist, level)


builtins.__import__ = spy
import math
from math import floor
builtins.__import__ = original_import
import gc
print(seen)
