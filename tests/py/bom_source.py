# This file opens with a UTF-8 byte-order mark, which is no part of the
# program; the same holds for source given as bytes and for an imported
# module that starts with one.
import os
import sys

print("runs", __name__)
exec(b"\xef\xbb\xbfprint('exec of bytes')\n")
print(eval(compile(b"\xef\xbb\xbf6 * 7", "<bytes>", "eval")))
exec(compile(b"\xef\xbb\xbfif True:\n    print('indented block')\n", "<bytes>", "exec"))

import scratch_drive

drive = scratch_drive.enter(128)
sys.path.insert(0, os.getcwd())
with open("marked.py", "wb") as f:
    f.write(b"\xef\xbb\xbfVALUE = 'imported'\n")
import marked
print(marked.VALUE)
