x = f'{f"{a}"}'
y = f'{a:{b}{c}}' f"{d!r}" rf'{e}\\' '{z}'
