# f-strings: a template string, then the tokens of .format(...)
x = f'{a}'
y = f"{b!r:>4} {{c}} {d=}" 'e'
print(f'{n}', end='')
