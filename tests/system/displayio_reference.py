"""A reference compositor for displayio scenes, in Python with Pillow.

It offers the scene-building part of the displayio interface (Bitmap,
Palette, ColorConverter, Colorspace, TileGrid, Group) so that one scene
program can run both on the board and here, and renders a root group to
the picture a panel shows: every panel pixel takes the front-most opaque
layer's pixel (black where none is), layers are placed by the groups'
positions and integer scales, a TileGrid maps each pixel through its tile
cells (flips apply in the grid's own axes, then transpose_xy exchanges
them), palettes and converters shade with transparency, and the colour
becomes the display's native value (RGB565, or one bit of luma for a
monochrome panel) and then what the panel shows of it (565 channels
widened by bit replication, a lit OLED pixel white).

Invariant: nothing here is taken from the firmware; the rules are the
documented behaviour, worked out per pixel the plain way (no bands, no
dirty areas), so a difference from the board is a fault on one side.
"""
from PIL import Image


class Colorspace:
    RGB888, RGB565, RGB555, RGB565_SWAPPED, RGB555_SWAPPED, BGR565, BGR555, BGR565_SWAPPED, BGR555_SWAPPED, L8 = \
        range(10)


def _widen5(v):
    return (v << 3) | (v >> 2)


def _widen6(v):
    return (v << 2) | (v >> 4)


_UNSWAPPED = {Colorspace.RGB565_SWAPPED: Colorspace.RGB565, Colorspace.RGB555_SWAPPED: Colorspace.RGB555,
              Colorspace.BGR565_SWAPPED: Colorspace.BGR565, Colorspace.BGR555_SWAPPED: Colorspace.BGR555}


def _to_rgb888(space, p):
    """A converter's input value as 24-bit colour."""
    if space in _UNSWAPPED:
        p = (p & ~0xFFFF) | (p & 0xFF) << 8 | (p >> 8) & 0xFF
        space = _UNSWAPPED[space]
    if space == Colorspace.RGB565:
        return (p >> 11 & 0x1F) << 19 | (p >> 5 & 0x3F) << 10 | (p & 0x1F) << 3
    if space == Colorspace.BGR565:
        return (p & 0x1F) << 19 | (p >> 5 & 0x3F) << 10 | (p >> 11 & 0x1F) << 3
    if space == Colorspace.RGB555:
        return _widen5(p >> 10 & 31) << 16 | _widen5(p >> 5 & 31) << 8 | _widen5(p & 31)
    if space == Colorspace.BGR555:
        return _widen5(p & 31) << 16 | _widen5(p >> 5 & 31) << 8 | _widen5(p >> 10 & 31)
    if space == Colorspace.L8:
        return (p & 0xFF) * 0x010101
    return p


class Bitmap:
    def __init__(self, width, height, value_count):
        self.width, self.height = width, height
        bits = 1
        while (value_count - 1) >> bits:
            bits = bits * 2 if bits < 8 else bits + 8
        self.bits_per_value = bits
        self._mask = (1 << bits) - 1
        self._v = [0] * (width * height)

    def _index(self, key):
        if isinstance(key, int):
            return key
        x, y = key
        return y * self.width + x

    def __getitem__(self, key):
        return self._v[self._index(key)]

    def __setitem__(self, key, value):
        self._v[self._index(key)] = value & self._mask

    def fill(self, value):
        self._v = [value & self._mask] * (self.width * self.height)


class Palette:
    def __init__(self, color_count, *, dither=False):
        self._colors = [0] * color_count
        self._transparent = [False] * color_count

    def __len__(self):
        return len(self._colors)

    def __setitem__(self, i, color):
        if isinstance(color, (tuple, list, bytes, bytearray)):
            color = color[0] << 16 | color[1] << 8 | color[2]
        self._colors[i] = color

    def __getitem__(self, i):
        return self._colors[i]

    def make_transparent(self, i):
        self._transparent[i] = True

    def make_opaque(self, i):
        self._transparent[i] = False

    def shade(self, value):
        if value >= len(self._colors) or self._transparent[value]:
            return None
        return self._colors[value]


class ColorConverter:
    def __init__(self, *, input_colorspace=Colorspace.RGB888, dither=False):
        self._space = input_colorspace
        self._transparent = None

    def make_transparent(self, color):
        self._transparent = color

    def make_opaque(self, color):
        self._transparent = None

    def shade(self, value):
        if value == self._transparent:
            return None
        return _to_rgb888(self._space, value)


class TileGrid:
    def __init__(self, bitmap, *, pixel_shader, width=1, height=1, tile_width=0, tile_height=0, default_tile=0,
                 x=0, y=0):
        self.bitmap, self.pixel_shader = bitmap, pixel_shader
        self.width, self.height = width, height
        self.tile_width = tile_width or bitmap.width
        self.tile_height = tile_height or bitmap.height
        self._tiles = [default_tile] * (width * height)
        self.x, self.y = x, y
        self.flip_x = self.flip_y = self.transpose_xy = self.hidden = False

    def __setitem__(self, key, tile):
        if isinstance(key, int):
            key = (key % self.width, key // self.width)
        self._tiles[key[1] * self.width + key[0]] = tile

    def __getitem__(self, key):
        if isinstance(key, int):
            key = (key % self.width, key // self.width)
        return self._tiles[key[1] * self.width + key[0]]

    def _content(self, lx, ly):
        """The colour of grid pixel (lx, ly), before flips: None when transparent."""
        tw, th = self.tile_width, self.tile_height
        tile = self._tiles[(ly // th) * self.width + lx // tw]
        per_row = self.bitmap.width // tw
        bx = (tile % per_row) * tw + lx % tw
        by = (tile // per_row) * th + ly % th
        value = self.bitmap[bx, by] if 0 <= bx < self.bitmap.width and 0 <= by < self.bitmap.height else 0
        if self.pixel_shader is None:
            return _Native(value)  # no shader: the value is the native pixel itself
        return self.pixel_shader.shade(value)


class Group:
    def __init__(self, *, scale=1, x=0, y=0):
        self.scale, self.x, self.y = scale, x, y
        self.hidden = False
        self._members = []

    def append(self, layer):
        self._members.append(layer)

    def insert(self, index, layer):
        self._members.insert(index, layer)

    def __len__(self):
        return len(self._members)

    def __getitem__(self, i):
        return self._members[i]

    def _draw(self, canvas, ox, oy, scale):
        if self.hidden:
            return
        ox, oy, scale = ox + scale * self.x, oy + scale * self.y, scale * self.scale
        for layer in self._members:  # back-most first; later layers paint over
            if isinstance(layer, Group):
                layer._draw(canvas, ox, oy, scale)
            elif not layer.hidden:
                _draw_grid(layer, canvas, ox, oy, scale)


def _draw_grid(grid, canvas, ox, oy, scale):
    pw, ph = grid.width * grid.tile_width, grid.height * grid.tile_height
    bx, by = ox + scale * grid.x, oy + scale * grid.y
    for ly in range(ph):
        for lx in range(pw):
            c = grid._content(pw - 1 - lx if grid.flip_x else lx, ph - 1 - ly if grid.flip_y else ly)
            if c is None:
                continue
            px, py = (ly, lx) if grid.transpose_xy else (lx, ly)
            for sy in range(scale):
                for sx in range(scale):
                    canvas.put(bx + px * scale + sx, by + py * scale + sy, c)


class _Native(int):
    """A native pixel value that no shader converted."""


class _Canvas:
    def __init__(self, width, height):
        self.width, self.height = width, height
        self.pixels = [None] * (width * height)

    def put(self, x, y, colour):
        if 0 <= x < self.width and 0 <= y < self.height:
            self.pixels[y * self.width + x] = colour


def shown_rgb565(colour):
    """What a 16-bit panel shows for a 24-bit colour: RGB565, widened back."""
    if isinstance(colour, _Native):
        v = colour & 0xFFFF
    else:
        v = (colour >> 19 & 31) << 11 | (colour >> 10 & 63) << 5 | (colour >> 3 & 31)
    return _widen5(v >> 11), _widen6(v >> 5 & 63), _widen5(v & 31)


def shown_mono(colour):
    """What a 1-bit OLED shows for a 24-bit colour: lit when the luma's top bit is set."""
    if isinstance(colour, _Native):
        lit = colour & 1
    else:
        r, g, b = colour >> 16 & 0xFF, colour >> 8 & 0xFF, colour & 0xFF
        lit = ((r * 19 + g * 182 + b * 54) // 255) >> 7 & 1
    return (255, 255, 255) if lit else (0, 0, 0)


def render(root, width, height, shown=shown_rgb565, rotation=0):
    """The panel's picture of root on a display of width x height (as the
    program sees it, after rotation)."""
    canvas = _Canvas(width, height)
    if root is not None:
        root._draw(canvas, 0, 0, 1)
    img = Image.new('RGB', (width, height))
    img.putdata([(0, 0, 0) if c is None else shown(c) for c in canvas.pixels])
    # The panel is the program's picture turned back by the rotation.
    turn = {0: None, 90: Image.Transpose.ROTATE_270, 180: Image.Transpose.ROTATE_180, 270: Image.Transpose.ROTATE_90}
    return img if turn[rotation % 360] is None else img.transpose(turn[rotation % 360])


class Module:
    """Stands in for the displayio module when a scene program runs here."""
    Bitmap, Palette, ColorConverter, Colorspace, TileGrid, Group = (Bitmap, Palette, ColorConverter, Colorspace,
                                                                     TileGrid, Group)
