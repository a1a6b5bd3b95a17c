# Method calls through inheritance: the method is defined in the root class
# and called on an instance DEPTH levels below it in classes made by type(),
# so every call walks the bases; prints a checksum so both interpreters do
# the same work.  (method_calls.py compares depth 1 with depth 5.)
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

print(run(cls(), 7000000))
