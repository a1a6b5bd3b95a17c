# json: writer output and reader results that match the reference exactly.
import io
import json

values = [
    {"a": [1, 2.5, None, True, False]},
    [[], {}, [[]], {"k": {"k": [0]}}],
    "quote \" backslash \\ slash / tab \t newline \n",
    -12345678901234567890123,
    [0.1, -1e-10, 1e22, 3.0],
    {"1": {"nested": [1, [2, [3]]]}},
]
for v in values:
    text = json.dumps(v)
    print(text)
    print(json.dumps(v, separators=(",", ":")))
    print(json.loads(text) == v)
print(json.dumps({1: 2}))
print(json.dumps((1, (2, 3))))

for text in ['"\\u00e9"', '"\\ud83d\\ude00"', '"a\\/b\\b\\f\\r"', ' [1, 2]\n\t', '-0.5e+2', '{"a": 1, "a": 2}']:
    v = json.loads(text)
    print([ord(c) for c in v] if isinstance(v, str) else v)

bad = ['', '[1] x', '[1', ']', '{"a"', 'tru', 'nul', '"abc', '"\\u12g4"', '"\\u12"', '@', '{"a": 1}}']
for text in bad:
    try:
        json.loads(text)
        print("accepted", text)
    except ValueError:
        print("ValueError", text)

for bad_obj in [{1, 2}, b"x", object()]:
    try:
        json.dumps(bad_obj)
    except TypeError:
        print("TypeError", type(bad_obj).__name__)

out = io.StringIO()
json.dump({"x": [1, "y"]}, out)
print(out.getvalue())
print(json.load(io.StringIO('{"x": [1, "y"]}')))
print(json.loads(b'[1, "b"]'))
