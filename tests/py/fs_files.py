# Files and directories through os and open: on the board over a RAM
# FAT volume mounted at "/", under the reference interpreter in a temporary
# directory; both must print the same.
import os

import scratch_drive

drive = scratch_drive.enter(160)


def errno_of(f, *args):
    try:
        f(*args)
    except OSError as e:
        return e.args[0]
    return 0


with open('notes.txt', 'w') as f:
    print(f.write('first line\n'), f.write('second line\n'))
with open('notes.txt', 'a') as f:
    f.write('third line\n')
with open('notes.txt') as f:
    print(repr(f.readline()), repr(f.read(6)), f.tell())
    print(f.seek(0), f.readlines())
with open('notes.txt', 'rb') as f:
    print(f.seek(-5, 2), f.read(), f.seek(3), f.read(2))
with open('data.bin', 'wb') as f:
    f.write(bytes(range(256)) * 9)
with open('data.bin', 'r+b') as f:
    f.seek(1000)
    f.write(b'XYZ')
with open('data.bin', 'rb') as f:
    d = f.read()
print(len(d), d[998:1004], d[-2:])
print(errno_of(open, 'notes.txt', 'x'), errno_of(open, 'missing.txt'))

os.mkdir('A Directory With A Long Name')
for name in ('one.py', 'Another Long File Name.text', 'x'):
    with open('A Directory With A Long Name/' + name, 'w') as f:
        f.write(name)
print(sorted(os.listdir('A Directory With A Long Name')))
print(os.stat('A Directory With A Long Name')[0] & 0x4000, os.stat('notes.txt')[0] & 0x8000,
      os.stat('notes.txt')[6])
print(errno_of(os.mkdir, 'A Directory With A Long Name'), errno_of(os.remove, 'A Directory With A Long Name'),
      errno_of(os.rmdir, 'notes.txt'), errno_of(os.remove, 'nothing'), errno_of(os.listdir, 'nothing'))

os.rename('notes.txt', 'renamed.txt')
os.rename('A Directory With A Long Name/x', 'A Directory With A Long Name/one.py')
print(sorted(os.listdir('.')), open('A Directory With A Long Name/one.py').read())
os.rename('renamed.txt', 'renamed.txt')
print(open('renamed.txt').read().count('line'))

os.chdir('A Directory With A Long Name')
print(os.getcwd().endswith('A Directory With A Long Name'), sorted(os.listdir()))
for name in os.listdir():
    os.remove(name)
os.chdir('..')
os.rmdir('A Directory With A Long Name')
print(sorted(os.listdir('.')))
