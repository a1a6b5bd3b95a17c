#!/usr/bin/env python3
"""Accept/reject check of the parser over a corpus of real Python source.

Runs `ovy-cross --parse` over every .py file below a directory (by default
Debian's CPython 3.11 standard library, test folders left out) and compares
the verdict with CPython's own parser (ast.parse of the running python3).

A file that CPython accepts and we reject must be explained by syntax our
grammar leaves out, found in the file with CPython's ast and tokenize:
  match statements, positional-only parameters (/), {**d} and {*a}
  displays, nested f-strings, \\N{...} escapes, decorators that are not
  dotted names (with an optional call), starred items where the grammar
  has plain tests (return *a, b / a[*b] / for x in *a, b), async
  comprehensions, except*, parenthesised with-items, upper-case string
  prefixes;
or by what is not built yet: integers beyond the small-int range and
imaginary literals (until the big-integer and complex types exist), and
files too large for the tool's heap (MemoryError).

Prints one line per rejected file with the reasons, then a summary.  Exit
status 1 when a rejection is unexplained, or when we accept a file that
CPython rejects.
"""
import argparse
import ast
import io
import os
import subprocess
import sys
import tokenize

SMALL_INT_MAX = (1 << 30) - 1
SMALL_INT_MIN = -(1 << 30)


def is_dotted(node):
    while isinstance(node, ast.Attribute):
        node = node.value
    return isinstance(node, ast.Name)


def unsupported_features(source, tree):
    found = set()
    for node in ast.walk(tree):
        if isinstance(node, ast.Match):
            found.add('match statement')
        elif isinstance(node, ast.arguments) and node.posonlyargs:
            found.add('positional-only parameters')
        elif isinstance(node, ast.Dict) and any(k is None for k in node.keys):
            found.add('{**d} display')
        elif isinstance(node, ast.Set) and any(isinstance(e, ast.Starred) for e in node.elts):
            found.add('{*a} display')
        elif isinstance(node, ast.FormattedValue):
            for sub in ast.walk(node.value):
                if isinstance(sub, ast.JoinedStr):
                    found.add('nested f-string')
        elif isinstance(node, (ast.FunctionDef, ast.AsyncFunctionDef, ast.ClassDef)):
            for d in node.decorator_list:
                target = d.func if isinstance(d, ast.Call) else d
                if not is_dotted(target):
                    found.add('decorator that is not a dotted name')
        elif isinstance(node, (ast.Return, ast.Yield)) and isinstance(node.value, ast.Tuple):
            if any(isinstance(e, ast.Starred) for e in node.value.elts):
                found.add('starred item in return/yield')
        elif isinstance(node, (ast.For, ast.AsyncFor)) and isinstance(node.iter, ast.Tuple):
            if any(isinstance(e, ast.Starred) for e in node.iter.elts):
                found.add('starred item in for iterable')
        elif isinstance(node, ast.Subscript):
            s = node.slice
            if isinstance(s, ast.Starred) or (isinstance(s, ast.Tuple) and any(isinstance(e, ast.Starred) for e in s.elts)):
                found.add('starred subscript')
        elif isinstance(node, ast.comprehension) and node.is_async:
            found.add('async comprehension')
        elif type(node).__name__ == 'TryStar':
            found.add('except*')
        elif isinstance(node, ast.Constant):
            if isinstance(node.value, int) and not isinstance(node.value, bool):
                if not SMALL_INT_MIN <= node.value <= SMALL_INT_MAX:
                    found.add('integer beyond the small-int range (not built yet)')
            elif isinstance(node.value, complex):
                found.add('imaginary literal (not built yet)')
    try:
        toks = list(tokenize.generate_tokens(io.StringIO(source).readline))
    except (tokenize.TokenError, SyntaxError):
        toks = []
    for i, tok in enumerate(toks):
        if tok.type == tokenize.STRING:
            prefix = tok.string[:len(tok.string) - len(tok.string.lstrip('rRbBuUfF'))]
            if prefix != prefix.lower():
                found.add('upper-case string prefix')
            if 'r' not in prefix.lower() and '\\N{' in tok.string:
                found.add('\\N{...} escape')
        elif tok.type == tokenize.NAME and tok.string == 'with' and i + 1 < len(toks) and toks[i + 1].string == '(':
            found.add('parenthesised with-items (maybe)')
        # An integer literal the AST shows negated, e.g. -0x80000000, is
        # still lexed as the unsigned literal.
        elif tok.type == tokenize.NUMBER:
            text = tok.string.replace('_', '').lower()
            try:
                v = int(text, 0) if text[:2] in ('0x', '0o', '0b') or text.isdigit() else None
            except ValueError:
                v = None
            if v is not None and v > SMALL_INT_MAX:
                found.add('integer beyond the small-int range (not built yet)')
    return found


def corpus_files(root):
    skip = {'test', 'tests', 'idle_test', '__pycache__'}
    for dirpath, dirnames, filenames in os.walk(root):
        dirnames[:] = sorted(d for d in dirnames if d not in skip)
        for name in sorted(filenames):
            if name.endswith('.py'):
                yield os.path.join(dirpath, name)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    ap.add_argument('ovy_cross', help='path of the ovy-cross program')
    ap.add_argument('root', nargs='?', default='/usr/lib/python3.11')
    ap.add_argument('--quiet', action='store_true', help='print only problems and the summary')
    args = ap.parse_args()

    counts = {'accepted': 0, 'explained': 0, 'problems': 0}
    reasons_seen = {}
    for path in corpus_files(args.root):
        with open(path, 'rb') as f:
            data = f.read()
        try:
            source = data.decode('utf-8')
            tree = ast.parse(source, path)
            cpython_ok = True
        except (SyntaxError, ValueError, UnicodeDecodeError):
            cpython_ok = False
        proc = subprocess.run([args.ovy_cross, '--parse', path], stdout=subprocess.DEVNULL,
                              stderr=subprocess.PIPE, timeout=60)
        ours_ok = proc.returncode == 0
        last = proc.stderr.decode('utf-8', 'replace').strip().splitlines()
        last = last[-1] if last else '(no message, status %d)' % proc.returncode
        if proc.returncode not in (0, 1):
            print('PROBLEM %s: ovy-cross ended with status %d: %s' % (path, proc.returncode, last))
            counts['problems'] += 1
            continue
        if ours_ok and cpython_ok:
            counts['accepted'] += 1
            continue
        if ours_ok and not cpython_ok:
            print('PROBLEM %s: accepted here, rejected by CPython' % path)
            counts['problems'] += 1
            continue
        if not cpython_ok:
            counts['explained'] += 1
            if not args.quiet:
                print('rejected %s: rejected by CPython too' % path)
            continue
        reasons = sorted(unsupported_features(source, tree))
        if last.startswith('MemoryError'):
            reasons.append('too large for the tool heap')
        if reasons:
            counts['explained'] += 1
            for r in reasons:
                reasons_seen[r] = reasons_seen.get(r, 0) + 1
            if not args.quiet:
                print('rejected %s: %s [%s]' % (path, '; '.join(reasons), last))
        else:
            print('PROBLEM %s: rejected without a known reason: %s' % (path, last))
            counts['problems'] += 1

    print('--')
    for r in sorted(reasons_seen):
        print('%5d files with %s' % (reasons_seen[r], r))
    print('accepted %(accepted)d, rejected with a reason %(explained)d, problems %(problems)d' % counts)
    return 1 if counts['problems'] else 0


if __name__ == '__main__':
    sys.exit(main())
