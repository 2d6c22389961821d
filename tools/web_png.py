#!/usr/bin/env python3
"""PNG files made smaller for the browser's download, with the same pixels.

    web_png.py [--stored] IN.png OUT.png             a picture, re-encoded
    web_png.py [--stored] --atlas IN.atlas FONT OUT  a font atlas (tools/font_bake's
                                                     file), its picture re-encoded
                                                     and marked as baked from FONT

The game's own PNG writer (stb) packs well enough for the desktop; here each
picture is re-packed with the row filter that packs it best and zlib's
strongest level, or with --stored that filter and no packing at all, for a
file that is sent packed as a whole (the browser's data file goes out as
brotli, which packs the filtered rows better than zlib does, and the game
then reads them without inflating). A font atlas is the same bake for a font cut down to the
glyphs it covers (the outlines are unchanged), so it is marked with the cut
font's size and fingerprint, which the game checks the atlas against.
"""
import struct
import sys
import zlib

SIGNATURE = b'\x89PNG\r\n\x1a\n'
CHANNELS = {0: 1, 2: 3, 4: 2, 6: 4}  # grey, RGB, grey+alpha, RGBA


def chunks(png):
    if png[:8] != SIGNATURE:
        raise ValueError('not a PNG file')
    at = 8
    while at < len(png):
        (size,) = struct.unpack('>I', png[at:at + 4])
        yield png[at + 4:at + 8], png[at + 8:at + 8 + size]
        at += 12 + size


def chunk(kind, data):
    return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data) & 0xffffffff)


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    return a if pa <= pb and pa <= pc else (b if pb <= pc else c)


def unfilter(raw, width, height, bpp):
    stride = width * bpp
    rows, prev = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for x in range(stride):
            a = line[x - bpp] if x >= bpp else 0
            b = prev[x]
            c = prev[x - bpp] if x >= bpp else 0
            line[x] = (line[x] + (0, a, b, (a + b) // 2, paeth(a, b, c) if kind == 4 else 0)[kind]) & 255
        rows.append(bytes(line))
        prev = line
    return rows


def filtered(rows, kind, bpp):
    out, prev = bytearray(), bytes(len(rows[0]))
    for line in rows:
        out.append(kind)
        for x in range(len(line)):
            a = line[x - bpp] if x >= bpp else 0
            b = prev[x]
            c = prev[x - bpp] if x >= bpp else 0
            out.append((line[x] - (0, a, b, (a + b) // 2, paeth(a, b, c))[kind]) & 255)
        prev = line
    return bytes(out)


def repack(png, stored=False):
    head, data, keep = None, b'', []
    for kind, body in chunks(png):
        if kind == b'IHDR':
            head = body
        elif kind == b'IDAT':
            data += body
        elif kind not in (b'IEND',) and kind[0] & 0x20 == 0:  # critical chunks other than these (PLTE)
            keep.append((kind, body))
    width, height, depth, colour, _, _, interlace = struct.unpack('>IIBBBBB', head)
    if depth != 8 or interlace != 0 or colour not in CHANNELS:
        return png  # not a kind this packs; kept as it is
    bpp = CHANNELS[colour]
    rows = unfilter(zlib.decompress(data), width, height, bpp)
    packed = min(((zlib.compress(filtered(rows, kind, bpp), 9), kind) for kind in range(5)), key=lambda p: len(p[0]))
    # Stored: the filtered rows left unpacked (zlib's stored blocks), for a
    # file that goes out packed as a whole, where brotli packs them better.
    best = zlib.compress(filtered(rows, packed[1], bpp), 0) if stored else packed[0]
    out = SIGNATURE + chunk(b'IHDR', head) + b''.join(chunk(k, b) for k, b in keep)
    out += chunk(b'IDAT', best) + chunk(b'IEND', b'')
    return out if stored or len(out) < len(png) else png


def fingerprint(data):
    h = 14695981039346656037
    for byte in data:
        h = ((h ^ byte) * 1099511628211) & 0xffffffffffffffff
    return h


def main(argv):
    stored = '--stored' in argv
    argv = [a for a in argv if a != '--stored']
    if len(argv) == 2 and not argv[0].startswith('--'):
        with open(argv[0], 'rb') as f:
            out = repack(f.read(), stored)
        with open(argv[1], 'wb') as f:
            f.write(out)
        return 0
    if len(argv) == 4 and argv[0] == '--atlas':
        with open(argv[1], 'rb') as f:
            atlas = f.read()
        with open(argv[2], 'rb') as f:
            font = f.read()
        # "ZZFA", the version (u32), then the font's size and fingerprint (u64 each).
        at = atlas.find(SIGNATURE)
        if atlas[:4] != b'ZZFA' or at < 24:
            print('web_png.py: %s: not a font atlas' % argv[1], file=sys.stderr)
            return 1
        head = atlas[:8] + struct.pack('<QQ', len(font), fingerprint(font)) + atlas[24:at]
        with open(argv[3], 'wb') as f:
            f.write(head + repack(atlas[at:], stored))
        return 0
    print(__doc__.strip(), file=sys.stderr)
    return 2


if __name__ == '__main__':
    try:
        sys.exit(main(sys.argv[1:]))
    except (OSError, ValueError, zlib.error, struct.error) as error:
        print('web_png.py: %s' % error, file=sys.stderr)
        sys.exit(1)
