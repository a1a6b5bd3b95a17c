# JSON writing and reading: dumps and loads of a record list (about 60 KB of
# text) a number of times; prints the text size and the passes made, so the
# MB/s of each side is size * passes / time.
import json

records = []
for i in range(600):
    records.append({"id": i, "name": "item-" + str(i), "tags": ["a", "bc", "def"],
                    "price": i * 0.25, "ok": i % 3 == 0, "note": None})
text = json.dumps(records)
total = 0
for _ in range(300):
    total += len(json.dumps(records))
n = 0
for _ in range(300):
    n += len(json.loads(text))
print(len(text), total, n)
