#!/usr/bin/python3
"""Writes tokens/ref_NAME.tokens for each reference source tokens/ref_NAME.py
from Debian's CPython tokenizer, translated into ovy-cross's --tokens form.

The other sources in tokens/ have hand-written expected files, written from
the documented behaviour where the system differs from CPython on purpose
(f-strings, error reports); see README.md.

Run with /usr/bin/python3 (3.11) after adding or changing a reference source.
The translation covers what the reference sources use: no tabs (CPython
columns are byte offsets, ours expand tabs), no f-strings, no lexical errors.
"""
import ast
import io
import keyword
import pathlib
import sys
import token
import tokenize

HERE = pathlib.Path(__file__).resolve().parent / "tokens"

KEYWORDS = set(keyword.kwlist) | {"__debug__"}

OPS = {
    ":=": "OP_ASSIGN", "~": "OP_TILDE", "<": "OP_LESS", ">": "OP_MORE", "==": "OP_DBL_EQUAL",
    "<=": "OP_LESS_EQUAL", ">=": "OP_MORE_EQUAL", "!=": "OP_NOT_EQUAL", "|": "OP_PIPE",
    "^": "OP_CARET", "&": "OP_AMPERSAND", "<<": "OP_DBL_LESS", ">>": "OP_DBL_MORE",
    "+": "OP_PLUS", "-": "OP_MINUS", "*": "OP_STAR", "@": "OP_AT", "//": "OP_DBL_SLASH",
    "/": "OP_SLASH", "%": "OP_PERCENT", "**": "OP_DBL_STAR",
    "|=": "DEL_PIPE_EQUAL", "^=": "DEL_CARET_EQUAL", "&=": "DEL_AMPERSAND_EQUAL",
    "<<=": "DEL_DBL_LESS_EQUAL", ">>=": "DEL_DBL_MORE_EQUAL", "+=": "DEL_PLUS_EQUAL",
    "-=": "DEL_MINUS_EQUAL", "*=": "DEL_STAR_EQUAL", "@=": "DEL_AT_EQUAL",
    "//=": "DEL_DBL_SLASH_EQUAL", "/=": "DEL_SLASH_EQUAL", "%=": "DEL_PERCENT_EQUAL",
    "**=": "DEL_DBL_STAR_EQUAL", "(": "DEL_PAREN_OPEN", ")": "DEL_PAREN_CLOSE",
    "[": "DEL_BRACKET_OPEN", "]": "DEL_BRACKET_CLOSE", "{": "DEL_BRACE_OPEN",
    "}": "DEL_BRACE_CLOSE", ",": "DEL_COMMA", ":": "DEL_COLON", ".": "DEL_PERIOD",
    ";": "DEL_SEMICOLON", "=": "DEL_EQUAL", "->": "DEL_MINUS_MORE", "...": "ELLIPSIS",
}


def escape(data: bytes) -> str:
    out = []
    for c in data:
        ch = chr(c)
        if ch == "\\":
            out.append("\\\\")
        elif ch == '"':
            out.append('\\"')
        elif ch == "\n":
            out.append("\\n")
        elif ch == "\r":
            out.append("\\r")
        elif ch == "\t":
            out.append("\\t")
        elif 0x20 <= c < 0x7F:
            out.append(ch)
        else:
            out.append("\\x%02x" % c)
    return "".join(out)


def number(text):
    forced_int = len(text) > 1 and text[0] == "0" and text[1] in "bBoOxX"
    text = text.replace("_", "")
    if not forced_int:
        text = text.replace("E", "e")
    is_float = text[0] == "." or "." in text or "j" in text or "J" in text or (not forced_int and "e" in text)
    return ("FLOAT_OR_IMAG" if is_float else "INTEGER"), text


def translate(source: bytes):
    toks = list(tokenize.tokenize(io.BytesIO(source).readline))
    src_lines = source.decode("utf-8").splitlines(keepends=True)

    def pos(row, col):
        # CPython counts code points; the system counts bytes, 1-based.
        if row <= len(src_lines):
            col = len(src_lines[row - 1][:col].encode("utf-8"))
        return row, col + 1
    lines = []
    seen_real = False
    pending_string = None  # (line, col, is_bytes, value)

    def flush_string():
        nonlocal pending_string
        if pending_string is not None:
            line, col, is_bytes, value = pending_string
            kind = "BYTES" if is_bytes else "STRING"
            lines.append('%d:%d %s %s"%s"' % (line, col, kind, "b" if is_bytes else "", escape(value)))
            pending_string = None

    for i, tok in enumerate(toks):
        kind = tok.type
        line, col = pos(*tok.start)
        if kind in (tokenize.ENCODING, tokenize.COMMENT):
            continue
        if kind == tokenize.NL:
            # Blank and comment lines are skipped, except before the first
            # token, where the first line end is a NEWLINE.
            if not seen_real:
                lines.append("%d:%d NEWLINE" % (line, col))
                seen_real = True
            continue
        if kind == tokenize.STRING:
            value = ast.literal_eval(tok.string)
            is_bytes = isinstance(value, bytes)
            data = value if is_bytes else value.encode("utf-8")
            if pending_string is not None and pending_string[2] == is_bytes:
                pending_string = pending_string[:3] + (pending_string[3] + data,)
            else:
                flush_string()
                pending_string = (line, col, is_bytes, data)
            seen_real = True
            continue
        flush_string()
        seen_real = True
        if kind == tokenize.NAME:
            if tok.string in KEYWORDS:
                name = "KW_TRUE" if tok.string == "__debug__" else "KW_" + tok.string.upper()
                lines.append("%d:%d %s" % (line, col, name))
            else:
                lines.append("%d:%d NAME %s" % (line, col, escape(tok.string.encode("utf-8"))))
        elif kind == tokenize.NUMBER:
            nkind, text = number(tok.string)
            lines.append("%d:%d %s %s" % (line, col, nkind, text))
        elif kind == tokenize.OP:
            lines.append("%d:%d %s" % (line, col, OPS[tok.string]))
        elif kind == tokenize.NEWLINE:
            lines.append("%d:%d NEWLINE" % (line, col))
        elif kind == tokenize.INDENT:
            lines.append("%d:%d INDENT" % pos(*tok.end))
        elif kind == tokenize.DEDENT:
            lines.append("%d:%d DEDENT" % (line, col))
        elif kind == tokenize.ENDMARKER:
            lines.append("%d:%d END" % (line, col))
        else:
            raise SystemExit("%s: token %s is outside what this translation covers" % (tok.start, token.tok_name[kind]))
    return "".join(l + "\n" for l in lines)


def main():
    for src in sorted(HERE.glob("ref_*.py")):
        data = src.read_bytes()
        if b"\t" in data:
            raise SystemExit("%s: tabs are outside what this translation covers" % src.name)
        out = src.with_suffix(".tokens")
        out.write_text(translate(data), encoding="ascii")
        print("wrote", out.name)


if __name__ == "__main__":
    sys.exit(main())
