#!/usr/bin/env python3
"""Reads a screenshot of the program's window (PPM on standard input, as ImageMagick writes it with
"convert shot.png ppm:-") and prints where the logo's underline sits in the window's red panel:
"panel_left panel_width bar_left bar_width". The underline is the first row, from the top of the
panel, with an unbroken white run longer than a quarter of the panel's width (the text's strokes
are short). Exits 1 when there is no panel or no underline."""
import sys

RED = (179, 21, 21)


def read_ppm(data):
    fields = []
    position = 0
    while len(fields) < 4:
        while data[position:position + 1].isspace():
            position += 1
        if data[position:position + 1] == b"#":
            position = data.index(b"\n", position) + 1
            continue
        end = position
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[position:end])
        position = end
    if fields[0] != b"P6" or int(fields[3]) != 255:
        raise ValueError("not an 8-bit PPM")
    width, height = int(fields[1]), int(fields[2])
    return width, height, data[position + 1:]


def main():
    width, height, pixels = read_ppm(sys.stdin.buffer.read())

    def pixel(x, y):
        at = 3 * (y * width + x)
        return pixels[at], pixels[at + 1], pixels[at + 2]

    def is_red(x, y):
        return all(abs(c - r) <= 12 for c, r in zip(pixel(x, y), RED))

    def is_white(x, y):
        return all(c >= 225 for c in pixel(x, y))

    reds = [(x, y) for y in range(0, height, 2) for x in range(0, width, 2) if is_red(x, y)]
    if not reds:
        print("no red panel on the screen", file=sys.stderr)
        return 1
    left = min(x for x, _ in reds)
    right = max(x for x, _ in reds) + 1
    top = min(y for _, y in reds)
    bottom = max(y for _, y in reds) + 1
    panel_width = right - left
    for y in range(top, bottom):
        run_start, run = None, (0, 0)
        for x in range(left, right + 1):
            if x < right and is_white(x, y):
                run_start = x if run_start is None else run_start
                continue
            if run_start is not None and x - run_start > run[1]:
                run = (run_start, x - run_start)
            run_start = None
        if run[1] > panel_width // 4:
            print(left, panel_width, run[0], run[1])
            return 0
    print("no underline in the panel", file=sys.stderr)
    return 1


if __name__ == "__main__":
    sys.exit(main())
