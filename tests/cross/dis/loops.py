for i in range(3):
    if i == 1:
        continue
    print(i)
else:
    done()

for k in range(f(), g()):
    break

for a, *b in pairs:
    try:
        break
    finally:
        cleanup()

while n > 0:
    with lock:
        n -= 1
        continue
