#!/usr/bin/env python3
"""Packs PNG images (one per size) into a Windows icon file, each image kept as PNG.

png_to_ico.py OUT.ico IN.png...
"""
import struct
import sys


def main(out_path, png_paths):
    images = []
    for path in png_paths:
        with open(path, "rb") as f:
            data = f.read()
        width, height = struct.unpack(">II", data[16:24])  # the PNG's IHDR
        images.append((width, height, data))
    header = struct.pack("<HHH", 0, 1, len(images))
    offset = len(header) + 16 * len(images)
    entries, blobs = b"", b""
    for width, height, data in images:
        entries += struct.pack("<BBBBHHII", width % 256, height % 256, 0, 0, 1, 32, len(data), offset + len(blobs))
        blobs += data
    with open(out_path, "wb") as f:
        f.write(header + entries + blobs)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2:])
