# Global and built-in name lookups follow every change made after a name
# was first found: shadowing, deletion, rebinding, builtins assignments,
# fresh globals dictionaries and functions of other modules.
import builtins


def use_len():
    return len('abc')


def use_g():
    return g


results = []
for round in range(3):
    results.append(use_len())
len = lambda s: 'shadowed'
results.append(use_len())
del len
results.append(use_len())
print(results)

g = 1
seen = [use_g()]
g = 2
seen.append(use_g())
del g
try:
    use_g()
except NameError as e:
    seen.append(type(e).__name__)
globals()['g'] = 'via globals()'
seen.append(use_g())
for i in range(40):
    globals()['filler%d' % i] = i  # the table grows and is rebuilt
seen.append(use_g())
del globals()['g']
g = 'again'
seen.append(use_g())
print(seen)

for round in range(3):
    abs(-1)
real_abs = builtins.abs
builtins.abs = lambda x: 'patched'
print(abs(-5))
builtins.abs = real_abs
print(abs(-5))

code = compile('r = len(x)', '<s>', 'exec')
for env in ({'x': 'ab'}, {'x': 'abcd', 'len': lambda s: 'own'}, {'x': 'a'}):
    exec(code, env)
    print(env['r'])

def outer():
    return min(3, 2)
print([outer() for i in range(3)])
min = max
print(outer())
