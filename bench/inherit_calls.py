# Method calls through inheritance: the method is defined in the root class
# and called on an instance DEPTH levels below it, so every call walks the
# bases.  The runner times DEPTH = 1 and DEPTH = 5 (a copy with the line
# below changed); prints a checksum so both interpreters do the same work.
DEPTH = 5

class Root:
    def m(self, x):
        return x + 1

cls = Root
for level in range(DEPTH):
    cls = type("L%d" % level, (cls,), {})

def run(obj, n):
    acc = 0
    for i in range(n):
        acc = obj.m(acc)
    return acc

print(run(cls(), 300000))
