# sys.version_info loads its fields by name and stays a tuple.
import sys
v = sys.version_info
print(v.major == v[0], v.minor == v[1], v.micro == v[2], (v.major, v.minor, v.micro) == tuple(v[:3]))
print(v.releaselevel in ("alpha", "beta", "candidate", "final"), type(v.serial).__name__, type(v.major).__name__)
print(v >= (3, 4), v < (4,), isinstance(v, tuple), v.count(v.major) >= 1, v.index(v.major))
major, minor = v[:2]
print(major == v.major, "%d.%d" % v[:2] == "%d.%d" % (v.major, v.minor))
for action in [lambda: setattr(v, "major", 9), lambda: v.nope]:
    try:
        action()
    except AttributeError:
        print("AttributeError")
