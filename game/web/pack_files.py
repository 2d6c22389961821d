#!/usr/bin/env python3
"""Packs files into one file the page fetches and unpacks into the game's files.

    pack_files.py OUT NAME=FILE...

NAME is the file's path under /assets (clips/Click.ogg). The files go in
smallest first, so that the page can hand each to the game as soon as its
last byte came. OUT is:

    4 bytes    the length N of the index, little-endian
    N bytes    the index, JSON: [[NAME, SIZE], ...] in the order of the bytes
    the files' bytes, one after the other

The same files give the same bytes.
"""
import json
import os
import struct
import sys


def main(argv):
    if len(argv) < 2:
        sys.stderr.write(__doc__)
        return 2
    out, entries = argv[0], []
    for arg in argv[1:]:
        name, sep, path = arg.partition('=')
        if not sep or not name or not path:
            sys.stderr.write(f'pack_files.py: expected NAME=FILE, got {arg!r}\n')
            return 2
        with open(path, 'rb') as f:
            entries.append((name, f.read()))
    entries.sort(key=lambda e: (len(e[1]), e[0]))
    index = json.dumps([[name, len(data)] for name, data in entries], separators=(',', ':')).encode()
    tmp = out + '.tmp'
    with open(tmp, 'wb') as f:
        f.write(struct.pack('<I', len(index)))
        f.write(index)
        for _, data in entries:
            f.write(data)
    os.replace(tmp, out)
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
