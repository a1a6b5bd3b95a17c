# Values that look like names are only values: hex, bin, oct and chr results
# of any length and number, and getattr/hasattr/delattr and keyword names
# made at run time, never fill the interned-string pools (a long loop of
# them would exhaust the heap for good) and a very long name gets the
# lookup's own answer.
print(len(hex(2 ** 1200)), len(bin(2 ** 300)), len(oct(2 ** 900)), hex(-2 ** 1000)[:8])
total = 0
for i in range(60000):
    total += len(hex(i * 7919)) + len(bin(i)) + len(oct(i)) + len(chr(0x100 + i % 0x10000))
print(total)
print(chr(65), chr(0x20ac), ord(chr(0x1f600)), "abc"[1], [c for c in "h\u00e9\u20ac"], "x\u00e9y"[1:2])

class Plain:
    pass
p = Plain()
p.present = 1
long_name = "n" * 300
print(getattr(p, long_name, "default"), hasattr(p, long_name), hasattr(p, "present"), getattr(p, "present"))
for label, fn in (("getattr", getattr), ("delattr", delattr)):
    try:
        fn(p, long_name)
    except AttributeError:
        print(label, "AttributeError")
misses = 0
for i in range(60000):
    name = "made_up_%d" % i
    if not hasattr(p, name) and getattr(p, name, None) is None:
        misses += 1
print(misses)
setattr(p, "made_at_run_time", 5)
print(getattr(p, "made_" + "at_run_time"), hasattr(p, "made_at_" + "run_time"))

class Dynamic:
    def __getattr__(self, name):
        if name.startswith("dyn"):
            return name.upper()
        raise AttributeError(name)
d = Dynamic()
print(getattr(d, "dyn_" + "%d" % 12345), hasattr(d, "other_%d" % 5), getattr(d, "zz%d" % 7, "fallback"))
made = type("Made", (), {"attr_" + str(99): 42})
print(getattr(made, "attr_99"), getattr(made(), "attr_" + "99"))

def kw(**k):
    return sorted(k.items())
def fixed(a=1):
    return a
print(kw(**{"key_%d" % 3: 1}), kw(**{long_name: 2}) == [(long_name, 2)])
for call in [lambda: fixed(**{"nope_%d" % 1: 1}), lambda: fixed(**{long_name: 1}), lambda: print(**{"bad_%d" % 2: 1})]:
    try:
        call()
    except TypeError:
        print("TypeError")
count = 0
for i in range(30000):
    count += len(kw(**{"k%d" % i: i}))
print(count)
