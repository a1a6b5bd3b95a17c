# Building short strings and calling string methods on them.
def main():
    total = 0
    for rnd in range(2000):
        parts = []
        for i in range(1000):
            s = 'item' + str(i)
            parts.append(s.upper())
        text = ','.join(parts)
        total += len(text.split(',')) + text.count('ITEM1')
        total += len(text.replace('ITEM', 'x'))
    print(total)

main()
