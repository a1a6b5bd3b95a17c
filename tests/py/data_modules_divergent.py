# hashlib, aesio, zlib, random and rainbowio where the system is its own:
# the messages and exception types of bad arguments, the per-call rules of
# the AES modes, the decoder's status numbers, the generator's fixed
# sequence and the colour wheel.
import aesio
import hashlib
import random
import rainbowio
import zlib


def attempt(f, *args):
    try:
        print("ok", f(*args))
    except TypeError:
        print("TypeError")
    except OverflowError:
        print("OverflowError")
    except Exception as e:
        print(type(e).__name__, e.args)


print("hashlib")
h = hashlib.new("sha256", b"abc")
print(h.digest() == h.digest(), h.digest().hex()[:16], h.digest_size, hashlib.new("sha1").digest_size)
for name in ("md5", "SHA256", "sha-1", ""):
    attempt(hashlib.new, name)
attempt(hashlib.new, 5)
attempt(h.update, 5)

print("aesio")
print(aesio.MODE_ECB, aesio.MODE_CBC, aesio.MODE_CTR, aesio.block_size, aesio.key_size)
key = bytes(range(16))
attempt(aesio.AES, bytes(15))
attempt(aesio.AES, bytes(33), aesio.MODE_CTR)
attempt(aesio.AES, key, 3)
attempt(aesio.AES, key, aesio.MODE_CBC, bytes(8))
ecb = aesio.AES(key)
out = bytearray(32)
attempt(ecb.encrypt_into, bytes(32), out)
attempt(ecb.encrypt_into, bytes(16), bytearray(15))
attempt(ecb.encrypt_into, bytes(16), bytes(16))
cbc = aesio.AES(key, aesio.MODE_CBC, IV=bytes(16))
attempt(cbc.encrypt_into, bytes(20), bytearray(20))
attempt(cbc.decrypt_into, bytes(0), bytearray(0))


def set_mode(a, m):
    a.mode = m
    return a.mode


attempt(set_mode, cbc, 4)
print(cbc.mode, set_mode(cbc, aesio.MODE_ECB), set_mode(cbc, aesio.MODE_CBC))
# An IV that is not a buffer is the zero block.
a = aesio.AES(key, aesio.MODE_CBC, IV=5)
b = aesio.AES(key, aesio.MODE_CBC)
x, y = bytearray(16), bytearray(16)
a.encrypt_into(b"sixteen byte msg", x)
b.encrypt_into(b"sixteen byte msg", y)
print(x == y)
# CBC: one call of 32 bytes continues the chain like two of 16.
one = aesio.AES(key, aesio.MODE_CBC, bytes(16))
two = aesio.AES(key, aesio.MODE_CBC, bytes(16))
data = bytes(range(32))
whole, first, second = bytearray(32), bytearray(16), bytearray(16)
one.encrypt_into(data, whole)
two.encrypt_into(data[:16], first)
two.encrypt_into(data[16:], second)
print(whole == first + second)
# CTR: 10 bytes then 6 start a new key-stream block for the 6.
one = aesio.AES(key, aesio.MODE_CTR, bytes(16))
two = aesio.AES(key, aesio.MODE_CTR, bytes(16))
whole, first, second = bytearray(16), bytearray(10), bytearray(6)
one.encrypt_into(bytes(16), whole)
two.encrypt_into(bytes(10), first)
two.encrypt_into(bytes(6), second)
print(whole[:10] == first, whole[10:] == second)
# rekey keeps the mode; a bad key leaves the object as it was.
attempt(two.rekey, bytes(7))
two.rekey(key, bytes(16))
again = bytearray(16)
two.encrypt_into(bytes(16), again)
print(two.mode, again == whole)
# Source and destination may be the same buffer.
same = bytearray(data)
aesio.AES(key, aesio.MODE_CBC, bytes(16)).encrypt_into(same, same)
back = bytearray(32)
aesio.AES(key, aesio.MODE_CBC, bytes(16)).decrypt_into(same, back)
print(back == data)

print("zlib")
z = b"x\x9c\xcbH\xcd\xc9\xc9W(\xcf/\xcaI\x01\x00\x1a\x0b\x04]"
g = b"\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03\xcbH\xcd\xc9\xc9W(\xcf/\xcaI\x01\x00\x85\x11J\r\x0b\x00\x00\x00"
attempt(zlib.decompress, z)
attempt(zlib.decompress, z[:-1] + b"\x5e")
attempt(zlib.decompress, g, 31)
attempt(zlib.decompress, g)
attempt(zlib.decompress, z[:-4])
attempt(zlib.decompress, z, 99)
print(zlib.decompress(memoryview(z)), zlib.decompress(z, wbits=15))

print("random")
random.seed(1)
print([random.getrandbits(32) for i in range(3)])
random.seed(1)
print(random.getrandbits(32), random.getrandbits(0), random.getrandbits(32))
attempt(random.getrandbits, 33)
attempt(random.getrandbits, -1)
attempt(random.randint, 2, 1)
attempt(random.choice, [])
attempt(random.choice, "")
attempt(random.randrange, 5, 5)
attempt(random.randrange, 0)
attempt(random.randrange, 1, 10, 0)
attempt(random.randrange, 10, 1, 1)
attempt(random.randrange, 1, 10, -1)
attempt(random.randint, -2**31, 0)
attempt(random.randint, 0, 2**40)
print(random.randint(7, 7), random.randrange(3, 4), random.choice("z"), random.randrange(10, 0, -10))
lo, hi = -2**30, 2**30
wide = [random.randint(lo, hi) for i in range(200)]
print(all(lo <= v <= hi for v in wide), min(wide) < -2**29, max(wide) > 2**29)
r = [random.random() for i in range(100)]
u = [random.uniform(-2, 3) for i in range(100)]
print(all(0 <= v < 1 for v in r), all(-2 <= v <= 3 for v in u))

print("rainbowio")
for pos in (0, 85, 170, 256, 42.5, 127, 212.25, 255.9, -1, -86, 1000000, True):
    print(pos, hex(rainbowio.colorwheel(pos)))
attempt(rainbowio.colorwheel, float("inf"))
attempt(rainbowio.colorwheel, float("nan"))
attempt(rainbowio.colorwheel, "red")
