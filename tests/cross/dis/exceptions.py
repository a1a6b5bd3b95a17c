try:
    risky()
except ValueError as e:
    print(e)
except (KeyError, IndexError):
    raise
except:
    raise RuntimeError('x') from None
else:
    ok()
finally:
    close()

with open(p) as f, lock:
    data = f.read()

assert data, 'empty'
