# Instances with a few attributes, methods found along an inheritance chain.
class Base:
    def __init__(self, x):
        self.x = x
        self.y = x + 1
        self.z = 0

    def total(self):
        return self.x + self.y + self.z


class Mid(Base):
    def bump(self):
        self.z += 1
        return self.z


class Leaf(Mid):
    pass


def main():
    acc = 0
    for i in range(1800000):
        o = Leaf(i)
        o.bump()
        acc += o.total() + o.z
    print(acc)

main()
