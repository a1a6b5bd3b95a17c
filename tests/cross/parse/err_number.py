x = 0o17
y = 0o18
