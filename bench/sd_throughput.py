# SD card throughput over the board's SPI bus at the driver's default
# 8 MHz: 256 KiB written (or read) in 16 KiB block runs.  Run with
#   tarnwick run --attach sd@spi:cs=D4,img=CARD --bus-report bench/sd_throughput.py write
#   tarnwick run --attach sd@spi:cs=D4,img=CARD --bus-report bench/sd_throughput.py read
# (CARD at least 256 KiB) and divide 262144 bytes by the SPI bus time the
# report gives, less that of a run with the argument "none" (the card's
# initialisation): the simulator moves the bytes at once, the bus time is
# what the card would take.  CPython has no SD card, so the figure is the
# board's alone.
import board, sdcardio, sys, time

sd = sdcardio.SDCard(board.SPI(), board.D4)
buf = bytearray(16384)
what = sys.argv[1] if len(sys.argv) > 1 else "write"
t0 = time.monotonic_ns()
for run in range(16):
    if what == "write":
        sd.writeblocks(run * 32, buf)
    elif what == "read":
        sd.readblocks(run * 32, buf)
sd.sync()
print(what, "wall", (time.monotonic_ns() - t0) / 1e9, "s")
