#!/usr/bin/python3
"""The image codecs against ImageMagick and Pillow.

ImageMagick's convert makes the inputs (every PNG colour type and bit depth,
interlaced or not, palettes, transparency; BMPs of every bit count, RLE and
header form; GIFs plain, interlaced, transparent and animated; JPEGs baseline,
progressive, greyscale), kesto loads them and writes the pixels it decoded,
and those must equal ImageMagick's decoding. Files kesto writes must decode
to the same pixels with ImageMagick and with Pillow.

    codecs_test.py path/to/kesto
"""

import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

from PIL import Image

KESTO = sys.argv[1]
WORK = tempfile.mkdtemp(prefix="kesto-codecs-")
failures = []


def run(*args, **kw):
    return subprocess.run(args, check=True, capture_output=True, **kw).stdout


def kesto(script):
    done = subprocess.run([KESTO, "-cs", script], cwd=WORK, capture_output=True, timeout=300)
    if done.returncode != 0:
        sys.exit(f"kesto failed on {script}: {done.stdout.decode()} {done.stderr.decode()}")


def convert(*args):
    run("convert", *args)


def path(name):
    return os.path.join(WORK, name)


def magick_rgba16(file, frame=None):
    """ImageMagick's pixels of [file]: 16-bit red, green, blue, alpha."""
    source = file if frame is None else f"{file}[{frame}]"
    raw = run("convert", source, "-depth", "16", "-endian", "MSB", "rgba:-")
    return struct.unpack(f">{len(raw) // 2}H", raw)


def expected_pixels(rgba16):
    """What the readers make of those pixels: the high byte of each colour,
    blue, green, red, alpha, where alpha 0 is opaque; fully transparent
    pixels are transparent black."""
    out = bytearray()
    for i in range(0, len(rgba16), 4):
        r, g, b, a = rgba16[i : i + 4]
        if a == 65535:
            out += bytes((b >> 8, g >> 8, r >> 8, 0))
        elif a == 0:
            out += bytes((0, 0, 0, 255))
        else:
            out += bytes((b >> 8, g >> 8, r >> 8, min(255, (65535 - a) // 255)))
    return bytes(out)


def first_difference(got, want, width):
    for i in range(0, min(len(got), len(want)), 4):
        if got[i : i + 4] != want[i : i + 4]:
            return f"pixel {i // 4 % width}x{i // 4 // width}: got {got[i:i+4].hex()} want {want[i:i+4].hex()}"
    return f"length {len(got)} want {len(want)}"


def kesto_decode(files):
    """Loads each file in kesto; returns {file: [(size, bgra bytes) per frame]} or {file: error text}."""
    script = path("decode.k")
    with open(script, "w") as f:
        f.write("KESTO []\n")
        for n, name in enumerate(files):
            f.write(
                f"""either error? e: try [i: load %{name}] [
    write %{name}.err mold get in disarm e 'id
] [
    frames: either block? i [i] [reduce [i]]
    write %{name}.count form length? frames
    repeat k length? frames [
        im: pick frames k
        write/binary join %{name}. [k ".raw"] to binary! im
    ]
]
"""
            )
    kesto(script)
    results = {}
    for name in files:
        if os.path.exists(path(name + ".err")):
            results[name] = open(path(name + ".err")).read()
            continue
        frames = []
        for k in range(1, int(open(path(name + ".count")).read()) + 1):
            raw = open(path(f"{name}.{k}.raw"), "rb").read()
            frames.append(raw)
        results[name] = frames
    return results


def check(name, got, want, width):
    if got != want:
        failures.append(f"{name}: {first_difference(got, want, width)}")


# --- inputs -------------------------------------------------------------------

W, H = 37, 23  # not a multiple of 8: every Adam7 pass has a partial column and row
convert("-size", f"{W}x{H}", "-seed", "7", "plasma:", "-depth", "16", path("colour.png"))
convert(path("colour.png"), "(", "-size", f"{W}x{H}", "gradient:", "-rotate", "90", "-resize", f"{W}x{H}!", ")",
        "-alpha", "off", "-compose", "CopyOpacity", "-composite", "-depth", "16", path("alpha.png"))
# alpha.png's alpha runs from opaque to fully transparent; cut.png has only
# opaque and fully transparent pixels (what palettes and keys can hold).
convert(path("alpha.png"), "-channel", "A", "-threshold", "50%", "+channel", path("cut.png"))

png_cases = []
for interlace in ("none", "PNG"):
    tag = "i" if interlace == "PNG" else "p"
    variants = [("grey", "colour.png", 0, d, ["-colorspace", "Gray"]) for d in (1, 2, 4, 8, 16)]
    variants += [("rgb", "colour.png", 2, d, []) for d in (8, 16)]
    variants += [("palette", "colour.png", 3, d, ["-colors", str(min(2 ** d, 200))]) for d in (1, 2, 4, 8)]
    variants += [("palette-alpha", "cut.png", 3, 4, ["-colors", "15"])]
    variants += [("grey-alpha", "alpha.png", 4, d, ["-colorspace", "Gray"]) for d in (8, 16)]
    variants += [("rgba", "alpha.png", 6, d, []) for d in (8, 16)]
    for kind, source, colour_type, depth, extra in variants:
        name = f"{kind}-{depth}-{tag}.png"
        convert(path(source), *extra, "-interlace", interlace, "-define", f"png:color-type={colour_type}",
                "-define", f"png:bit-depth={depth}", "-depth", str(depth), path(name))
        png_cases.append(name)
# Each filter on its own (ImageMagick's quality: tens the zlib level, ones the filter).
for f in range(5):
    name = f"filter-{f}.png"
    convert(path("alpha.png"), "-quality", f"9{f}", "-depth", "8", path(name))
    png_cases.append(name)
# Transparency keys and palette alphas, as Pillow writes them.
base = Image.open(path("colour.png")).convert("RGB").quantize(12).convert("RGB")
key = base.getpixel((3, 3))
base.save(path("rgb-key.png"), transparency=key)
grey = base.convert("L")
grey.save(path("grey-key.png"), transparency=grey.getpixel((5, 5)))
pal = base.quantize(12)
pal.save(path("palette-trns.png"), transparency=bytes([0, 128, 255, 40] + [255] * 8))
png_cases += ["rgb-key.png", "grey-key.png", "palette-trns.png"]

bmp_cases = {
    "true-24.bmp": ["-type", "TrueColor", "BMP3:"],
    "pal-8.bmp": ["-type", "Palette", "BMP3:"],
    "pal-4.bmp": ["-colors", "16", "-type", "Palette", "BMP3:"],
    "pal-1.bmp": ["-type", "Bilevel", "BMP3:"],
    "rle-8.bmp": ["-type", "Palette", "-compress", "RLE", "BMP3:"],
    "v5-pal-8.bmp": ["-type", "Palette", "BMP:"],
    "os2-24.bmp": ["-type", "TrueColor", "BMP2:"],
    "os2-pal-8.bmp": ["-type", "Palette", "BMP2:"],
}
for name, args in bmp_cases.items():
    *opts, fmt = args
    convert(path("colour.png"), *opts, fmt + path(name))

convert(path("colour.png"), path("plain.gif"))
convert(path("colour.png"), "-interlace", "GIF", path("interlaced.gif"))
convert(path("cut.png"), path("transparent.gif"))
convert("-size", "160x120", "-seed", "3", "plasma:", "+noise", "Random", path("noisy.gif"))  # fills the LZW table
convert("-size", "9x5", "xc:red", "xc:lime", "xc:blue", path("anim.gif"))

jpeg_cases = {
    "baseline.jpg": ["-quality", "85"],
    "full-chroma.jpg": ["-sampling-factor", "1x1", "-quality", "92"],
    "progressive.jpg": ["-interlace", "JPEG"],
    "grey.jpg": ["-colorspace", "Gray"],
}
for name, opts in jpeg_cases.items():
    convert(path("colour.png"), *opts, path(name))
convert(path("colour.png"), "-colorspace", "CMYK", path("cmyk.jpg"))

# --- decoding -------------------------------------------------------------------

gif_cases = ["plain.gif", "interlaced.gif", "transparent.gif", "noisy.gif", "anim.gif"]
all_files = png_cases + list(bmp_cases) + gif_cases + list(jpeg_cases) + ["cmyk.jpg"]
decoded = kesto_decode(all_files)


def frames_of(name):
    got = decoded[name]
    if isinstance(got, str):
        failures.append(f"{name}: kesto raised {got}")
        return None
    return got


for name in png_cases + list(bmp_cases):
    got = frames_of(name)
    if got is None:
        continue
    width = Image.open(path(name)).size[0]
    check(name, got[0], expected_pixels(magick_rgba16(path(name))), width)

for name in gif_cases:
    got = frames_of(name)
    if got is None:
        continue
    frames = Image.open(path(name)).n_frames
    if len(got) != frames:
        failures.append(f"{name}: {len(got)} frames, want {frames}")
        continue
    width = Image.open(path(name)).size[0]
    for k in range(frames):
        want = bytearray(expected_pixels(magick_rgba16(path(name), k)))
        # A transparent GIF pixel keeps its palette colour: compare alpha only.
        mine = bytearray(got[k])
        for i in range(3, len(want), 4):
            if want[i] == 255 and mine[i] == 255:
                mine[i - 3 : i] = want[i - 3 : i]
        check(f"{name}[{k}]", bytes(mine), bytes(want), width)

for name in jpeg_cases:
    got = frames_of(name)
    if got is None:
        continue
    im = Image.open(path(name)).convert("RGB")
    want = bytearray()
    for r, g, b in im.getdata():
        want += bytes((b, g, r, 0))
    check(name + " (Pillow)", got[0], bytes(want), im.size[0])
    check(name + " (ImageMagick)", got[0], expected_pixels(magick_rgba16(path(name))), im.size[0])

if decoded["cmyk.jpg"] != "bad-image":
    failures.append(f"cmyk.jpg: want bad-image, got {decoded['cmyk.jpg'] if isinstance(decoded['cmyk.jpg'], str) else 'an image'}")

# --- writing --------------------------------------------------------------------


def png_chunks(data):
    at, chunks = 8, []
    while at < len(data):
        (length,) = struct.unpack(">I", data[at : at + 4])
        kind = data[at + 4 : at + 8]
        body = data[at + 8 : at + 8 + length]
        (crc,) = struct.unpack(">I", data[at + 8 + length : at + 12 + length])
        if crc != zlib.crc32(kind + body):
            failures.append(f"written PNG: bad CRC on {kind}")
        chunks.append((kind, body))
        at += 12 + length
    return chunks


convert("-size", "300x200", "-seed", "5", "plasma:", "+noise", "Random", "-depth", "8", path("big.png"))
with open(path("write.k"), "w") as f:
    f.write(
        """KESTO []
foreach name [%alpha.png %colour.png %big.png] [
    i: load name
    write/binary join %kept- [name ".raw"] to binary! i
    save/png join %out- name i
    save/bmp join %out- [name ".bmp"] i
]
"""
    )
kesto(path("write.k"))

for name, colour_type in (("alpha.png", 6), ("colour.png", 2), ("big.png", 2)):
    kept = open(path(f"kept-{name}.raw"), "rb").read()
    written = open(path(f"out-{name}"), "rb").read()
    chunks = png_chunks(written)
    kinds = [k for k, _ in chunks]
    if kinds[0] != b"IHDR" or kinds[1] != b"tEXt" or kinds[-1] != b"IEND":
        failures.append(f"out-{name}: chunks {kinds}")
    if chunks[0][1][8:10] != bytes((8, colour_type)):
        failures.append(f"out-{name}: depth and colour type {chunks[0][1][8:10].hex()}, want 08{colour_type:02x}")
    if chunks[1][1] != b"Software\0KESTO/Duro":
        failures.append(f"out-{name}: tEXt {chunks[1][1]!r}")
    idat = [len(b) for k, b in chunks if k == b"IDAT"]
    if any(n != 65536 for n in idat[:-1]) or not 0 < idat[-1] <= 65536:
        failures.append(f"out-{name}: IDAT pieces {idat}")
    if name == "big.png" and len(idat) < 2:
        failures.append("out-big.png: expected several IDAT pieces")
    width = Image.open(path(name)).size[0]
    # The written alpha is 255 - the stored one: opaque 255.
    want_rgba = bytearray()
    for i in range(0, len(kept), 4):
        b, g, r, a = kept[i : i + 4]
        want_rgba += bytes((r, g, b, 255 - a))
    want_rgba = bytes(want_rgba)
    pillow = Image.open(path(f"out-{name}")).convert("RGBA").tobytes()
    if pillow != want_rgba:
        failures.append(f"out-{name}: Pillow decodes other pixels")
    magick = run("convert", path(f"out-{name}"), "-depth", "8", "rgba:-")
    if magick != want_rgba:
        failures.append(f"out-{name}: ImageMagick decodes other pixels")
    # BMP drops alpha.
    want_rgb = bytes(want_rgba[i] for i in range(len(want_rgba)) if i % 4 != 3)
    bmp = path(f"out-{name}.bmp")
    if Image.open(bmp).convert("RGB").tobytes() != want_rgb:
        failures.append(f"out-{name}.bmp: Pillow decodes other pixels")
    if run("convert", bmp, "-depth", "8", "rgb:-") != want_rgb:
        failures.append(f"out-{name}.bmp: ImageMagick decodes other pixels")

if failures:
    print("\n".join(failures))
    print(f"{len(failures)} failures (files in {WORK})")
    sys.exit(1)
shutil.rmtree(WORK)
print(f"codecs: {len(all_files)} decoded files and 3 written images agree with ImageMagick and Pillow")
