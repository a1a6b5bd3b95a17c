# Big-integer arithmetic: products, floor division and radix conversion of
# numbers with thousands of digits (below CPython's 4300-digit str limit);
# prints digit counts and checksums.
a = 2 ** 14000
b = 3 ** 3000
print(len(str(a)), len(str(a // b)), (a // b) % 1000003)
f = 1
for i in range(1, 1200):
    f *= i
print(len(str(f)), f % 1000003)
x = 7
for i in range(300):
    x = (x * x + 12345) % (2 ** 521 - 1)
print(x % 1000003)
