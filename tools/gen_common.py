"""What the build-time generators share: reading the definition lists and
the listings of sources to scan, and writing an output.

Invariant: an output is replaced only when its text changes, and then in
one step (written aside, then renamed), so an unchanged input rebuilds
nothing and an interrupted run never leaves half a file.
"""
import ast
import os


def read_literals(path):
    """The Python literals of a definition list, one a line; blank lines and
    lines starting with '#' are skipped."""
    out = []
    with open(path, encoding='utf-8') as f:
        for line in f:
            line = line.strip()
            if line and not line.startswith('#'):
                out.append(ast.literal_eval(line))
    return out


def read_sources(*listings):
    """(path, text) of every source named in the listing files, in order; a
    byte that is not UTF-8 reads as U+FFFD."""
    for listing in listings:
        with open(listing) as f:
            paths = [line.strip() for line in f if line.strip()]
        for path in paths:
            with open(path, encoding='utf-8', errors='replace') as f:
                yield path, f.read()


def write_if_changed(path, text):
    try:
        with open(path, encoding='utf-8') as f:
            if f.read() == text:
                return
    except OSError:
        pass
    os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
    tmp = path + '.tmp'
    with open(tmp, 'w', encoding='utf-8') as f:
        f.write(text)
    os.replace(tmp, path)
