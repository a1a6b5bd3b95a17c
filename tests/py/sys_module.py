# The sys module: what a program may change (path) and what it may not.
import sys

print(type(sys.path).__name__, type(sys.argv).__name__, type(sys.modules).__name__)
print(sys.byteorder, sys.version_info[0], sys.version_info[:2] >= (3, 4), type(sys.version).__name__)
print(sys.maxsize >= 2**31 - 1, type(sys.implementation.name).__name__)
print(sys.implementation.version[0] >= 0, sys.stdout is sys.stdout, sys.stdin is not sys.stdout)

saved = sys.path
sys.path = ["/x"]
print(sys.path)
sys.path.append("/y")
print(sys.path)
sys.path = saved
print(sys.path is saved)

try:
    sys.nothing_here
except AttributeError:
    print("missing attribute raises AttributeError")

for code in ((), (0,), (3,), ("text",)):
    try:
        sys.exit(*code)
    except SystemExit as e:
        print("exit", code, e.args)
try:
    sys.exit(1, 2)
except TypeError:
    print("exit takes one argument")
import builtins
builtins.extra_name = 42
print(extra_name)
del builtins.extra_name
try:
    extra_name
except NameError:
    print("deleted from builtins")
print(builtins.len is len, builtins.__name__)
