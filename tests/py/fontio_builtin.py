# The built-in terminal font from Python: its size, the glyph records it
# hands out, the code points it has none for, and its read-only bitmap.
import fontio
import terminalio

font = terminalio.FONT
print(type(font) is fontio.BuiltinFont, font.get_bounding_box())
print(font.bitmap.width, font.bitmap.height)
glyph = font.get_glyph(65)
print(type(glyph) is fontio.Glyph, isinstance(glyph, tuple), len(glyph))
print(glyph.bitmap is font.bitmap, glyph.tile_index, glyph.width, glyph.height)
print(glyph.dx, glyph.dy, glyph.shift_x, glyph.shift_y, glyph[1:4])
print([font.get_glyph(c).tile_index for c in (32, 48, 126)])
print([font.get_glyph(c) for c in (-1, 0, 31, 127, 160, 0x41F, 0x10FFFF, 1 << 40)])
for bad in ("A", 65.0, None):
    try:
        font.get_glyph(bad)
    except TypeError as e:
        print("TypeError", e)
try:
    font.bitmap[0, 0] = 1
except RuntimeError as e:
    print("RuntimeError", e)
