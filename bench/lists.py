# Lists: comprehensions with and without conditions, nested comprehension,
# sorting of ints and strings, sorted() with a key and reverse, slicing and
# reversal; prints checksums.
def main():
    total = 0
    for r in range(750):
        squares = [i * i for i in range(2000)]
        odd = [x for x in squares if x & 1]
        pairs = [(i, j) for i in range(30) for j in range(i)]
        total += len(odd) + len(pairs) + squares[-1] + odd[7]
        data = [(i * 7919 + r) % 10007 for i in range(2000)]
        data.sort()
        total += data[0] + data[1000] + data[-1]
        words = ["w%d" % ((i * 31) % 997) for i in range(1000)]
        words.sort()
        total += len(words[0]) + len(words[-1])
        by_len = sorted(words, key=len, reverse=True)
        total += len(by_len[0])
        rev = data[::-1]
        total += rev[0] + sum(data[100:200])
    print(total)


main()
