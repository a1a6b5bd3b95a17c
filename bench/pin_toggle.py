# Pin toggles per second from Python: `led.value = not led.value` in a loop
# of fixed count (bench/pin_bench.py runs it; no reference interpreter has pins).
import board
import digitalio
import time

N = 200000
led = digitalio.DigitalInOut(board.LED1)
led.switch_to_output(True)
t0 = time.monotonic_ns()
for _ in range(N):
    led.value = not led.value
elapsed = (time.monotonic_ns() - t0) / 1e9
print("toggles", N, "seconds", elapsed)
