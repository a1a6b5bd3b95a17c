# String building and methods: concatenation, join, formatting, slicing,
# split, replace, find, case changes and strip; prints checksums.
def main():
    total = 0
    for r in range(300):
        parts = []
        for i in range(1000):
            parts.append("item%d" % i)
        line = ",".join(parts)
        total += len(line)
        fields = line.split(",")
        total += len(fields)
        s = ""
        for f in fields[:300]:
            s += f[:3]
        total += len(s)
        total += line.count("item1") + line.find("item999") + len(line.replace("item", "it"))
        up = line.upper()
        total += up.startswith("ITEM") + line.endswith("999")
    for i in range(300000):
        t = "  Value: {} / {:>6}  ".format(i, i * 3).strip()
        total += len(t) + t.lower().index("/")
        u = f"{i:05d}-{t[:5]}"
        total += len(u) + (u[2] == "0")
    print(total)


main()
