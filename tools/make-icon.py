#!/usr/bin/env python3
"""Draws the application icon: a padlock with a check mark, 32 x 32, 32 bits
per pixel with alpha. Writes app/MAINICON.ico; run it again after a change."""
import math
import struct
import sys
from pathlib import Path

SIZE = 32


def pixel(x, y):
    """Colour (b, g, r, a) of the pixel centred at x + 0.5, y + 0.5 (y downwards)."""
    cx, cy = x + 0.5, y + 0.5
    # Shackle: a ring of radius 7..10 around (16, 13), upper half only.
    d = math.hypot(cx - 16, cy - 13)
    if cy <= 15 and 6.5 <= d <= 9.5:
        return (150, 150, 150, 255)
    # Body: rounded rectangle from (6, 14) to (26, 29).
    if 6 <= cx <= 26 and 14 <= cy <= 29:
        corner = min(cx - 6, 26 - cx, cy - 14, 29 - cy)
        if corner < 2 and math.hypot(max(0, 2 - min(cx - 6, 26 - cx)), max(0, 2 - min(cy - 14, 29 - cy))) > 2:
            return (0, 0, 0, 0)
        # Check mark in white.
        if on_segment(cx, cy, (11, 21), (15, 25)) or on_segment(cx, cy, (15, 25), (22, 17)):
            return (255, 255, 255, 255)
        edge = corner < 1.2
        return (30, 110, 40, 255) if edge else (50, 170, 60, 255)
    return (0, 0, 0, 0)


def on_segment(px, py, a, b, width=1.4):
    ax, ay = a
    bx, by = b
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(px - (ax + t * dx), py - (ay + t * dy)) <= width


def main():
    rows = []
    mask_rows = []
    for y in reversed(range(SIZE)):  # bottom-up
        row = b""
        mask = 0
        for x in range(SIZE):
            b, g, r, a = pixel(x, y)
            row += bytes((b, g, r, a))
            mask = (mask << 1) | (1 if a == 0 else 0)
        rows.append(row)
        mask_rows.append(struct.pack(">I", mask))
    header = struct.pack("<IiiHHIIiiII", 40, SIZE, SIZE * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    image = header + b"".join(rows) + b"".join(mask_rows)
    directory = struct.pack("<HHH", 0, 1, 1) + struct.pack("<BBBBHHII", SIZE, SIZE, 0, 0, 1, 32, len(image), 22)
    out = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).resolve().parent.parent / "app" / "MAINICON.ico"
    out.write_bytes(directory + image)


if __name__ == "__main__":
    main()
