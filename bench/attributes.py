# Attribute access through inheritance: instances made through a chain of
# __init__ calls with super(), instance attributes read and written, class
# attributes and methods found in base classes, a property; prints a
# checksum.
class Shape:
    sides = 0
    unit = 1

    def __init__(self, name):
        self.name = name
        self.moves = 0

    def area(self):
        return 0

    def move(self, dx):
        self.moves += dx


class Rect(Shape):
    sides = 4

    def __init__(self, w, h):
        super().__init__("rect")
        self.w = w
        self.h = h

    def area(self):
        return self.w * self.h * self.unit


class Square(Rect):
    def __init__(self, s):
        super().__init__(s, s)

    @property
    def side(self):
        return self.w


def main():
    total = 0
    shapes = [Square(i % 7 + 1) for i in range(50)] + [Rect(2, i % 5 + 1) for i in range(50)]
    for _ in range(15000):
        for s in shapes:
            total += s.area() + s.sides
            s.move(1)
    for i in range(200000):
        sq = Square(i & 15)
        total += sq.side + sq.moves + sq.h
    for s in shapes:
        total += s.moves
    print(total)


main()
