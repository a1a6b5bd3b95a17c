# Method calls through the class hierarchy: the method lives in the root
# class, called on instances of a direct subclass (depth 1) and of a class
# five levels down (depth 5), so the depth-first lookup walks the bases.
class Base:
    def m(self, x):
        return x + 1

class D1(Base):
    pass

class L2(D1):
    pass

class L3(L2):
    pass

class L4(L3):
    pass

class D5(L4):
    pass

def run(obj, n):
    acc = 0
    for i in range(n):
        acc = obj.m(acc)
    return acc

print(run(D1(), 3600000))
print(run(D5(), 3600000))
