def counter(start):
    n = start
    def step(by=1):
        nonlocal n
        n += by
        return n
    return step

class Base:
    def hello(self, who, *rest, sep=' ', **kw):
        return super().hello(who) + __class__.__name__

total = 0
def add(x):
    global total
    total += x
