#!/usr/bin/python3
"""Lexes every eligible module of a Python tree with `ovy-cross --tokens`
and compares the dump with CPython's tokenizer, translated as for the
ref_* goldens (gen_tokens_expected.py).

Eligible: files the translation covers and where the system does not differ
from CPython on purpose, i.e. without tabs, CR, form feeds (a form feed is one
column here; CPython resets the column), f-strings or upper-case string
prefixes.  Exit 1 on any difference, listing the first few.

usage: tokens_corpus.py [--quiet] OVY_CROSS TREE
"""
import io
import pathlib
import subprocess
import sys
import tokenize

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import gen_tokens_expected  # noqa: E402


def eligible(data):
    if b"\t" in data or b"\r" in data or b"\f" in data:
        return False
    try:
        toks = list(tokenize.tokenize(io.BytesIO(data).readline))
    except (SyntaxError, tokenize.TokenError):
        return False
    for t in toks:
        if t.type == tokenize.STRING:
            prefix = t.string[: len(t.string) - len(t.string.lstrip("bBrRuUfF"))]
            if "f" in prefix.lower() or prefix != prefix.lower():
                return False
    return True


def main():
    args = sys.argv[1:]
    quiet = "--quiet" in args
    args = [a for a in args if a != "--quiet"]
    if len(args) != 2:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    tool, tree = args
    ok = skipped = 0
    bad = []
    for f in sorted(pathlib.Path(tree).rglob("*.py")):
        data = f.read_bytes()
        if not eligible(data):
            skipped += 1
            continue
        try:
            expected = gen_tokens_expected.translate(data)
        except (SystemExit, Exception):
            skipped += 1
            continue
        r = subprocess.run([tool, "--tokens", str(f)], capture_output=True)
        if r.returncode == 0 and r.stdout.decode("ascii", "replace") == expected:
            ok += 1
            continue
        got = r.stdout.decode("ascii", "replace").splitlines()
        want = expected.splitlines()
        where = next((i for i, (a, b) in enumerate(zip(got, want)) if a != b), min(len(got), len(want)))
        bad.append("%s: exit %d; line %d of the dump: got %r, want %r" % (
            f, r.returncode, where + 1, got[where] if where < len(got) else None,
            want[where] if where < len(want) else None))
    for line in bad[:10]:
        print(line)
    if not quiet or bad:
        print("tokens_corpus: %d same, %d different, %d not eligible" % (ok, len(bad), skipped))
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
