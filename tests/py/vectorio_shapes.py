# Vector shapes from Python: constructors and their checks, the shared
# members, the pixel rules seen through contains(), and membership in groups.
import displayio
import vectorio


def report(fn):
    try:
        print(fn())
    except Exception as e:
        print(type(e).__name__, e)


def inside(shape, x1, y1, x2, y2):
    return [(x, y) for y in range(y1, y2) for x in range(x1, x2) if shape.contains(x, y)]


palette = displayio.Palette(3)
plus = vectorio.Circle(pixel_shader=palette, radius=1, x=5, y=5)
print(inside(plus, 2, 2, 9, 9))
disc = vectorio.Circle(pixel_shader=palette, radius=2)
print(len(inside(disc, -4, -4, 5, 5)), disc.radius, disc.color_index)
disc.radius = -3
print(disc.radius, len(inside(disc, -5, -5, 6, 6)))
rect = vectorio.Rectangle(pixel_shader=displayio.ColorConverter(), width=3, height=2, x=5, y=7, color_index=2)
print(inside(rect, 0, 0, 12, 12), rect.width, rect.height, rect.color_index)
rect.width = -4
print(rect.width, rect.contains(8, 7))
tri = vectorio.Polygon(pixel_shader=palette, points=[(0, 0), (10, 0), (0, 10)], color_index=1)
print(tri.points, tri.contains(0, 0), tri.contains(9, 0), tri.contains(10, 0), tri.contains(5, 5), tri.contains(4, 5))
# Self-intersecting: the centre of a pentagram winds twice, still inside.
star = vectorio.Polygon(pixel_shader=palette, points=[(10, 0), (16, 19), (0, 7), (20, 7), (4, 19)])
print(star.contains(10, 10), star.contains(0, 0))
tri.points = [(0, 0), (4, 0), (4, 4), (0, 4)]
print(len(inside(tri, -2, -2, 8, 8)))

print(plus.x, plus.y, plus.location, plus.hidden, plus.pixel_shader is palette)
plus.location = (1, 2)
plus.x = -3
plus.hidden = True
print(plus.location, plus.hidden, plus.contains(-3, 2))

for make in (
    lambda: vectorio.Circle(palette, radius=1),
    lambda: vectorio.Circle(pixel_shader=palette, radius=0),
    lambda: vectorio.Circle(pixel_shader=palette),
    lambda: vectorio.Circle(pixel_shader=3, radius=1),
    lambda: vectorio.Rectangle(pixel_shader=palette, width=0, height=1),
    lambda: vectorio.Rectangle(pixel_shader=palette, width=1, height=1, x=32768),
    lambda: vectorio.Polygon(pixel_shader=palette, points=((0, 0), (1, 0), (0, 1))),
    lambda: vectorio.Polygon(pixel_shader=palette, points=[(0, 0), (1, 0)]),
    lambda: vectorio.Polygon(pixel_shader=palette, points=[(0, 0), (1, 0), [0, 1]]),
    lambda: vectorio.Polygon(pixel_shader=palette, points=[(0, 0), (1, 0), (0, 1, 2)]),
    lambda: vectorio.Polygon(pixel_shader=palette, points=[(0, 0), (1, 0), (0, -40000)]),
    lambda: vectorio.Polygon(pixel_shader=palette, points=[(0, 0), (1, 0), (0, 1.5)]),
):
    report(make)
for name, value in (("location", (1, 2, 3)), ("location", [1, 2]), ("x", 40000), ("pixel_shader", None),
                    ("color_index", -1), ("points", [(0, 0)])):
    target = tri if name == "points" else rect
    report(lambda: setattr(target, name, value))
print(tri.points)

group = displayio.Group(scale=2)
group.append(rect)
group.append(tri)
group.insert(0, disc)
print(len(group), group.index(tri))
report(lambda: group.append(rect))
report(lambda: displayio.Group().append(tri))
group.remove(rect)
other = displayio.Group()
other.append(rect)
print(len(group), len(other), group.pop() is tri)
report(lambda: group.append(object()))
