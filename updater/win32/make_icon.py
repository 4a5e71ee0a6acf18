#!/usr/bin/env python3
"""Writes the updater's icon (qfupdate.ico): a green arrow pointing down into a tray.

The image is drawn here from a pixel map so that it has a source anyone can edit; run this
script again after changing the map and commit its output beside it.
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))

# 32 x 32, one character per pixel.
#   = arrow   - arrow edge   # tray   + tray edge   (space) transparent
ICON = [
    "                                ",
    "                                ",
    "            --------            ",
    "            -======-            ",
    "            -======-            ",
    "            -======-            ",
    "            -======-            ",
    "            -======-            ",
    "            -======-            ",
    "            -======-            ",
    "            -======-            ",
    "            -======-            ",
    "     --------======--------     ",
    "      -==================-      ",
    "       -================-       ",
    "        -==============-        ",
    "  +++    -============-    +++  ",
    "  +#+     -==========-     +#+  ",
    "  +#+      -========-      +#+  ",
    "  +#+       -======-       +#+  ",
    "  +#+        -====-        +#+  ",
    "  +#+         -==-         +#+  ",
    "  +#+          --          +#+  ",
    "  ++++++++++++++++++++++++++++  ",
    "  +##########################+  ",
    "  +##########################+  ",
    "  +##########################+  ",
    "  ++++++++++++++++++++++++++++  ",
    "                                ",
    "                                ",
    "                                ",
    "                                ",
]
COLOURS = {  # RGBA
    "=": (60, 170, 70, 255),
    "-": (20, 90, 30, 255),
    "#": (120, 125, 135, 255),
    "+": (50, 55, 65, 255),
    " ": (0, 0, 0, 0),
}


def icon_image(rows):
    """32-bit BGRA DIB with its AND mask, rows bottom-up as a DIB stores them."""
    size = len(rows)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = b""
    mask = b""
    for row in reversed(rows):
        mask_bits = 0
        for x, ch in enumerate(row):
            r, g, b, a = COLOURS[ch]
            pixels += bytes((b, g, r, a))
            if a == 0:
                mask_bits |= 1 << (31 - x)
        mask += struct.pack(">I", mask_bits)
    return header + pixels + mask


def main():
    assert len(ICON) == 32 and all(len(r) == 32 for r in ICON), "the map is 32 x 32"
    image = icon_image(ICON)
    directory = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", 32, 32, 0, 0, 1, 32, len(image), 6 + 16)
    with open(os.path.join(HERE, "qfupdate.ico"), "wb") as f:
        f.write(directory + entry + image)


if __name__ == "__main__":
    main()
