# Raise and catch: a ValueError raised and caught in the same function, one
# raised two calls down, and a try/finally on the way, in a loop; prints a
# checksum so both interpreters can be compared for the same work.
def fail(n):
    raise ValueError(n)

def middle(n):
    try:
        fail(n)
    finally:
        pass

def run(n):
    caught = 0
    for i in range(n):
        try:
            raise KeyError(i)
        except KeyError:
            caught += 1
        try:
            middle(i)
        except ValueError as e:
            caught += e.args[0] & 1
    return caught

print(run(600000))
