# MessagePack round trips: packb and unpackb of a record list (about 30 KB
# packed) a number of times; prints what was read back, summed, so both
# sides must decode the same values.
import msgpack

records = []
for i in range(400):
    records.append({"id": i, "name": "item-" + str(i), "tags": ["a", "bc", "def"], "price": i * 0.25,
                    "ok": i % 3 == 0, "note": None, "blob": b"\x00\x01" * (i % 8)})
n = 0
ids = 0
for _ in range(700):
    back = msgpack.unpackb(msgpack.packb(records))
    n += len(back)
    for r in back:
        ids += r["id"] + len(r["blob"]) + len(r["tags"])
print(n, ids)
