"""Bitmap font sources read into one glyph model: BDF files (what pcf2bdf
writes from the PCF fonts) and GNU-hex files (unifont.hex).

A glyph is (advance, bbx_w, bbx_h, bbx_x, bbx_y, rows): rows holds bbx_h
integers, each bbx_w bits wide with the leftmost pixel in the most
significant bit.  bbx_x and bbx_y place the box's lower-left corner
relative to the origin on the baseline, y growing upwards, as in BDF.
Invariant: every row value is below 1 << bbx_w.
"""


class Font:
    def __init__(self, ascent, descent, glyphs):
        self.ascent = ascent      # pixels above the baseline
        self.descent = descent    # pixels below it
        self.glyphs = glyphs      # code point -> glyph tuple

    @property
    def height(self):
        return self.ascent + self.descent

    def cell_pixels(self, codepoint, cell_width):
        """The glyph drawn into a cell_width x height cell: a list of rows of
        0/1 values (None when the font has no such glyph)."""
        g = self.glyphs.get(codepoint)
        if g is None:
            return None
        _, w, h, bx, by, rows = g
        out = [[0] * cell_width for _ in range(self.height)]
        top = self.ascent - (by + h)
        for r in range(h):
            y = top + r
            if not 0 <= y < self.height:
                continue
            for c in range(w):
                x = bx + c
                if 0 <= x < cell_width and (rows[r] >> (w - 1 - c)) & 1:
                    out[y][x] = 1
        return out


def read_bdf(path):
    ascent = descent = None
    bbox = None
    glyphs = {}
    with open(path, encoding='latin-1') as f:
        lines = iter(f.read().splitlines())
    for line in lines:
        parts = line.split()
        if not parts:
            continue
        key = parts[0]
        if key == 'FONTBOUNDINGBOX':
            bbox = tuple(int(v) for v in parts[1:5])
        elif key == 'FONT_ASCENT':
            ascent = int(parts[1])
        elif key == 'FONT_DESCENT':
            descent = int(parts[1])
        elif key == 'STARTCHAR':
            enc, adv, box, rows = None, None, bbox, []
            for line in lines:
                parts = line.split()
                if not parts:
                    continue
                if parts[0] == 'ENCODING':
                    enc = int(parts[1])
                elif parts[0] == 'DWIDTH':
                    adv = int(parts[1])
                elif parts[0] == 'BBX':
                    box = tuple(int(v) for v in parts[1:5])
                elif parts[0] == 'BITMAP':
                    for line in lines:
                        if line.strip() == 'ENDCHAR':
                            break
                        rows.append(line.strip())
                    break
            if enc is None or enc < 0 or box is None:
                continue
            w, h, bx, by = box
            nbits = len(rows[0]) * 4 if rows else 0
            values = [int(r, 16) >> (nbits - w) if w <= nbits else int(r, 16) << (w - nbits) for r in rows]
            values = (values + [0] * h)[:h]
            glyphs[enc] = (adv if adv is not None else w, w, h, bx, by, values)
    if bbox is None:
        raise ValueError(f'{path}: no FONTBOUNDINGBOX')
    if ascent is None:
        ascent = bbox[1] + bbox[3]
    if descent is None:
        descent = -bbox[3]
    return Font(ascent, descent, glyphs)


def read_hex(path, ascent=14, descent=2):
    """GNU-hex: 'XXXX:hexdigits' per line, 16 rows of 8 or 16 pixels."""
    glyphs = {}
    with open(path) as f:
        for line in f:
            line = line.strip()
            if not line or ':' not in line:
                continue
            cp, data = line.split(':', 1)
            h = ascent + descent
            w = len(data) * 4 // h
            if w == 0:
                continue
            step = w // 4
            rows = [int(data[i * step:(i + 1) * step], 16) for i in range(h)]
            glyphs[int(cp, 16)] = (w, w, h, 0, -descent, rows)
    return Font(ascent, descent, glyphs)


def read_font(path):
    return read_hex(path) if path.endswith('.hex') else read_bdf(path)
