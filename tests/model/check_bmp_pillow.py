"""BMP files made by ImageMagick, shown by the board through OnDiskBitmap
in a TileGrid and compared, pixel for pixel, with what Pillow reads.

Every header form ImageMagick writes (BMP3: 40 bytes, BMP: 124 bytes, BMP2:
the 12-byte core header) at every depth it writes, plus forms derived from
them by rewriting the header: rows stored top-down (negative height),
16-bit pixels without bit fields, and a colours-used count above 2^bits.
The panel is 16-bit RGB565, so both sides are compared as RGB565.
Files that cannot be shown (RLE, bit fields without masks, 0 bits per
pixel, bad signatures and header sizes) must give the documented errors.

Runs with Debian's python3 (Pillow is python3-pil).
"""
import argparse
import io
import os
import random
import struct
import subprocess
import sys
import tempfile

from PIL import Image

CONVERT = "/usr/bin/convert"


def rgb565(r, g, b):
    return (r >> 3) << 11 | (g >> 2) << 5 | (b >> 3)


def source_image(workdir, w, h, seed):
    rng = random.Random(seed)
    path = os.path.join(workdir, "src%d.ppm" % seed)
    with open(path, "wb") as f:
        f.write(b"P6 %d %d 255\n" % (w, h) + bytes(rng.randrange(256) for _ in range(w * h * 3)))
    return path


def magick(src, fmt, *options):
    out = subprocess.run([CONVERT, src, *options, fmt + "-"], capture_output=True, check=True)
    return out.stdout


def top_down(data):
    """The same image with its rows stored first row first."""
    offset, = struct.unpack_from("<I", data, 10)
    header_size, = struct.unpack_from("<I", data, 14)
    if header_size == 12:
        return None  # the core header's height is unsigned
    width, height, _, bits = struct.unpack_from("<iiHH", data, 18)
    stride = (width * bits + 31) // 32 * 4
    rows = [data[offset + i * stride:offset + (i + 1) * stride] for i in range(height)]
    out = bytearray(data[:offset]) + b"".join(reversed(rows)) + data[offset + height * stride:]
    struct.pack_into("<i", out, 22, -height)
    return bytes(out)


def plain_16bit(data):
    """A 5-5-5 file with bit fields rewritten as a 40-byte header without them."""
    offset, = struct.unpack_from("<I", data, 10)
    pixels = data[offset:]
    info = bytearray(data[14:54])
    struct.pack_into("<I", info, 0, 40)
    struct.pack_into("<I", info, 16, 0)
    head = b"BM" + struct.pack("<IHHI", 54 + len(pixels), 0, 0, 54)
    return head + bytes(info) + pixels


def many_colors(data):
    """Colours used raised past 2^bits: the count must be clamped."""
    out = bytearray(data)
    struct.pack_into("<I", out, 46, 100000)
    return bytes(out)


def pillow_565(data):
    im = Image.open(io.BytesIO(data))
    im.load()
    rgb = im.convert("RGB")
    return [[rgb565(*rgb.getpixel((x, y))) for x in range(im.width)] for y in range(im.height)]


def board_565(render, workdir, name, data):
    program = os.path.join(workdir, name + ".py")
    with open(program, "w") as f:
        f.write("import displayio, io\n")
        f.write("odb = displayio.OnDiskBitmap(io.BytesIO(%r))\n" % data)
        f.write("W, H = odb.width, odb.height\n")
        f.write("root = displayio.Group()\n")
        f.write("root.append(displayio.TileGrid(odb, pixel_shader=odb.pixel_shader))\n")
    out = subprocess.run([render, program], capture_output=True, text=True, timeout=60)
    if out.returncode != 0:
        return None, out.stderr.strip()
    rows = [line for line in out.stdout.splitlines() if not line.startswith("frame")]
    return [[int(line[i:i + 4], 16) for i in range(0, len(line), 4)] for line in rows], None


def error_cases(src):
    bmp3_24 = magick(src, "BMP3:", "-type", "truecolor")
    zero_bits = bytearray(bmp3_24)
    struct.pack_into("<H", zero_bits, 28, 0)
    bad_size = bytearray(bmp3_24)
    struct.pack_into("<I", bad_size, 14, 64)
    short_palette = magick(src, "BMP3:", "-colors", "16", "-type", "palette")[:60]
    return [
        ("rle8", magick(src, "BMP3:", "-colors", "200", "-type", "palette"), "ValueError RLE-compressed BMP not supported"),
        ("rle4", magick(src, "BMP3:", "-colors", "12", "-type", "palette", "-compress", "RLE"),
         "ValueError RLE-compressed BMP not supported"),
        ("masks_missing", magick(src, "BMP3:", "-define", "bmp:subtype=RGB565"), "ValueError Invalid file"),
        ("zero_bits", bytes(zero_bits), "ValueError Invalid file"),
        ("header_size", bytes(bad_size),
         "ValueError Only Windows format, uncompressed BMP supported: given header size is 64"),
        ("short_palette", short_palette, "ValueError Unable to read color palette data"),
        ("signature", b"XM" + bmp3_24[2:], "ValueError Invalid file"),
        ("short", bmp3_24[:20], "ValueError Invalid file"),
    ]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--render", required=True)
    ap.add_argument("--tarnwick", required=True)
    args = ap.parse_args()
    render, tarnwick = os.path.abspath(args.render), os.path.abspath(args.tarnwick)
    workdir = tempfile.mkdtemp(prefix="bmp_pillow_")
    failures = []
    checked = 0
    for seed, (w, h) in enumerate([(13, 7), (1, 1), (33, 5), (8, 9)]):
        src = source_image(workdir, w, h, seed)
        files = {
            "bmp3_1": magick(src, "BMP3:", "-type", "bilevel"),
            "bmp3_4": magick(src, "BMP3:", "-colors", "16", "-type", "palette"),
            "bmp3_8": magick(src, "BMP3:", "-colors", "200", "-type", "palette", "-compress", "none"),
            "bmp3_24": magick(src, "BMP3:", "-type", "truecolor"),
            "bmp_4": magick(src, "BMP:", "-colors", "16", "-type", "palette"),
            "bmp_8": magick(src, "BMP:", "-colors", "200", "-type", "palette", "-compress", "none"),
            "bmp_16_565": magick(src, "BMP:", "-define", "bmp:subtype=RGB565"),
            "bmp_16_555": magick(src, "BMP:", "-define", "bmp:subtype=RGB555"),
            "bmp_24": magick(src, "BMP:", "-define", "bmp:subtype=RGB888"),
            "bmp_32": magick(src, "BMP:", "-type", "truecolormatte"),
            "bmp2_1": magick(src, "BMP2:", "-type", "bilevel"),
            "bmp2_4": magick(src, "BMP2:", "-colors", "16", "-type", "palette"),
            "bmp2_8": magick(src, "BMP2:", "-colors", "200", "-type", "palette", "-compress", "none"),
            "bmp2_24": magick(src, "BMP2:", "-type", "truecolor"),
        }
        files["plain_16_555"] = plain_16bit(files["bmp_16_555"])
        files["bmp3_4_many_colors"] = many_colors(files["bmp3_4"])
        for name in list(files):
            if not name.startswith("plain") and "many" not in name:
                flipped = top_down(files[name])
                if flipped is not None:
                    files[name + "_top_down"] = flipped
        for name, data in sorted(files.items()):
            label = "%s %dx%d" % (name, w, h)
            try:
                # A clamped colours-used count shows as the file it came from.
                want = pillow_565(files["bmp3_4"] if "many_colors" in name else data)
            except Exception as e:  # Pillow refuses some forms it cannot read; the board must show them anyway
                want = None
                if name.startswith("bmp_16_555"):
                    # The 5-5-5 masks are plain: decode the file ourselves.
                    want = decode_555(data)
                else:
                    failures.append("%s: Pillow cannot read it: %s" % (label, e))
                    continue
            got, err = board_565(render, workdir, "%s_%d" % (name, seed), data)
            checked += 1
            if err is not None:
                failures.append("%s: %s" % (label, err))
            elif got != want:
                diff = next((x, y) for y in range(h) for x in range(w) if got[y][x] != want[y][x])
                failures.append("%s: pixel %r is %04x, Pillow %04x" % (label, diff, got[diff[1]][diff[0]],
                                                                      want[diff[1]][diff[0]]))
    # The refusals, through a file path on the host folder.
    src = source_image(workdir, 13, 7, 9)
    program = ["import displayio"]
    expected = []
    for name, data, message in error_cases(src):
        with open(os.path.join(workdir, name + ".bmp"), "wb") as f:
            f.write(data)
        program.append("try:\n    displayio.OnDiskBitmap(%r)\n    print('accepted')\n"
                       "except Exception as e:\n    print(type(e).__name__, e)" % (name + ".bmp"))
        expected.append(message)
    program.append("try:\n    displayio.OnDiskBitmap(open('rle8.bmp'))\nexcept Exception as e:\n"
                   "    print(type(e).__name__, e)")
    expected.append("TypeError file must be a file opened in byte mode")
    path = os.path.join(workdir, "errors.py")
    with open(path, "w") as f:
        f.write("\n".join(program) + "\n")
    out = subprocess.run([tarnwick, "run", path], capture_output=True, text=True, timeout=60, cwd=workdir)
    lines = out.stdout.splitlines()
    for i, message in enumerate(expected):
        got = lines[i] if i < len(lines) else out.stderr.strip()
        if got != message:
            failures.append("error case %d: %r, expected %r" % (i, got, message))
    for f in failures:
        print(f)
    print("%d files shown, %d error cases, %d failures" % (checked, len(expected), len(failures)))
    return 1 if failures else 0


def decode_555(data):
    offset, = struct.unpack_from("<I", data, 10)
    width, height = struct.unpack_from("<ii", data, 18)
    stride = (width * 2 + 3) // 4 * 4
    rows = []
    for y in range(abs(height)):
        stored = y if height < 0 else abs(height) - 1 - y
        row = []
        for x in range(width):
            v, = struct.unpack_from("<H", data, offset + stored * stride + 2 * x)
            row.append(rgb565(((v >> 10) & 31) * 255 // 31, ((v >> 5) & 31) * 255 // 31, (v & 31) * 255 // 31))
        rows.append(row)
    return rows


if __name__ == "__main__":
    sys.exit(main())
