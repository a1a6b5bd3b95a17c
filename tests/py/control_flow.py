# Loops, branches and their else clauses; break and continue at every depth.
def classify(n):
    if n < 0:
        return "neg"
    elif n == 0:
        return "zero"
    elif n < 10:
        return "small"
    else:
        return "big"

for n in (-5, 0, 3, 10, 99):
    print(n, classify(n))

i = 0
while i < 10:
    i += 1
    if i % 2:
        continue
    if i > 7:
        break
    print("even", i)
else:
    print("not reached")
print("after while", i)

for i in range(3):
    pass
else:
    print("for else ran", i)

for i in range(5):
    for j in range(5):
        if j > i:
            break
        if (i + j) % 3 == 0:
            continue
        print(i, j, end=" ")
    else:
        print("inner else", i, end=" ")
print()

# while with a complex condition and short-circuit operators
a, b = 0, 10
while a < b and not (a == 4 or b == 4):
    a += 1
    b -= 1
print(a, b, a and b, a or b, 0 and 1, 0 or None)

# nested functions driving loops
def first_square_over(limit):
    k = 0
    while True:
        k += 1
        if k * k > limit:
            return k
print(first_square_over(50), first_square_over(0))

# loops over tuples, lists, strings, ranges with steps
total = 0
for x in [1, 2, 3]:
    for y in (10, 20):
        total += x * y
print(total)
for ch in "abc":
    print(ch, end="")
print()
print(list(range(10, 0, -3)), list(range(0)), list(range(-2, 3)))

# conditional expressions and chained comparisons
for v in (1, 5, 9):
    print("in" if 2 < v < 8 else "out", 1 <= v <= 5, v == 5 != 6)
