# SD card throughput over the board's SPI bus at the driver's default
# 8 MHz: 256 KiB written and read back in 16 KiB block runs.  Run with
#   tarnwick run --attach sd@spi:cs=D4,img=CARD --bus-report bench/sd_throughput.py
# and divide the bytes by the SPI bus time the report gives (the
# simulator moves the bytes at once; the bus time is what the card would
# take).  Prints the program's own wall time too.
import board, sdcardio, time

sd = sdcardio.SDCard(board.SPI(), board.D4)
buf = bytearray(16384)
for i in range(len(buf)):
    buf[i] = i & 0xff
t0 = time.monotonic()
for run in range(16):
    sd.writeblocks(run * 32, buf)
sd.sync()
t1 = time.monotonic()
for run in range(16):
    sd.readblocks(run * 32, buf)
t2 = time.monotonic()
print("write %d KiB in %.3f s, read in %.3f s (wall)" % (len(buf) * 16 // 1024, t1 - t0, t2 - t1))
