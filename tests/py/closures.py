# Closures, cells shared between scopes, nonlocal and global.
def counter():
    n = 0
    def inc(by=1):
        nonlocal n
        n += by
        return n
    return inc

c1 = counter()
c2 = counter()
print(c1(), c1(), c1(5), c2())

def adders():
    return [lambda x, i=i: x + i for i in range(3)]
print([f(10) for f in adders()])

def late_binding():
    fs = []
    for i in range(3):
        fs.append(lambda: i)
    return [f() for f in fs]
print(late_binding())

def param_cell(a):
    def get():
        return a
    a += 1
    return get
print(param_cell(1)())

def three_levels():
    x = "outer"
    def mid():
        def inner():
            return x
        return inner
    return mid()()
print(three_levels())

G = 1
def set_global():
    global G
    G = 2
set_global()
print(G)

def comprehension_scopes():
    k = 3
    return [k * i for i in range(4)], {i: k for i in range(2)}[1], [[i * j for j in range(3)] for i in range(2)]
print(comprehension_scopes())

def unbound_cell():
    def f():
        return v
    try:
        f()
    except NameError:
        print("NameError in closure")
    v = 1
    return f()
print(unbound_cell())
