# Deeply nested data: every path that recurses over it in C either finishes
# or raises RuntimeError (RecursionError is one; deep source may also be a
# SyntaxError or MemoryError), and the interpreter is usable afterwards.  The depths are far beyond what the board's stack holds.
DEPTH = 3000


def nested(wrap, leaf):
    x = leaf
    for _ in range(DEPTH):
        x = wrap(x)
    return x


def frozensets():
    return nested(lambda x: frozenset([x]), frozenset())


cases = [
    ("hash of tuples", lambda: hash(nested(lambda x: (x,), ()))),
    ("frozenset of frozensets", frozensets),
    ("set of frozensets", lambda: {nested(lambda x: frozenset([x, 1]), 0)}),
    ("dict ==", lambda: nested(lambda x: {1: x}, 0) == nested(lambda x: {1: x}, 0)),
    ("list ==", lambda: nested(lambda x: [x], 0) == nested(lambda x: [x], 0)),
    ("mixed !=", lambda: nested(lambda x: [{1: (x,)}], 0) != nested(lambda x: [{1: (x,)}], 0)),
    ("tuple <", lambda: nested(lambda x: (x,), 1) < nested(lambda x: (x,), 2)),
    ("in list", lambda: nested(lambda x: [x], 0) in [nested(lambda x: [x], 0)]),
    ("dict key", lambda: {nested(lambda x: (x,), 0): 1}[nested(lambda x: (x,), 0)]),
    ("list.index", lambda: [nested(lambda x: [x], 0)].index(nested(lambda x: [x], 0))),
    ("sorted", lambda: sorted([nested(lambda x: [x], 2), nested(lambda x: [x], 1)])),
    ("repr of lists", lambda: repr(nested(lambda x: [x], 0))),
    ("str of dicts", lambda: str(nested(lambda x: {1: x}, 0))),
    ("repr of an exception", lambda: repr(nested(lambda x: ValueError(x), 0))),
    ("%r", lambda: "%r" % (nested(lambda x: (x,), 0),)),
    ("format", lambda: "{}".format(nested(lambda x: [x], 0))),
    ("iterators", lambda: list(nested(lambda x: map(abs, x), [1]))),
    ("compile brackets", lambda: exec("x = " + "[" * DEPTH + "]" * DEPTH)),
    ("compile ifs", lambda: exec("".join(" " * i + "if 1:\n" for i in range(DEPTH)) + " " * DEPTH + "pass\n")),
]
for name, case in cases:
    try:
        case()
    except (RuntimeError, MemoryError, SyntaxError):
        pass
    print(name, "survived")

# Still usable: the same paths on shallow data.
print(hash(((1,),)) == hash(((1,),)), {1: {2: 3}} == {1: {2: 3}}, [[1]] < [[2]])
print(frozenset([frozenset([1])]), repr([[1], (2,)]))
