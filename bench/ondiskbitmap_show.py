# A 320x240 BMP shown straight from the file: an OnDiskBitmap in a
# TileGrid on a 320x240 16-bit panel over FourWire, refreshed N times in
# full (a full refresh is forced by showing the group anew each time).
# Run with (N = 5 by default), from a folder holding FILE:
#   tarnwick run --attach tft:320x240@spi:cs=D10,dc=D9,rst=D8 bench/ondiskbitmap_show.py FILE [N]
# bench/run_ondiskbitmap_bench.py makes the files, counts the file reads
# and prints the figures.  CPython has no displays: the figures are the
# board's alone.
import sys, time
import board, displayio, fourwire, busdisplay

path = sys.argv[1]
n = int(sys.argv[2]) if len(sys.argv) > 2 else 5

displayio.release_displays()
bus = fourwire.FourWire(board.SPI(), command=board.D9, chip_select=board.D10, reset=board.D8, baudrate=24000000)
display = busdisplay.BusDisplay(bus, b"\x11\x80\x05\x3a\x01\x55\x36\x01\x60\x29\x00", width=320, height=240,
                                auto_refresh=False)
odb = displayio.OnDiskBitmap(path)
empty = displayio.Group()
root = displayio.Group()
root.append(displayio.TileGrid(odb, pixel_shader=odb.pixel_shader))

total = 0
for i in range(n):
    display.root_group = empty
    display.refresh()
    t0 = time.monotonic_ns()
    display.root_group = root
    display.refresh()
    total += time.monotonic_ns() - t0
print("show: %d refreshes, %.1f ms each" % (n, total / n / 1e6))
