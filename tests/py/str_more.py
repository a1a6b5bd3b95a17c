# str and bytes methods beyond the core set: padding with a fill, zfill,
# case changes, class tests, prefixes and suffixes, tabs.
words = ["", "a", "ab", "hello world", "-42", "+7", "x1y2", "ALL CAPS", "mIxEd cAsE", "it's 3rd"]
for w in words:
    print(repr(w.ljust(6)), repr(w.rjust(6, "*")), repr(w.center(7, "-")), repr(w.center(6, ".")))
    print(repr(w.zfill(5)), repr(w.title()), repr(w.capitalize()), repr(w.swapcase()), repr(w.casefold()))
    print(w.istitle(), w.isalnum(), w.isascii(), w.isdecimal(), w.isnumeric(), w.isidentifier())
print(repr("é".ljust(3, "é")), repr("ab".center(5, "€")), repr("x".rjust(-3, "y")), repr("€".zfill(3)))
for w in ["Hello World", "Hello world", "HELLO", "Hello1World", "H", "h", "1", "_id", "2x", "a b", "a_1"]:
    print(w, w.istitle(), w.isidentifier(), w.isalnum())
s = "prefix-body-suffix"
print(s.removeprefix("prefix-"), s.removeprefix("nope"), s.removesuffix("-suffix"), s.removesuffix(""), s.removeprefix(s))
print(repr("a\tbc\td\n\tx\r\ty".expandtabs()), repr("a\tb".expandtabs(3)), repr("a\tb".expandtabs(0)),
      repr("a\tb".expandtabs(tabsize=-1)), repr("é\tx".expandtabs(4)))
b = b"ab"
print(b.ljust(5), b.rjust(5, b"0"), b.center(6, b"_"), b"-3".zfill(4), b"hi there".title(), b"hI".swapcase(),
      b"abc".capitalize(), b"ab1".isalnum(), b"Ab".istitle(), b"ab".isascii(), b"xyz".removeprefix(b"x"),
      b"xyz".removesuffix(b"yz"), b"a\tb".expandtabs(4))
ba = bytearray(b"ab")
print(ba.ljust(4, b"."), ba.zfill(1), ba.removeprefix(b"zz") is ba, ba.title())
for bad in [lambda: "ab".ljust(5, "xy"), lambda: "ab".ljust(5, ""), lambda: "ab".center(5, 1),
            lambda: b"ab".rjust(5, b"xy"), lambda: b"ab".rjust(5, "x"), lambda: "ab".removeprefix(b"a"),
            lambda: b"ab".removesuffix("b"), lambda: "ab".zfill("3"), lambda: "ab".expandtabs("3")]:
    try:
        print(repr(bad()))
    except TypeError as e:
        print("TypeError", "fill" in str(e) or "length 1" in str(e))
for big in [lambda: "x".ljust(2**62), lambda: "x".zfill(2**40), lambda: b"x".center(2**45, b"y")]:
    try:
        big()
    except (MemoryError, OverflowError) as e:
        print("refused", type(e).__name__ in ("MemoryError", "OverflowError"))
