# The time module on a board without a real-time clock: struct_time, the
# errors of sleep, localtime and mktime, and the clocks' types and order.
import time


def show(f, *args):
    try:
        print(repr(f(*args)))
    except Exception as e:
        print(type(e).__name__, e)


# struct_time is a tuple whose items also load by name.
t = time.struct_time((2024, 2, 29, 12, 30, 45, 3, 60, -1))
print(t)
print(t.tm_year, t.tm_mon, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, t.tm_wday, t.tm_yday, t.tm_isdst)
print(t[0], t[-1], t[1:3], len(t), isinstance(t, tuple), t == (2024, 2, 29, 12, 30, 45, 3, 60, -1))
print(time.struct_time([1, 2, 3, 4, 5, 6, 7, 8, 9]).tm_isdst)
show(time.struct_time, (1, 2))
show(time.struct_time, 5)
try:
    t.tm_year = 1
except AttributeError:
    print('AttributeError')

# Round trips through the calendar.
lt = time.localtime(951782400)
print(lt)
print(time.mktime(lt), time.mktime(tuple(lt)), time.localtime(951782400.9) == lt)
print(time.mktime((2000, 13, 1, 0, 0, 0, 0, 0, 0)) == time.mktime((2001, 1, 1, 0, 0, 0, 0, 0, 0)))
print(time.mktime((2000, 1, 1, 0, 0, 0, 6, 300, 1)))

# No wall clock.
show(time.time)
show(time.localtime)
show(time.localtime, None)

# Timestamps the 32-bit calendar cannot hold, and values that are no number.
for secs in [946684799, -1, 2**32, 2**64, 1e12, float('nan'), float('inf'), 'x']:
    show(time.localtime, secs)
for tm in [(1999, 12, 31, 0, 0, 0, 0, 0, 0), (2106, 3, 1, 0, 0, 0, 0, 0, 0), (2000, 1, -10**9, 0, 0, 0, 0, 0, 0),
           (2000, 1, 1), (2000, 1, 1, 0, 0, 0, 0, 0, 0, 0), [2000, 1, 1, 0, 0, 0, 0, 0, 0], 5,
           (2000, 1, 1, 2**40, 0, 0, 0, 0, 0), (2000, 'x', 1, 0, 0, 0, 0, 0, 0)]:
    show(time.mktime, tm)

# Sleep lengths that must not reach the millisecond conversion.
for secs in [-1, -0.0001, float('nan'), float('inf'), float('-inf'), 4294968, 2**64, 1e30, 'x', None]:
    show(time.sleep, secs)
show(time.sleep, 0)
show(time.sleep, 0.0004)
show(time.sleep, False)

# The clocks: types, and neither runs backwards over a sleep.
a, an = time.monotonic(), time.monotonic_ns()
time.sleep(0.01)
b, bn = time.monotonic(), time.monotonic_ns()
print(type(a).__name__, type(an).__name__, b >= a, bn - an >= 9000000)
