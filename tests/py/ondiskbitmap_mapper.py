# OnDiskBitmap headers and errors seen from Python, and TilePaletteMapper
# binding, indexing and mapping rules.  (Pixels of real files are checked
# against Pillow by tests/model/check_bmp_pillow.py.)
import io
import struct

import displayio
import tilepalettemapper


def report(fn):
    try:
        print(fn())
    except Exception as e:
        print(type(e).__name__, e)


def bmp(width, height, bits, colors_used=0, palette=(), header=40, compression=0, pixels=b"", masks=b""):
    if header == 12:
        info = struct.pack("<IHHHH", 12, width, height, 1, bits)
        entries = b"".join(bytes((c & 0xFF, (c >> 8) & 0xFF, c >> 16)) for c in palette)
    else:
        info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, bits, compression, len(pixels), 0, 0, colors_used, 0)
        entries = b"".join(struct.pack("<I", c) for c in palette)
    offset = 14 + len(info) + len(masks) + len(entries)
    return b"BM" + struct.pack("<IHHI", offset + len(pixels), 0, 0, offset) + info + masks + entries + pixels


def show(data):
    odb = displayio.OnDiskBitmap(io.BytesIO(data))
    shader = odb.pixel_shader
    kind = type(shader).__name__
    colors = [hex(shader[i]) for i in range(len(shader))] if kind == "Palette" else []
    return odb.width, odb.height, kind, colors


# 1 bit, colours-used 0: two entries from the file.
print(show(bmp(3, 2, 1, palette=(0x112233, 0xAABBCC), pixels=bytes(8))))
# 4 bits with colours-used 1: black and white.
print(show(bmp(3, 2, 4, colors_used=1, palette=(0x445566,), pixels=bytes(8))))
# colours-used above 2^bits is clamped to 2^bits.
print(show(bmp(1, 1, 1, colors_used=300, palette=(1, 2), pixels=bytes(4))))
# The 12-byte core header: 16-bit size fields, 3-byte palette entries.
print(show(bmp(5, 3, 4, header=12, palette=[0x010203 * i for i in range(16)], pixels=bytes(12))))
# A negative height is a top-down file of that many rows.
print(show(bmp(2, -4, 24, pixels=bytes(32))))
# 16 bits with bit fields that follow a 40-byte header; 32 bits.
print(show(bmp(2, 1, 16, compression=3, masks=struct.pack("<III", 0xF800, 0x07E0, 0x1F), pixels=bytes(4))))
print(show(bmp(2, 1, 32, pixels=bytes(8))))

good = bmp(3, 2, 24, pixels=bytes(24))
for data in (
    b"",
    b"BM" + bytes(10),
    b"XY" + good[2:],
    good[:14] + struct.pack("<I", 64) + good[18:],
    bmp(3, 2, 0, pixels=bytes(24)),
    bmp(3, 2, 3, pixels=bytes(24)),
    bmp(0, 2, 24),
    bmp(3, 0, 24),
    bmp(40000, 1, 24),
    bmp(3, 2, 8, compression=1),
    bmp(3, 2, 4, compression=2),
    bmp(3, 2, 16, compression=3, masks=struct.pack("<III", 0xF00, 0xF0, 0xF)),
    bmp(3, 2, 16, compression=3),
    bmp(3, 2, 8, colors_used=4, palette=(1, 2)),
):
    report(lambda: show(data))
for source in (42, io.StringIO("BM"), "no_such_file.bmp"):
    report(lambda: displayio.OnDiskBitmap(source))
report(lambda: displayio.OnDiskBitmap())
odb = displayio.OnDiskBitmap(io.BytesIO(good))
grid = displayio.TileGrid(odb, pixel_shader=odb.pixel_shader)
print(grid.width, grid.height, grid.tile_width, grid.tile_height)
report(lambda: setattr(odb, "width", 4))

palette = displayio.Palette(4)
mapper = tilepalettemapper.TilePaletteMapper(palette, 4)
print(mapper.width, mapper.height, mapper.tilegrid, mapper.pixel_shader is palette)
report(lambda: mapper[0])
tiles = displayio.TileGrid(displayio.Bitmap(8, 8, 4), pixel_shader=mapper, width=2, height=2, tile_width=4,
                           tile_height=4)
print(mapper.width, mapper.height, mapper.tilegrid is tiles, tiles.pixel_shader is mapper)
print([mapper[i] for i in range(4)])
mapper[1] = [3, 2]
print(mapper[1, 0], mapper[0], mapper[(0, 1)])


def store(index, value):
    mapper[index] = value


for index, value in ((4, [0]), ((2, 0), [0]), (-1, [0]), (0, [0, 1, 2, 3, 0]), (0, [4]), (0, [-1]),
                     (slice(0, 1), [0])):
    report(lambda: store(index, value))
report(lambda: displayio.TileGrid(displayio.Bitmap(4, 4, 4), pixel_shader=mapper))
report(lambda: tilepalettemapper.TilePaletteMapper(displayio.Bitmap(1, 1, 2), 2))
report(lambda: tilepalettemapper.TilePaletteMapper(palette, 0))
converter = tilepalettemapper.TilePaletteMapper(displayio.ColorConverter(), 2)
grid = displayio.TileGrid(displayio.Bitmap(2, 2, 2), pixel_shader=displayio.Palette(2))
grid.pixel_shader = converter
print(converter[0], converter.tilegrid is grid)
converter[0] = [0xFFFFFF, 0x123456]
print(converter[0])


def store_converter(value):
    converter[0] = value


report(lambda: store_converter([0x1000000]))
