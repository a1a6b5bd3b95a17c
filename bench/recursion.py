# Recursive calls: a doubly recursive Fibonacci, a recursive walk over a
# nested tuple tree, and mutual recursion with keyword arguments; prints
# checksums so both interpreters can be compared for the same work.
def fib(n):
    if n < 2:
        return n
    return fib(n - 1) + fib(n - 2)


def build(depth):
    if depth == 0:
        return (1,)
    return (depth, build(depth - 1), build(depth - 1))


def walk(node):
    total = node[0]
    for child in node[1:]:
        total += walk(child)
    return total


def is_even(n, *, steps=0):
    return (True, steps) if n == 0 else is_odd(n - 1, steps=steps + 1)


def is_odd(n, *, steps=0):
    return (False, steps) if n == 0 else is_even(n - 1, steps=steps + 1)


def main():
    total = fib(30)
    tree = build(10)
    for _ in range(1200):
        total += walk(tree)
    for i in range(20000):
        even, steps = is_even(i % 20 + 5)
        total += steps + even
    print(total)


main()
