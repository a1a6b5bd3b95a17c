# str and bytes at the Python level: methods, slicing, formatting with %,
# str.format and f-strings, and the refusals by class.
s = "Hello, Wörld"
a = "Hello, World"
print(a.upper(), a.lower(), len(s), s[7:], s[2:9], s[-3:])
print(s.find("l"), s.rfind("l"), s.index("W"), s.count("l"), s.startswith("He"), s.endswith("ld"), "ö" in s)
print(s.split(", "), "a,b,,c".split(","), "  x  y ".split(), "a b c".split(None, 1), "k=v=w".rsplit("=", 1))
print("-".join(["a", "b", "c"]), " pad ".strip(), "xxhixx".strip("x"), "  l".lstrip(), "r  ".rstrip())
print("abc".replace("b", "BB"), "aaaa".replace("a", "b", 2), repr("x".center(7)))
print("abc".isalpha(), "123".isdigit(), " ".isspace(), "Ab".isupper(), "ab".islower())
print("%d|%5d|%-5d|%05d|%x|%X|%o|%s|%r|%%" % (42, 42, 42, 42, 255, 255, 8, "s", "r"))
print("%.2f|%8.3f|%e|%g|%c|%c" % (3.14159, 2.5, 12345.678, 0.0001, 65, "z"))
print("{} {} {}".format(1, "two", [3]), "{1}{0}".format("a", "b"), "{x}-{y}".format(x=1, y=2))
print("{:>6}|{:<6}|{:^6}|{:*^7}|{:+d}|{:,}|{:08.3f}|{:x}|{:#o}".format("r", "l", "c", "m", 5, 1234567, 3.14159, 255, 8))
n, w = 7, "w"
print(f"{n} {n*2} {w!r} {n:03d} {'nested'} {n:>{4}}")
b = b"bytes\x00\xff"
print(b, len(b), b[0], b[-1], b[1:3], b.hex() if hasattr(b, "hex") else "", b"ab" + b"cd", b"x" * 3)
print(b"a,b".split(b","), b"abc".find(b"c"), b"  x ".strip(), bytes(3), bytes([65, 66]), "é".encode(), b"\xc3\xa9".decode())
print(str(5), str(b"x"), str([1]), repr("q\n"), repr("é"))
for expr in ("'a' + 1", "'a' * 'b'", "'abc'.index('z')", "b'a' + 'b'", "'%d' % 'x'", "'{'.format(1)", "int('x')", "'a'[5]"):
    try:
        eval(expr)
        print(expr, "accepted")
    except Exception as e:
        print(expr, type(e).__name__)
print(int("42"), int("-0x1f", 16), int("0b101", 0), int("  7 "), float("1.5"), int(3.9), int(-3.9))
print("a" < "b", "ab" < "a", "abc" == "abc", b"a" < b"b", ord(min("hello")), max("hello"))
