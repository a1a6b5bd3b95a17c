# Integers beyond a machine word format like small ones: bases, prefixes,
# signs, grouping, width and zero fill, precision in % formatting.
big = [2**40, -2**40, 2**100 + 12345, -(3**70)]
for v in big:
    print('%d|%x|%X|%o|%#x|%#o|%+d|% d' % (v, v, v, v, v, v, v, v))
    print('%60d|%-60d|%060d|%.50d|%#.40x' % (v, v, v, v, v))
    print('{:b}|{:#b}|{:x}|{:#X}|{:o}|{:#o}|{:n}'.format(v, v, v, v, v, v, v))
    print('{:,}|{:_}|{:_x}|{:_b}'.format(v, v, v, v))
    print('{:>60}|{:<60}|{:^60}|{:060}|{:=+60}|{:*^61,}'.format(v, v, v, v, v, v))
    print('{:060_x}|{:#060_b}'.format(v, v))
print(hex(2**64), oct(-2**64), bin(2**33))
print(f'{2**70:,d} {-2**70:#x}')
