# The cost of dir(): dir() of a module namespace (a dictionary walk) and
# dir(obj) of a class instance (one attribute probe per interned name).
# Prints the number of names found so both interpreters do the same work.
class Point:
    scale = 2
    def __init__(self):
        self.x = 1
        self.y = 2
    def norm(self):
        return self.x + self.y

def run():
    p = Point()
    found = 0
    for _ in range(20000):
        names = dir(p)
        for want in ("x", "norm", "scale"):
            if want in names:
                found += 1
    for _ in range(2000000):
        if dir():
            found += 1
    return found

print(run())
