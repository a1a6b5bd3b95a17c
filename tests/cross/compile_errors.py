#!/usr/bin/env python3
"""Compile-time errors against CPython's compile(): the exception type only.

Each case is compiled by `ovy-cross --dis` and by CPython's compile() as
file input.  Where both raise, the type must agree (IndentationError counts
as SyntaxError); where both accept, nothing more is checked here.  The
cases where the system differs on purpose are listed with the reason and
checked to differ in exactly that way.

Usage: compile_errors.py OVY_CROSS
"""
import os
import subprocess
import sys
import tempfile

SAME = [
    "def f(a=1, b):\n  pass\n",
    "def f(**k, a):\n  pass\n",
    "def f(*, *a):\n  pass\n",
    "def f(a, a):\n  pass\n",
    "break\n",
    "for x in y:\n  def g():\n    continue\n",
    "return 1\n",
    "class C:\n  return 1\n",
    "yield 1\n",
    "f() = 1\n",
    "(a, b) += 1\n",
    "[x for x in y] = 1\n",
    "a, *b, *c = d\n",
    "del f()\n",
    "del 1\n",
    "nonlocal x\n",
    "def f():\n  nonlocal y\n",
    "def f():\n  x = 1\n  global x\n",
    "def f():\n  x = 1\n  def g():\n    y = 1\n    nonlocal y\n",
    "try:\n  pass\nexcept:\n  pass\nexcept E:\n  pass\n",
    "def f():\n  from m import *\n",
    "f(x=1, y)\n",
    "f(**k, y)\n",
    "f(**k, *a)\n",
    "f(1=2)\n",
    "(n.a := 1)\n",
    "await x\n",
    "async def f():\n  yield from x\n",
    # accepted by both
    "def f(a, b=1, *c, d, e=2, **g):\n  return a\n",
    "def f():\n  x = 1\n  def g():\n    nonlocal x\n    x = 2\n",
    "class C:\n  def m(self):\n    return super().m()\n",
    "for i in range(3):\n  break\nelse:\n  pass\n",
    "x = [y := i for i in z]\n",
    "async def f():\n  async for a in b:\n    pass\n  async with c as d:\n    pass\n",
]

# (source, our exception type or None, CPython's or None, why they differ)
DIFFERENT = [
    ("x = *a, b\n", "SyntaxError", None, "star items only in assignment targets"),
    ("print([*a])\n", "SyntaxError", None, "star items only in assignment targets"),
    ("def f():\n  await x\n", None, "SyntaxError", "await is accepted in any function"),
    ("def f():\n  super().g()\n", "SyntaxError", None, "super() needs the function's first parameter at compile time"),
    ("f(" + ",".join(["1"] * 256) + ")\n", "SyntaxError", None, "a call takes at most 255 positional arguments"),
    ("@orvane.native\ndef f():\n  pass\n", "SyntaxError", None, "orvane decorators are built in"),
]


def ours(tool, src):
    with tempfile.NamedTemporaryFile('w', suffix='.py', delete=False) as f:
        f.write(src)
        path = f.name
    try:
        res = subprocess.run([tool, '--dis', path], capture_output=True, timeout=60)
    finally:
        os.unlink(path)
    if res.returncode == 0:
        return None
    if res.returncode != 1:
        return 'crash %d' % res.returncode
    last = res.stderr.decode(errors='replace').strip().splitlines()[-1]
    return last.split(':')[0]


def cpython(src):
    try:
        compile(src, '<case>', 'exec')
    except IndentationError:
        return 'SyntaxError'
    except Exception as e:
        return type(e).__name__
    return None


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    tool = sys.argv[1]
    bad = 0
    for src in SAME:
        a, b = ours(tool, src), cpython(src)
        if a != b:
            bad += 1
            print('DIFF %r: ours %s, CPython %s' % (src, a, b))
    for src, want_ours, want_cpython, why in DIFFERENT:
        a, b = ours(tool, src), cpython(src)
        if (a, b) != (want_ours, want_cpython):
            bad += 1
            print('DIFF %r (%s): ours %s, CPython %s' % (src[:40], why, a, b))
    print('compile_errors: %d cases, %d deliberate differences, %d failures' % (len(SAME), len(DIFFERENT), bad))
    return 1 if bad else 0


if __name__ == '__main__':
    sys.exit(main())
