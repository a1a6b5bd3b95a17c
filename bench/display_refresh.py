# Bus display refresh from Python on a 320x240 16-bit panel over FourWire:
#   full      the whole panel redrawn N times (a background colour changes)
#   sprite    a 16x16 sprite moved one pixel N times over a tiled background
#   scene     the typical scene alone, for the heap's peak
# Run with (N = 20 by default)
#   tarnwick run --attach tft:320x240@spi:cs=D10,dc=D9,rst=D8 --bus-report --heap-report \
#       bench/display_refresh.py full|sprite|scene [N]
# CPython has no displays, so the figures are the board's alone;
# bench/run_display_bench.py turns the bus report into bytes per refresh.
import sys, time
import board, displayio, fourwire, busdisplay

mode = sys.argv[1] if len(sys.argv) > 1 else "sprite"
n = int(sys.argv[2]) if len(sys.argv) > 2 else 20

displayio.release_displays()
bus = fourwire.FourWire(board.SPI(), command=board.D9, chip_select=board.D10, reset=board.D8, baudrate=24000000)
# Sleep out, 16-bit colour, rows and columns exchanged (a 320x240 panel), display on.
display = busdisplay.BusDisplay(bus, b"\x11\x80\x05\x3a\x01\x55\x36\x01\x60\x29\x00", width=320, height=240,
                                auto_refresh=False)

# The typical scene: a 2-bit background at half resolution shown at scale 2,
# a grid of 16x16 tiles from a tile sheet with a transparent colour, and a
# 16x16 sprite through a palette with transparency.
background = displayio.Bitmap(160, 120, 4)
for y in range(120):
    for x in range(0, 160, 8):
        background[x, y] = (x // 8 + y // 8) % 4
bg_palette = displayio.Palette(4)
for i, c in enumerate((0x102040, 0x204080, 0x3060C0, 0x4080FF)):
    bg_palette[i] = c
sheet = displayio.Bitmap(64, 16, 4)
for x in range(64):
    for y in range(16):
        sheet[x, y] = (x // 16) if (x + y) % 3 else 0
sheet_palette = displayio.Palette(4)
for i, c in enumerate((0, 0xFF0000, 0x00FF00, 0xFFFF00)):
    sheet_palette[i] = c
sheet_palette.make_transparent(0)
tiles = displayio.TileGrid(sheet, pixel_shader=sheet_palette, width=20, height=4, tile_width=16, tile_height=16,
                           y=176)
for i in range(80):
    tiles[i] = i % 4
sprite_bitmap = displayio.Bitmap(16, 16, 2)
for i in range(16):
    sprite_bitmap[i, i] = 1
    sprite_bitmap[15 - i, i] = 1
sprite_palette = displayio.Palette(2)
sprite_palette[1] = 0xFFFFFF
sprite_palette.make_transparent(0)
sprite = displayio.TileGrid(sprite_bitmap, pixel_shader=sprite_palette, x=40, y=40)

back = displayio.Group(scale=2)
back.append(displayio.TileGrid(background, pixel_shader=bg_palette))
scene = displayio.Group()
scene.append(back)
scene.append(tiles)
scene.append(sprite)
display.root_group = scene
display.refresh()

t0 = time.monotonic_ns()
if mode == "full":
    for i in range(n):
        bg_palette[0] = 0x102040 + (i + 1)
        display.refresh()
elif mode == "sprite":
    for i in range(n):
        sprite.x = 40 + (i + 1)
        display.refresh()
t = time.monotonic_ns() - t0
if n and mode != "scene":
    print("%s: %d refreshes, %.3f ms each" % (mode, n, t / n / 1e6))
