a = 'single' + "double" + '''triple
with lines''' + """and "quotes" inside"""
b = '\a\b\f\n\r\t\v\\\'\"' '\0\12\101\1018'
c = '\x41\x7e\xff' + '\u00e9\U0001F600' + '\q\8'
d = b'\xff\x00' + b'\u1234' + rb'\x41' + br'\n' + b'caf\xc3\xa9'
e = r'\n\'' + r'raw' if 0 else u'unicode'
f = 'a' "b" '''c''' + ('joined'  # comment
     'across'
     "lines")
g = 'line \
continued'
h = '' + "" + '''''' + """"""
i = 'café € 😀'
j = b'x' 'y' 'z' b'w'
