# Dictionaries with string and int keys: building, lookups that hit and
# that miss, `in` tests, updates, deletions and iteration; prints checksums.
def main():
    names = ["key%d" % i for i in range(1000)]
    absent = ["nokey%d" % i for i in range(1000)]
    d = {}
    for i, k in enumerate(names):
        d[k] = i
    total = 0
    for _ in range(1000):
        for k in names:
            total += d[k]
        for k in absent:
            if k in d:
                total += 1
            total += d.get(k, 2)
    ints = {}
    for i in range(2000):
        ints[i * 7] = i
    for _ in range(1000):
        for i in range(2000):
            total += ints.get(i, -1)
            if i * 7 in ints:
                total += 1
    counts = {}
    for i in range(1000000):
        w = names[i % 300]
        counts[w] = counts.get(w, 0) + 1
    for k in list(counts):
        if counts[k] & 1:
            del counts[k]
    for k, v in counts.items():
        total += v + len(k)
    print(total, len(d), len(ints), len(counts))


main()
