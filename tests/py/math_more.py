# The math additions: exact integer functions on ints of any size, and the
# float helpers (results kept to values that print alike in single precision).
import math
print(math.inf, -math.inf, math.nan, math.isnan(math.nan), math.isinf(math.inf))
print(math.tau == 2 * math.pi)
print(math.gcd(), math.gcd(12, 18), math.gcd(-12, 18, 8), math.gcd(0, 0), math.gcd(2**70, 6**30))
print(math.lcm(), math.lcm(4, 6), math.lcm(-4, 6, 10), math.lcm(0, 5), math.lcm(2**40, 3))
print([math.factorial(n) for n in (0, 1, 5, 20)], math.factorial(30), math.factorial(True))
print(math.isqrt(0), math.isqrt(15), math.isqrt(16), math.isqrt(10**30), math.isqrt(2**64 - 1))
print(math.comb(5, 2), math.comb(5, 0), math.comb(3, 5), math.comb(60, 30), math.comb(10, 10))
print(math.perm(5), math.perm(5, 2), math.perm(3, 5), math.perm(20, 20), math.perm(5, None))
print(math.prod([]), math.prod([1, 2, 3, 4]), math.prod(range(1, 25)), math.prod([2, 0.5]), math.prod([3], start=2))
print(math.prod(["ab"], start=3), math.prod([[1]] * 0, start="z"))
print(math.isclose(1.0, 1.0), math.isclose(1.0, 1.5), math.isclose(1.0, 1.1, rel_tol=0.2), math.isclose(0.0, 0.001, abs_tol=0.01))
print(math.isclose(math.inf, math.inf), math.isclose(math.inf, 1e38), math.isclose(math.nan, math.nan))
print(math.log2(8), math.log2(1024), math.log10(1000), math.log10(1))
print(math.hypot(), math.hypot(3, 4), math.hypot(-3), math.hypot(1, 2, 2), math.hypot(math.inf, math.nan), math.hypot(1e30, 1e30) > 1e30)
print(math.dist((0, 0), (3, 4)), math.dist([1, 1, 1], [2, 3, 3]), math.dist(range(3), (0, 1, 2)))
print(math.fsum([]), math.fsum([0.5, 0.25, 0.125]), math.fsum([1, 2, 3]), math.fsum([1e20, 1, -1e20]), math.fsum(x / 4 for x in range(9)))
print(math.fsum([math.inf, 1]), math.isnan(math.fsum([math.nan, 1])))
for f, a in [(math.gcd, (1.5,)), (math.lcm, ("4",)), (math.factorial, (-1,)), (math.factorial, (2.0,)),
             (math.isqrt, (-1,)), (math.isqrt, (1.0,)), (math.comb, (-1, 2)), (math.comb, (5, -1)),
             (math.perm, (-2, 1)), (math.perm, (3, -1)), (math.log2, (0,)), (math.log10, (-1,)),
             (math.isclose, (1, 2)), (math.dist, ((1, 2), (1,))), (math.fsum, ([math.inf, -math.inf],)),
             (math.comb, (5.0, 2))]:
    try:
        print(f(*a))
    except Exception as e:
        print(type(e).__name__, e)
