#!/usr/bin/env python3
"""Compare the compiler's scopes with CPython's symtable over a corpus.

For every file that ovy-cross compiles, `ovy-cross --scopes FILE` lists
each scope's identifiers after name resolution; CPython's symtable module
(Debian's /usr/bin/python3) is the oracle.  Function-like scopes (def,
lambda, comprehensions) are matched by name and first line, and for each
the parameters, locals, free variables, cells and globals must agree.
Class scopes are compared on their free variables only.

Deliberate differences, not counted as failures:
  - class bodies: names assigned in a class body are name lookups in the
    class (not locals), and every class has a `__class__` slot of its own;
    so a class's locals and globals are not compared, and `__class__` is
    left out of class scopes;
  - a comprehension's hidden parameter is the empty name here ('.0' there);
  - annotations are never evaluated, so names used only in annotations are
    missing here: our globals must be a subset of CPython's;
  - `await` is accepted in any function, which changes no scope;
  - only `super()` without arguments gives a method the `__class__` free
    variable (CPython gives it for any use of the name `super`);
  - code under a constant-false condition (`if 0:`, `while False:`, the
    `else` of `if 1:`) is not compiled at all, so names bound only there are
    not locals here;
  - files the compiler rejects on purpose (star items in displays, syntax
    the grammar leaves out, values not built yet) are skipped and counted.
Scopes that cannot be paired (a comprehension written across lines starts
on another line here) are counted, not compared.

Usage: scope_symtable.py OVY_CROSS FILE_OR_DIR...  [--quiet]
"""
import ast
import os
import subprocess
import symtable
import sys

CELL = symtable.CELL
KIND_NAMES = {'function': 'function', 'lambda': 'function', 'listcomp': 'function', 'dictcomp': 'function',
              'setcomp': 'function', 'genexpr': 'function', 'class': 'class'}


def ours(tool, path):
    res = subprocess.run([tool, '--scopes', path], capture_output=True, timeout=120)
    if res.returncode != 0:
        if res.returncode != 1:
            raise RuntimeError('%s: ovy-cross exit %d' % (path, res.returncode))
        return None
    scopes = []
    cur = None
    for line in res.stdout.decode('utf-8', 'replace').splitlines():
        if line.startswith('SCOPE '):
            parts = line.split()
            name, kind = parts[1], parts[2]
            fields = dict(p.split('=', 1) for p in parts[3:])
            cur = {'name': name.strip('<>'), 'kind': kind, 'line': int(fields['line']), 'ids': {}}
            scopes.append(cur)
        elif line.startswith('  id '):
            parts = line.split()
            ident = parts[1] if len(parts) > 1 else ''
            # an empty name prints as nothing: "  id  local ..."
            if line.startswith('  id  '):
                ident, rest = '', line[6:].split()
            else:
                rest = parts[2:]
            cur['ids'][ident] = (rest[0], 'param' in rest)
    return scopes


def facts_ours(s):
    ids = s['ids']
    if s['kind'] == 'class':
        ids = {k: v for k, v in ids.items() if k != '__class__'}
    params = {('.0' if k == '' else k) for k, (kind, p) in ids.items() if p}
    local = {('.0' if k == '' else k) for k, (kind, p) in ids.items() if kind in ('local', 'cell') or p}
    return {
        'params': params,
        'locals': local,
        'frees': {k for k, (kind, p) in ids.items() if kind == 'free'},
        'cells': {('.0' if k == '' else k) for k, (kind, p) in ids.items() if kind == 'cell'},
        'globals': {k for k, (kind, p) in ids.items() if kind.startswith('global')},
    }


def facts_cpython(t):
    syms = t.get_symbols()
    return {
        'params': set(t.get_parameters()) if isinstance(t, symtable.Function) else set(),
        'locals': {s.get_name() for s in syms if s.is_local()},
        'frees': {s.get_name() for s in syms if s.is_free()},
        'cells': {s.get_name() for s in syms if s._Symbol__scope == CELL},
        'globals': {s.get_name() for s in syms if s.is_global()},
    }


def walk(t, out):
    for c in t.get_children():
        kind = c.get_type()
        kind = kind.name.lower() if hasattr(kind, 'name') else str(kind)
        name = c.get_name()
        out.append({'name': name, 'kind': 'class' if kind == 'class' else 'function', 'line': c.get_lineno(), 't': c})
        walk(c, out)


def dead_names(tree):
    """Names bound anywhere in code that a constant condition skips."""
    out = set()

    def bound(nodes):
        for n in nodes:
            for m in ast.walk(n):
                if isinstance(m, ast.Name) and isinstance(m.ctx, (ast.Store, ast.Del)):
                    out.add(m.id)
                elif isinstance(m, (ast.FunctionDef, ast.AsyncFunctionDef, ast.ClassDef)):
                    out.add(m.name)
                elif isinstance(m, ast.alias):
                    out.add((m.asname or m.name).split('.')[0])
                elif isinstance(m, ast.ExceptHandler) and m.name:
                    out.add(m.name)

    def truth(e):
        # the parser's folding: constants, `not`, and/or up to the deciding constant
        if isinstance(e, ast.Constant):
            return bool(e.value)
        if isinstance(e, ast.UnaryOp) and isinstance(e.op, ast.Not):
            t = truth(e.operand)
            return None if t is None else not t
        if isinstance(e, ast.BoolOp):
            decisive = isinstance(e.op, ast.Or)
            for v in e.values[:-1]:
                t = truth(v)
                if t is None:
                    return None
                if t == decisive:
                    return decisive
            return truth(e.values[-1])
        return None

    for n in ast.walk(tree):
        if isinstance(n, (ast.If, ast.While)):
            t = truth(n.test)
            if t is False:
                bound(n.body)
            elif t is True and isinstance(n, ast.If):
                bound(n.orelse)
    return out


def compare(path, mine, quiet):
    with open(path, 'rb') as f:
        src = f.read()
    try:
        text = src.decode('utf-8')
        top = symtable.symtable(text, path, 'exec')
        dead = dead_names(ast.parse(text))
    except (SyntaxError, UnicodeDecodeError, ValueError):
        return 0, 0, []
    theirs = []
    walk(top, theirs)
    pool = {}
    for s in theirs:
        pool.setdefault((s['name'], s['line'], s['kind']), []).append(s)
    compared = unpaired = 0
    problems = []
    for s in mine:
        if s['kind'] == 'module':
            continue
        kind = 'class' if s['kind'] == 'class' else 'function'
        cands = pool.get((s['name'], s['line'], kind))
        if not cands:
            unpaired += 1
            continue
        t = cands.pop(0)['t']
        a, b = facts_ours(s), facts_cpython(t)
        compared += 1
        keys = ['frees'] if kind == 'class' else ['params', 'locals', 'frees', 'cells']
        if '__class__' not in a['frees']:
            b['frees'].discard('__class__')
        for k in keys:
            if (a[k] ^ b[k]) <= (b[k] & dead):
                continue  # only names of skipped code differ
            if a[k] != b[k]:
                problems.append('%s:%d %s %s: ours %s, CPython %s' % (path, s['line'], s['name'], k,
                                                                      sorted(a[k] - b[k]), sorted(b[k] - a[k])))
        if kind == 'function' and not a['globals'] <= b['globals']:
            problems.append('%s:%d %s globals not in CPython\'s: %s' % (path, s['line'], s['name'],
                                                                     sorted(a['globals'] - b['globals'])))
    return compared, unpaired, problems


def main():
    args = [a for a in sys.argv[1:] if a != '--quiet']
    quiet = '--quiet' in sys.argv
    if len(args) < 2:
        print(__doc__)
        return 2
    tool = args[0]
    files = []
    for a in args[1:]:
        if os.path.isdir(a):
            for root, _, names in os.walk(a):
                files += [os.path.join(root, n) for n in names if n.endswith('.py')]
        else:
            files.append(a)
    n_files = skipped = compared = unpaired = 0
    problems = []
    for f in sorted(files):
        mine = ours(tool, f)
        if mine is None:
            skipped += 1
            continue
        n_files += 1
        c, u, p = compare(f, mine, quiet)
        compared += c
        unpaired += u
        problems += p
    for p in problems:
        print('DIFF ' + p)
    print('scope_symtable: %d files, %d scopes compared, %d unpaired, %d files skipped, %d differences'
          % (n_files, compared, unpaired, skipped, len(problems)))
    return 1 if problems or compared == 0 else 0


if __name__ == '__main__':
    sys.exit(main())
