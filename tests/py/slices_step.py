# Slices with any step: reading str, bytes, tuple, bytearray and array;
# stores and deletions on list, bytearray and array.
import array
s = "hello, world"
u = "héllo wörld €"
for step in (1, 2, 3, -1, -2, -5, 7, 100, -100):
    print(step, repr(s[::step]), repr(u[::step]), repr(s[1:9:step]), repr(u[-2:2:step]), repr(u[10:1:step]))
print(repr(s[::-1]), repr(u[::-1]), repr(""[::-1]), repr("a"[::-3]), repr(s[100:0:-2]), repr(u[::2**40]))
b = b"abcdefgh"
t = (1, 2, 3, 4, 5, 6, 7)
ba = bytearray(b"0123456789")
a = array.array("h", [10, 20, 30, 40, 50, 60])
for sl in (slice(None, None, 2), slice(None, None, -1), slice(1, None, 3), slice(-1, 0, -2), slice(5, 1, 2)):
    print(sl, b[sl], t[sl], ba[sl], a[sl])
l = list(range(10))
l[::2] = "abcde"
print(l)
l[1::3] = (7, 8, 9)
print(l)
l[::-4] = [None] * 3
print(l)
del l[::3]
print(l)
del l[::-2]
print(l)
l2 = [1, 2, 3, 4]
l2[::-1] = l2
print(l2)
gen_list = [0, 0, 0, 0, 0, 0]
gen_list[::2] = (x * x for x in range(1, 4))
print(gen_list)
ba[::2] = b"abcde"
print(ba)
ba[::-3] = bytearray(b"XYZW")
print(ba)
del ba[1:3]
print(ba)
del ba[::2]
print(ba)
a[1::2] = array.array("h", [1, 2, 3])
print(a)
del a[::-2]
print(a)
del a[0:1]
print(a)
def store_list():
    l[::2] = [1]
def store_bytes():
    ba[::2] = b"x"
def store_array():
    a[::2] = array.array("h", [1, 2, 3, 4, 5])
for bad in [store_list, store_bytes, store_array, lambda: s[::0], lambda: l[::0]]:
    try:
        bad()
    except ValueError as e:
        print("ValueError", "extended slice" in str(e) or "zero" in str(e))
print(s[2**40:], s[:2**40], s[-2**40::], s[::-2**40], t[2**70:-2**70:-1], s[5:2**64:2**63])
