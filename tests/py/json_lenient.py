# json reader leniencies and checks where this system departs from the
# reference on purpose (see DIVERGENCES.md); expected output by hand.
import json

for text in ['[1 2,]', '{"a" 1 "b" 2,}', '[1}', '{"a": [1]]', '{1: 2, null: 3}', '"\\q"']:
    print(json.loads(text))
# A lone surrogate cannot live in a str: it is a syntax error.
for text in ['"\\ud800"', '"\\udc00"', '"\\ud800x"', '"\\ud800\\u0041"', '"\xff"', '{[1]: 2}', '[1] \x00']:
    try:
        print(json.loads(text))
    except ValueError as e:
        print("ValueError:", e)
print(json.dumps([float("inf"), float("nan")]))
print(json.dumps("\u00e9"))
