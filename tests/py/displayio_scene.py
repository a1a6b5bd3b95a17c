# Groups and tile grids from Python: membership rules, indexing, sizes,
# properties and the errors of bad layers, tiles and sizes.
import displayio


def report(fn):
    try:
        print(fn())
    except Exception as e:
        print(type(e).__name__, e)


def store(obj, index, value):
    obj[index] = value


bitmap = displayio.Bitmap(8, 6, 300)
palette = displayio.Palette(2)
grid = displayio.TileGrid(bitmap, pixel_shader=palette, width=3, height=2, tile_width=4, tile_height=3, x=5)
print(grid.width, grid.height, grid.tile_width, grid.tile_height, grid.x, grid.y, grid[0], grid[5], grid[2, 1])
grid[1, 1] = 3
print(grid[4], grid.flip_x, grid.transpose_xy, grid.hidden, grid.contains((5, 0, 0)), grid.contains((17, 0, 0)))
for index in (6, -1, (3, 0), (0, 2)):
    report(lambda: grid[index])
report(lambda: store(grid, 0, 4))
report(lambda: grid[0:1])
big = displayio.Bitmap(300, 1, 2)
many = displayio.TileGrid(big, pixel_shader=palette, width=2, height=2, tile_width=1)
many[3] = 299
print(many[3], many[0])
report(lambda: store(many, 0, 300))

report(lambda: displayio.TileGrid(bitmap, pixel_shader=palette, tile_width=3))
report(lambda: displayio.TileGrid(bitmap, pixel_shader=palette, tile_height=4))
report(lambda: displayio.TileGrid(palette, pixel_shader=palette))
report(lambda: displayio.TileGrid(bitmap, pixel_shader=bitmap))
report(lambda: displayio.TileGrid(displayio.Bitmap(0, 0, 2), pixel_shader=palette))
report(lambda: displayio.TileGrid(bitmap, pixel_shader=palette, width=40000))
report(lambda: setattr(grid, "bitmap", displayio.Bitmap(4, 4, 2)))
grid.pixel_shader = displayio.ColorConverter()
print(type(grid.pixel_shader).__name__, grid.bitmap is bitmap)

g = displayio.Group(scale=2, x=-3, y=4)
print(len(g), bool(g), g.scale, g.x, g.y, g.hidden)
g.append(grid)
inner = displayio.Group()
g.insert(0, inner)
print(len(g), bool(g), g.index(grid), g[0] is inner, g[-1] is grid)
report(lambda: g.append(grid))
other = displayio.Group()
report(lambda: other.append(grid))
report(lambda: inner.append(g))
report(lambda: g.append(g))
report(lambda: g.append(5))
report(lambda: g.index(other))
report(lambda: g[0:1])
print(g.pop() is grid, len(g))
other.append(grid)
g.remove(inner)
print(len(g))
report(lambda: g.pop())
for scale in (0, 32768):
    report(lambda: displayio.Group(scale=scale))
    report(lambda: setattr(g, "scale", scale))
g.scale = 32767
g.append(inner)
inner.scale = 300
inner.append(displayio.TileGrid(bitmap, pixel_shader=palette))
print(g.scale, inner.scale)
report(lambda: g.insert(5, displayio.Group()))
g.insert(1, displayio.Group())
g.insert(-2, displayio.Group())
print(len(g), g[1] is inner)
store(g, 0, other)
print(g[0] is other)
del g[0]
print(len(g))
g.sort(key=lambda layer: 0)


class Layer(displayio.Group):
    pass


sub = Layer(x=7)
g.append(sub)
print(sub.x, g.index(sub))

deep = displayio.Group()
top = deep
try:
    for _ in range(10000):
        child = displayio.Group()
        top.append(child)
        top = child
    print("no limit")
except RuntimeError as e:
    print("RuntimeError", e)
