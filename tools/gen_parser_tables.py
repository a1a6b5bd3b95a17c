#!/usr/bin/env python3
"""Generate the parser's rule tables from py/grammar.txt.

Reads the numbered grammar rows and writes
  - a header with the rule ids (RULE_<name>) and the table sizes, and
  - an include file with the three constant tables the parser walks:
      rule_act_table          one byte per rule: argument count (bits 0..3),
                              kind (0x10 or, 0x20 and, 0x30 list), 0x40 single,
                              0x80 blank;
      rule_arg_combined_table the arguments, one 16-bit word each: 0x1000 +
                              token kind, 0x2000 + rule, 0x3000 + optional rule;
      rule_arg_offset_table   the low byte of each rule's first argument index
                              (256 is implied for rules 100 and above);
    plus the rule names, for the tree dumps of the tools.

The generator refuses a grammar that the tables cannot encode: rule numbers
not dense from 0, unknown rules or tokens, more than 15 arguments, or an
argument index the one-byte offset cannot reach.  Outputs are rewritten only
when their content changes.
"""
import argparse
import os
import re
import sys

from gen_common import write_if_changed

# Token texts as the grammar writes them, to the lexer's token kind names.
NAMED_TOKENS = ['END', 'INVALID', 'DEDENT_MISMATCH', 'LONELY_STRING_OPEN', 'MALFORMED_FSTRING',
                'NEWLINE', 'INDENT', 'DEDENT', 'NAME', 'INTEGER', 'FLOAT_OR_IMAG', 'STRING',
                'BYTES', 'ELLIPSIS']
KEYWORDS = ['False', 'None', 'True', '__debug__', 'and', 'as', 'assert', 'async', 'await',
            'break', 'class', 'continue', 'def', 'del', 'elif', 'else', 'except', 'finally',
            'for', 'from', 'global', 'if', 'import', 'in', 'is', 'lambda', 'nonlocal', 'not',
            'or', 'pass', 'raise', 'return', 'try', 'while', 'with', 'yield']
OPERATORS = {
    ':=': 'OP_ASSIGN', '~': 'OP_TILDE', '<': 'OP_LESS', '>': 'OP_MORE', '==': 'OP_DBL_EQUAL',
    '<=': 'OP_LESS_EQUAL', '>=': 'OP_MORE_EQUAL', '!=': 'OP_NOT_EQUAL', '|': 'OP_PIPE',
    '^': 'OP_CARET', '&': 'OP_AMPERSAND', '<<': 'OP_DBL_LESS', '>>': 'OP_DBL_MORE',
    '+': 'OP_PLUS', '-': 'OP_MINUS', '*': 'OP_STAR', '@': 'OP_AT', '//': 'OP_DBL_SLASH',
    '/': 'OP_SLASH', '%': 'OP_PERCENT', '**': 'OP_DBL_STAR',
    '|=': 'DEL_PIPE_EQUAL', '^=': 'DEL_CARET_EQUAL', '&=': 'DEL_AMPERSAND_EQUAL',
    '<<=': 'DEL_DBL_LESS_EQUAL', '>>=': 'DEL_DBL_MORE_EQUAL', '+=': 'DEL_PLUS_EQUAL',
    '-=': 'DEL_MINUS_EQUAL', '*=': 'DEL_STAR_EQUAL', '@=': 'DEL_AT_EQUAL',
    '//=': 'DEL_DBL_SLASH_EQUAL', '/=': 'DEL_SLASH_EQUAL', '%=': 'DEL_PERCENT_EQUAL',
    '**=': 'DEL_DBL_STAR_EQUAL', '(': 'DEL_PAREN_OPEN', ')': 'DEL_PAREN_CLOSE',
    '[': 'DEL_BRACKET_OPEN', ']': 'DEL_BRACKET_CLOSE', '{': 'DEL_BRACE_OPEN',
    '}': 'DEL_BRACE_CLOSE', ',': 'DEL_COMMA', ':': 'DEL_COLON', '.': 'DEL_PERIOD',
    ';': 'DEL_SEMICOLON', '=': 'DEL_EQUAL', '->': 'DEL_MINUS_MORE',
}

KIND_OR, KIND_AND, KIND_LIST = 0x10, 0x20, 0x30
FLAG_SINGLE, FLAG_BLANK = 0x40, 0x80
ARG_TOK, ARG_RULE, ARG_OPT_RULE = 0x1000, 0x2000, 0x3000

ELEM = re.compile(r'`[^`]+`|\[\w+\]|\[`[^`]+`\]|\w+\+?|\(|\)\*|\|')


class GrammarError(Exception):
    pass


def token_name(text, where):
    if text.startswith('`'):
        t = text[1:-1]
        if t in KEYWORDS:
            return 'OV_TOKEN_KW_' + t.upper()
        if t == '...':
            return 'OV_TOKEN_ELLIPSIS'
        if t in OPERATORS:
            return 'OV_TOKEN_' + OPERATORS[t]
        raise GrammarError('%s: unknown token %s' % (where, text))
    if text in NAMED_TOKENS:
        return 'OV_TOKEN_' + text
    raise GrammarError('%s: unknown token %s' % (where, text))


def is_token(e):
    return e.startswith('`') or e in NAMED_TOKENS


def parse_arg(e, where):
    """One argument word: (kind, name) with kind ARG_TOK/ARG_RULE/ARG_OPT_RULE."""
    if is_token(e):
        return (ARG_TOK, token_name(e, where))
    if e.startswith('['):
        inner = e[1:-1]
        if is_token(inner):
            raise GrammarError('%s: an optional token is not encodable: %s' % (where, e))
        return (ARG_OPT_RULE, inner)
    if re.fullmatch(r'[a-z_][a-z0-9_]*', e):
        return (ARG_RULE, e)
    raise GrammarError('%s: bad argument %r' % (where, e))


def split_cells(line):
    cells = re.split(r'(?<!\\)\|', line.strip())
    if len(cells) < 2 or cells[0] != '' or cells[-1] != '':
        return None
    return [c.strip().replace('\\|', '|') for c in cells[1:-1]]


def parse_form(form, where):
    """(kind, n, args) of one rule's form text."""
    if form.startswith('(no grammar'):
        return (0, 0, [])
    m = re.fullmatch(r'(and|or|list|one-or-more|list-with-end):\s*(.*)', form)
    if not m:
        raise GrammarError('%s: unknown form %r' % (where, form))
    what, body = m.group(1), m.group(2)
    elems = ELEM.findall(body)
    if ''.join(elems) != re.sub(r'\s+', '', body):
        raise GrammarError('%s: cannot read %r' % (where, body))
    if what == 'and':
        return (KIND_AND, len(elems), [parse_arg(e, where) for e in elems])
    if what == 'or':
        alts = elems[0::2]
        if any(b != '|' for b in elems[1::2]) or len(elems) % 2 == 0:
            raise GrammarError('%s: alternatives must be separated by |' % where)
        return (KIND_OR, len(alts), [parse_arg(e, where) for e in alts])
    if what == 'one-or-more':
        if len(elems) != 1 or not elems[0].endswith('+'):
            raise GrammarError('%s: expected item+' % where)
        return (KIND_LIST, 2, [parse_arg(elems[0][:-1], where)])
    # item ( sep item )* [sep]?
    ok = len(elems) >= 5 and elems[1] == '(' and elems[4] == ')*' and elems[3] == elems[0]
    if what == 'list':
        ok = ok and len(elems) == 5
    else:
        ok = ok and len(elems) == 6 and elems[5] in ('[' + elems[2] + ']',)
    if not ok:
        raise GrammarError('%s: expected item (sep item)*%s' % (where, '' if what == 'list' else ' [sep]'))
    item, sep = parse_arg(elems[0], where), parse_arg(elems[2], where)
    return (KIND_LIST, 1 if what == 'list' else 3, [item, sep])


def read_grammar(path):
    rules = []
    with open(path, encoding='utf-8') as f:
        for lineno, line in enumerate(f, 1):
            if not line.strip() or line.lstrip().startswith('#'):
                continue
            where = '%s:%d' % (path, lineno)
            cells = split_cells(line)
            if cells is None or len(cells) != 4:
                raise GrammarError('%s: expected | number | name | form | flags |' % where)
            num, name, form, flags = cells
            if not num.isdigit() or int(num) != len(rules):
                raise GrammarError('%s: rule numbers must run 0, 1, 2, ... (got %s)' % (where, num))
            if not re.fullmatch(r'[a-z_][a-z0-9_]*', name):
                raise GrammarError('%s: bad rule name %r' % (where, name))
            kind, n, args = parse_form(form, where)
            act = kind | n
            for fl in re.split(r'[,\s]+', flags.strip()) if flags.strip() else []:
                if fl == 'single':
                    act |= FLAG_SINGLE
                elif fl == 'blank':
                    act |= FLAG_BLANK
                else:
                    raise GrammarError('%s: unknown flag %r' % (where, fl))
            if n > 15:
                raise GrammarError('%s: more than 15 arguments' % where)
            rules.append((name, act, args, where))
    names = [r[0] for r in rules]
    if len(set(names)) != len(names):
        raise GrammarError('duplicate rule names')
    for name, act, args, where in rules:
        for k, a in args:
            if k != ARG_TOK and a not in names:
                raise GrammarError('%s: unknown rule %s' % (where, a))
    return rules


def generate(rules, grammar_name):
    names = [r[0] for r in rules]
    acts, offsets, combined = [], [], []
    for num, (name, act, args, where) in enumerate(rules):
        base = 256 if num >= 100 else 0
        idx = len(combined)
        if not (base <= idx < base + 256) and args:
            raise GrammarError('%s: first argument index %d is out of reach of the offset byte' % (where, idx))
        acts.append(act)
        offsets.append(idx - base if base <= idx < base + 256 else 0)
        for k, a in args:
            if k == ARG_TOK:
                combined.append('0x%04x | %s' % (k, a))
            else:
                combined.append('0x%04x | RULE_%s' % (k, a))

    h = ['// Generated by tools/gen_parser_tables.py from %s: do not edit.' % grammar_name,
         '// The rule ids of the grammar (RULE_<name>), fixed by their numbers.',
         '#pragma once', '', '#include <cstddef>', '#include <cstdint>', '',
         'enum : uint8_t {']
    for num, name in enumerate(names):
        h.append('    RULE_%s = %d,' % (name, num))
    h += ['};', '',
          'constexpr size_t OV_PARSE_NUM_RULES = %d;' % len(names),
          'constexpr size_t OV_PARSE_NUM_RULE_ARGS = %d;' % len(combined), '']

    inc = ['// Generated by tools/gen_parser_tables.py from %s: do not edit.' % grammar_name,
           '// Included once, by the parser (which defines the token and rule enums first).', '']
    inc.append('static const uint8_t rule_act_table[OV_PARSE_NUM_RULES] = {')
    for num, (name, act, args, where) in enumerate(rules):
        inc.append('    0x%02x,  // %d %s' % (act, num, name))
    inc += ['};', '']
    inc.append('static const uint16_t rule_arg_combined_table[OV_PARSE_NUM_RULE_ARGS] = {')
    for num, (name, act, args, where) in enumerate(rules):
        if not args:
            continue
        parts = []
        idx = sum(len(r[2]) for r in rules[:num])
        for k, a in args:
            parts.append(combined[idx])
            idx += 1
        inc.append('    // %d %s' % (num, name))
        for p in parts:
            inc.append('    %s,' % p)
    inc += ['};', '']
    inc.append('static const uint8_t rule_arg_offset_table[OV_PARSE_NUM_RULES] = {')
    for num, name in enumerate(names):
        inc.append('    %d,  // %d %s' % (offsets[num], num, name))
    inc += ['};', '']
    inc.append('static const char *const rule_name_table[OV_PARSE_NUM_RULES] = {')
    for name in names:
        inc.append('    "%s",' % name)
    inc += ['};', '']
    return '\n'.join(h), '\n'.join(inc)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    ap.add_argument('--grammar', required=True)
    ap.add_argument('--header', required=True)
    ap.add_argument('--tables', required=True)
    args = ap.parse_args()
    try:
        rules = read_grammar(args.grammar)
        header, tables = generate(rules, os.path.basename(args.grammar))
    except GrammarError as e:
        print('gen_parser_tables: %s' % e, file=sys.stderr)
        return 1
    write_if_changed(args.header, header)
    write_if_changed(args.tables, tables)
    return 0


if __name__ == '__main__':
    sys.exit(main())
