#!/usr/bin/env python3
"""Writes the program icon (program.ico) and the link's hand cursor (hand.cur).

Both are drawn here from pixel maps so that the images have a source anyone can edit; run this
script again after changing a map and commit its output beside it.
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))

# Program icon, 32 x 32: a quill on a dark blue tile. One character per pixel.
#   . tile   # quill vane   | quill shaft   o ink   (space) transparent
ICON = [
    "                                ",
    "  ............................  ",
    " .............................. ",
    " ...........................##. ",
    " ..........................###. ",
    " ........................####.. ",
    " .......................#####.. ",
    " .....................######... ",
    " ....................######.... ",
    " ..................#######..... ",
    " .................#######...... ",
    " ................#######....... ",
    " ...............#######........ ",
    " ..............######|......... ",
    " .............######|.......... ",
    " ............#####|............ ",
    " ...........####|.............. ",
    " ..........###|................ ",
    " ..........##|................. ",
    " .........#|................... ",
    " ........|..................... ",
    " .......|...................... ",
    " ......|....................... ",
    " .....|........................ ",
    " ....o......................... ",
    " ...ooo........................ ",
    " ...ooo........................ ",
    " .............................. ",
    " .............................. ",
    " .............................. ",
    "  ............................  ",
    "                                ",
]
ICON_COLOURS = {  # RGBA
    ".": (24, 52, 110, 255),
    "#": (245, 240, 225, 255),
    "|": (190, 170, 120, 255),
    "o": (20, 20, 20, 255),
    " ": (0, 0, 0, 0),
}

# Hand cursor, 32 x 32, monochrome. Hot spot at the tip of the pointing finger.
#   # black outline   . white fill   (space) transparent
CURSOR = [
    "     ##                         ",
    "    #..#                        ",
    "    #..#                        ",
    "    #..#                        ",
    "    #..#                        ",
    "    #..###                      ",
    "    #..#..###                   ",
    "    #..#..#..##                 ",
    "    #..#..#..#.#                ",
    "### #..#..#..#..#               ",
    "#..##..........#                ",
    "#...#..........#                ",
    " #..#..........#                ",
    "  #............#                ",
    "  #............#                ",
    "   #...........#                ",
    "   #..........#                 ",
    "    #.........#                 ",
    "    #........#                  ",
    "     #.......#                  ",
    "     #.......#                  ",
    "     #########                  ",
] + [" " * 32] * 10
CURSOR_HOT_SPOT = (5, 0)


def icon_image(rows):
    """32-bit BGRA DIB with its AND mask, rows bottom-up as a DIB stores them."""
    size = len(rows)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = b""
    mask = b""
    for row in reversed(rows):
        mask_bits = 0
        for x, ch in enumerate(row):
            r, g, b, a = ICON_COLOURS[ch]
            pixels += bytes((b, g, r, a))
            if a == 0:
                mask_bits |= 1 << (31 - x)
        mask += struct.pack(">I", mask_bits)
    return header + pixels + mask


def cursor_image(rows):
    """Monochrome DIB: XOR bits then AND bits, black and white palette."""
    size = len(rows)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 1, 0, 0, 0, 0, 2, 0)
    palette = bytes((0, 0, 0, 0, 255, 255, 255, 0))
    xor_bits = b""
    and_bits = b""
    for row in reversed(rows):
        xor_word = 0
        and_word = 0
        for x, ch in enumerate(row.ljust(32)):
            bit = 1 << (31 - x)
            if ch == " ":
                and_word |= bit
            elif ch == ".":
                xor_word |= bit
        xor_bits += struct.pack(">I", xor_word)
        and_bits += struct.pack(">I", and_word)
    return header + palette + xor_bits + and_bits


def container(kind, image, size, fields):
    """ICO (kind 1) or CUR (kind 2) file holding one image."""
    directory = struct.pack("<HHH", 0, kind, 1)
    entry = struct.pack("<BBBBHHII", size, size, 0, 0, fields[0], fields[1], len(image), 6 + 16)
    return directory + entry + image


def main():
    for rows in (ICON, CURSOR):
        assert len(rows) == 32 and all(len(r) == 32 for r in rows), "maps are 32 x 32"
    with open(os.path.join(HERE, "program.ico"), "wb") as f:
        f.write(container(1, icon_image(ICON), 32, (1, 32)))
    with open(os.path.join(HERE, "hand.cur"), "wb") as f:
        f.write(container(2, cursor_image(CURSOR), 32, CURSOR_HOT_SPOT))


if __name__ == "__main__":
    main()
