# terminalio.Terminal from Python: control characters, the escape
# sequences, the status bar's commands, wrapping and scrolling, text cut
# between writes, and the argument checks.  Cells are printed as the
# characters their glyphs show, row by row as stored (row 0 first), with
# the cursor.
import displayio
import terminalio

FONT = terminalio.FONT
PALETTE = displayio.Palette(2)


def grid(w, h):
    return displayio.TileGrid(FONT.bitmap, pixel_shader=PALETTE, width=w, height=h, tile_width=6, tile_height=12)


def rows(g):
    return ["".join(chr(32 + g[x, y]) for x in range(g.width)) for y in range(g.height)]


def show(label, t, g, bar=None):
    print(label, (t.cursor_x, t.cursor_y), "|".join(rows(g)), "[" + "|".join(rows(bar)) + "]" if bar else "")


def case(label, *writes, w=8, h=3, bar=False):
    g = grid(w, h)
    b = grid(w, 1) if bar else None
    t = terminalio.Terminal(g, FONT, status_bar=b)
    for data in writes:
        n = t.write(data)
        assert n == len(data), (n, data)
    show(label, t, g, b)


case("fresh")
case("a-cr-lf-b", b"a\r\nb")
case("three-lines", b"one\r\ntwo\r\nthree\r\nfour")
case("wrap", b"abcdefghij")
case("backspace", b"abc\b\bX\b\b\b\bY")
case("tab-wraps", b"abcde\tZ")
case("ignored", b"a\x00\x01\x07\x0b\x0c\x1a\x1c\x1fb\x7f")
case("clear-home", b"junk\x1b[2J\x1b[3;5Hx")
case("home-no-scroll", b"ab\r\ncd\x1b[1;1HX")
case("cursor-left", b"abcdef\x1b[3DX\x1b[DY\x1b[99DZ")
case("erase-line", b"abcdef\x1b[3D\x1b[K")
case("clamped", b"\x1b[2J\x1b[99;99Hq")
case("other-csi", b"a\x1b[5Ab\x1b[1;2;3mc\x1b[sd")
case("private-mode", b"a\x1b[?25lb\x1b[?1049hc")
case("esc-other", b"a\x1bcb")
case("title", b"ab\x1b]0;Title\x1b\\cd", bar=True)
case("title-2", b"\x1b]2;Hidden\x1b\\x", bar=True)
case("title-replaces", b"\x1b]0;LongTitle\x1b\\\x1b]0;Hi\x1b\\", bar=True)
case("title-cleared", b"\x1b]0;Old\x1b\\\x1b]0;\x1b\\x", bar=True)
case("title-overflow", b"\x1b]0;0123456789ABC\x1b\\", w=6, bar=True)
case("osc-no-bar", b"\x1b]0;Gone\x1b\\ok")
case("osc-without-semicolon", b"\x1b]12x")
case("utf8", "é€😀a".encode())
case("split-utf8", b"x\xc3", b"\xa9y")
case("split-escape", b"abc\x1b", b"[", b"2", b"J", b"\x1b[2;", b"3Hq")
case("split-osc", b"\x1b]", b"0;T", b"i\x1b", b"\\z", bar=True)
case("broken-utf8", b"a\xc3b\xffc\x80d")
case("tall-one-column", b"abc", w=1, h=2)
case("one-row", b"ab\r\ncd", w=4, h=1)

t = terminalio.Terminal(grid(4, 2), FONT)
print(t.write(bytearray(b"hey")), t.write(memoryview(b"xyz")[1:]))
for bad in (
    lambda: terminalio.Terminal(FONT, FONT),
    lambda: terminalio.Terminal(grid(4, 2), PALETTE),
    lambda: terminalio.Terminal(grid(4, 2), FONT, status_bar=PALETTE),
    lambda: terminalio.Terminal(grid(1, 1), FONT),
    lambda: terminalio.Terminal(grid(4, 2)),
):
    try:
        bad()
    except Exception as e:
        print(type(e).__name__, e)
