# I2C transactions per second from Python: register reads (a write of the
# register number, a repeated start, two bytes read) from the register
# file at 0x40.  Run with
#   tarnwick run --attach i2creg@i2c:0x40 --bus-report bench/i2c_transactions.py
# CPython has no I2C bus, so the figure is the board's alone.
import board, time

i2c = board.I2C()
i2c.try_lock()
out = bytes([0x10])
into = bytearray(2)
n = 2000
t0 = time.monotonic_ns()
for _ in range(n):
    i2c.writeto_then_readfrom(0x40, out, into)
t = (time.monotonic_ns() - t0) / 1e9
print("%d transactions in %.3f s: %d per second" % (n, t, n / t))
