# The class statement: the body runs with its own locals, the metaclass is
# the first base's type, __class__ cells are filled, and a body that raises
# leaves the enclosing locals as they were.

try:
    class Broken:
        inside = 1
        raise ValueError("body")
except ValueError as e:
    print("caught", e)
after = 2
print("after" in globals(), "inside" in globals(), after)

class Outer:
    before = 1
    try:
        class InnerBad:
            raise ValueError
    except ValueError:
        pass
    after_inner = 2
print(hasattr(Outer, "before"), hasattr(Outer, "after_inner"), "after_inner" in globals())

class A:
    def who(self):
        return "A"
class B(A):
    def who(self):
        return "B<" + super().who()
class C(B):
    def who(self):
        return "C<" + super().who()
print(C().who(), C.__name__, [k.__name__ for k in C.__bases__])

class Counter:
    n = 0
    def __init__(self):
        Counter.n += 1
for _ in range(3):
    Counter()
print(Counter.n)

def make(depth):
    class Local:
        d = depth
    return Local
print(make(4).d, make(5).d, make(4) is make(4))
