# time.sleep(0.001) in real time: how long each sleep really lasts, measured
# with the program's own monotonic_ns clock.  Prints the mean and the worst
# length in microseconds; run_sleep_bench.py compares them with CPython's.
import time

N = 500
total = 0
worst = 0
for _ in range(N):
    a = time.monotonic_ns()
    time.sleep(0.001)
    d = time.monotonic_ns() - a
    total += d
    if d > worst:
        worst = d
print(total // N // 1000, worst // 1000)
