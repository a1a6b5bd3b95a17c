# hashlib's SHA-1 and SHA-256 on the standard messages and across update
# boundaries: a million "a"s in uneven pieces, digests taken mid-way (the
# running hash goes on), copies that fork, and any readable buffer as data.
import hashlib

messages = [b"", b"abc", b"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
            b"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu"]
for name in ("sha1", "sha256"):
    for m in messages:
        print(name, len(m), hashlib.new(name, m).digest().hex())
    h = hashlib.new(name)
    chunk = b"a" * 997
    done = 0
    while done < 1000000:
        n = min(997, 1000000 - done)
        h.update(chunk[:n])
        done += n
        if done % 99700 == 0:
            print(name, done, h.digest().hex())
    print(name, "million", h.digest().hex(), h.digest().hex() == h.digest().hex())
    base = hashlib.new(name, b"common prefix ")
    left, right = base.copy(), base.copy()
    left.update(bytearray(b"left"))
    right.update(memoryview(b"--right--")[2:7])
    print(name, base.digest().hex(), left.digest().hex(), right.digest().hex())
    print(name, hashlib.new(name, b"x").digest_size, len(hashlib.new(name, b"x").digest()))
print(hashlib.sha256(b"abc").digest() == hashlib.new("sha256", b"abc").digest(),
      hashlib.sha1().digest() == hashlib.new("sha1").digest())
