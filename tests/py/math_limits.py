# math's integer functions against the heap: a result that could never fit
# is refused at once with MemoryError instead of computed for minutes.
import math

for name, f, a in [("factorial", math.factorial, (10**6,)), ("comb", math.comb, (10**7, 5 * 10**6)),
                   ("perm", math.perm, (10**7, 10**6))]:
    try:
        f(*a)
    except MemoryError:
        print(name, "MemoryError")
try:
    math.factorial(10**20)
except OverflowError:
    print("factorial OverflowError")
try:
    math.comb(2**40, 3)
except OverflowError:
    print("comb OverflowError")
print(len(str(math.factorial(1000))), math.comb(1000, 3))
