# A full refresh of a 320x240 16-bit panel and a 16x16 sprite moved one
# pixel at a time, through BusDisplay over FourWire to the TFT model.  Run
#   tarnwick run --ram 0x100000 --bus-report --attach tft:320x240@spi:cs=D10,dc=D9,rst=D8 bench/panel_refresh.py 0
#   tarnwick run --ram 0x100000 --bus-report --attach tft:320x240@spi:cs=D10,dc=D9,rst=D8 bench/panel_refresh.py 50
# The first report's SPI bytes and bus time are the set-up and one full
# refresh; the difference between the two, divided by 50, is one sprite
# move.  Wall times are the simulator's; bus time is what the 24 MHz bus
# would take.  Add --display-png FILE to see the cost of the PNG capture.
# CPython has no panel, so the figures are the board's alone.
import board, busdisplay, displayio, fourwire, sys, time

displayio.release_displays()
bus = fourwire.FourWire(board.SPI(), command=board.D9, chip_select=board.D10, reset=board.D8, baudrate=24000000)
# Software reset, sleep out, 16-bit pixels, landscape addressing (MV, BGR), display on.
INIT = bytes([0x01, 0x80, 150, 0x11, 0x80, 10, 0x3A, 0x01, 0x55, 0x36, 0x01, 0x28, 0x29, 0x80, 10])
display = busdisplay.BusDisplay(bus, INIT, width=320, height=240, auto_refresh=False)
root = displayio.Group()
checks = displayio.Bitmap(32, 24, 2)
for y in range(24):
    for x in range(32):
        checks[x, y] = (x + y) % 2
palette = displayio.Palette(2)
palette[0] = 0x102030
palette[1] = 0x304050
backdrop = displayio.Group(scale=10)
backdrop.append(displayio.TileGrid(checks, pixel_shader=palette))
root.append(backdrop)
square = displayio.Bitmap(16, 16, 2)
square.fill(1)
red = displayio.Palette(2)
red[1] = 0xFF0000
red.make_transparent(0)
sprite = displayio.TileGrid(square, pixel_shader=red, x=50, y=50)
root.append(sprite)
display.root_group = root
t0 = time.monotonic_ns()
display.refresh()
print("full refresh", (time.monotonic_ns() - t0) / 1e6, "ms")
moves = int(sys.argv[1]) if len(sys.argv) > 1 else 50
t0 = time.monotonic_ns()
for i in range(moves):
    sprite.x += 1
    display.refresh()
if moves:
    print("sprite move", (time.monotonic_ns() - t0) / moves / 1e6, "ms")
