# Writes the plain RGBA PNG files the data scripts author, without any imaging library.
import os
import struct
import zlib


def writepng(path, width, height, pixel):
    """Writes an 8-bit RGBA PNG at path whose pixel (x, y) is pixel(x, y) -> (r, g, b, a)."""
    rows = bytearray()
    for y in range(height):
        rows.append(0)
        for x in range(width):
            rows.extend(pixel(x, y))
    writepngrows(path, width, height, 6, rows)


def writegreypng(path, width, height, pixel):
    """Writes an 8-bit greyscale PNG at path whose pixel (x, y) is pixel(x, y) -> 0..255."""
    rows = bytearray()
    for y in range(height):
        rows.append(0)
        for x in range(width):
            rows.append(pixel(x, y))
    writepngrows(path, width, height, 0, rows)


def writepngrows(path, width, height, colourtype, rows):
    """Writes filtered rows (a filter byte 0 before each) as an 8-bit PNG of that colour type."""
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, colourtype, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(bytes(rows), 9))
    png += chunk(b"IEND", b"")
    directory = os.path.dirname(path)
    if directory:
        os.makedirs(directory, exist_ok=True)
    with open(path, "wb") as f:
        f.write(png)
