# Dicts keyed by strings built at run time: inserts, hits, misses, deletes.
def main():
    keys = ['key%d' % i for i in range(1000)]
    other = ['miss%d' % i for i in range(1000)]
    total = 0
    for rnd in range(3000):
        d = {}
        for i, k in enumerate(keys):
            d[k] = i
        for k in keys:
            total += d[k]
        for k in other:
            if k in d:
                total += 1
        for k in keys[::3]:
            del d[k]
        total += len(d)
    print(total)

main()
