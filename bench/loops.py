# Loop overhead: while and for loops over ranges, lists and tuples, with
# break and continue, nested; prints a checksum.
n = 0
i = 0
while i < 1200000:
    i += 1
    if i % 3 == 0:
        continue
    n += 1
for j in range(1200000):
    if j & 1:
        n += 1
items = [1, 2, 3, 4, 5, 6, 7, 8, 9, 10]
tup = (1, 2, 3)
for k in range(80000):
    for x in items:
        n += x
    for y in tup:
        if y == 3:
            break
        n -= y
while True:
    n -= 1
    if n < 1000:
        break
print(n)
