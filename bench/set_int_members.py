# Sets of ints: building, hits and misses, and dicts keyed by ints.
def main():
    s = set(range(0, 6000, 2))
    hits = 0
    for rnd in range(900):
        for i in range(6000):
            if i in s:
                hits += 1
    d = {}
    for i in range(3000):
        d[i * 7] = i
    found = 0
    for rnd in range(450):
        for i in range(0, 21000, 3):
            if i in d:
                found += d[i]
    print(hits, found)

main()
