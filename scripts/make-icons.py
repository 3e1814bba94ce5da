#!/usr/bin/env python3
"""Draws the Orvane application icon: a solar cell (blue wafer, silver busbars,
finger lines) with an illuminated I-V curve and its maximum-power point.

Writes data/icons/orvane.xpm (32x32, 16 colours at most), orvane.png (the same
pixels) and orvane.svg (the same drawing, scalable). Run it after changing the
drawing and commit the three files; the build only installs them."""
import math
import pathlib
import struct
import zlib

SIZE = 32
PALETTE = {  # key: (xpm char, RGB or None)
    "bg": (" ", None),
    "edge": (".", "#0B1F4A"),
    "cell": ("b", "#1A3A7A"),
    "finger": ("f", "#3A62B0"),
    "bus": ("s", "#C8CDD6"),
    "axis": ("w", "#FFFFFF"),
    "curve": ("y", "#FFC20E"),
    "shade": ("o", "#C46A00"),
    "mpp": ("r", "#E0301E"),
}

# The curve in plot coordinates: v, i in [0, 1], i = 1 - (e^{v/a} - 1)/(e^{1/a} - 1).
A = 0.09
X0, X1, Y0, Y1 = 6, 27, 8, 25  # plot box in pixels (y grows downwards)


def current(v):
    return 1 - (math.exp(v / A) - 1) / (math.exp(1 / A) - 1)


def to_px(v, i):
    return X0 + v * (X1 - X0), Y1 - i * (Y1 - Y0)


def mpp():
    v = max((k / 1000 for k in range(1001)), key=lambda v: v * current(v))
    return v, current(v)


def raster():
    img = [["bg"] * SIZE for _ in range(SIZE)]
    for y in range(1, 31):
        for x in range(1, 31):
            border = x in (1, 30) or y in (1, 30)
            img[y][x] = "edge" if border else ("finger" if y % 4 == 3 else "cell")
    for x in (11, 20):
        for y in range(2, 30):
            img[y][x] = "bus"
    for x in range(X0 - 1, X1 + 2):  # V axis
        img[Y1 + 1][x] = "axis"
    for y in range(Y0 - 2, Y1 + 2):  # I axis
        img[y][X0 - 1] = "axis"
    prev = None
    for step in range(0, 401):
        px, py = to_px(step / 400, current(step / 400))
        x, y = round(px), round(py)
        if prev and prev == (x, y):
            continue
        img[y][x] = "curve"
        if y + 1 <= Y1 and img[y + 1][x] != "curve":
            img[y + 1][x] = "shade"
        prev = (x, y)
    mx, my = to_px(*mpp())
    mx, my = round(mx), round(my)
    for dx, dy in ((0, 0), (1, 0), (0, 1), (1, 1)):
        img[my - 1 + dy][mx - 1 + dx] = "mpp"
    return img


def write_xpm(img, path):
    lines = ["/* XPM */", "static const char *orvane_xpm[] = {",
             f'"{SIZE} {SIZE} {len(PALETTE)} 1",']
    for key, (ch, rgb) in PALETTE.items():
        lines.append(f'"{ch} c {rgb or "None"}",')
    rows = ['"' + "".join(PALETTE[k][0] for k in row) + '"' for row in img]
    lines += [r + "," for r in rows[:-1]] + [rows[-1], "};"]
    path.write_text("\n".join(lines) + "\n")


def write_png(img, path):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    raw = b""
    for row in img:
        raw += b"\0"
        for key in row:
            rgb = PALETTE[key][1]
            raw += bytes.fromhex(rgb[1:]) + b"\xff" if rgb else b"\0\0\0\0"
    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")
    path.write_bytes(png)


def write_svg(path):
    c = {k: v[1] for k, v in PALETTE.items()}
    pts = " ".join("%.3f,%.3f" % to_px(k / 200, current(k / 200)) for k in range(201))
    mx, my = to_px(*mpp())
    fingers = "".join(
        f'<rect x="1.5" y="{y}" width="29" height="1" fill="{c["finger"]}"/>' for y in range(3, 30, 4))
    svg = f"""<?xml version="1.0" encoding="UTF-8"?>
<svg xmlns="http://www.w3.org/2000/svg" width="32" height="32" viewBox="0 0 32 32">
  <title>Orvane</title>
  <rect x="1.5" y="1.5" width="29" height="29" rx="1" fill="{c["cell"]}" stroke="{c["edge"]}"/>
  {fingers}
  <rect x="11" y="2" width="1" height="28" fill="{c["bus"]}"/>
  <rect x="20" y="2" width="1" height="28" fill="{c["bus"]}"/>
  <path d="M{X0 - 0.5},{Y0 - 2} V{Y1 + 1.5} H{X1 + 2}" fill="none" stroke="{c["axis"]}"/>
  <polyline points="{pts}" fill="none" stroke="{c["shade"]}" stroke-width="1.2"
            transform="translate(0,0.8)"/>
  <polyline points="{pts}" fill="none" stroke="{c["curve"]}" stroke-width="1.2"/>
  <circle cx="{mx:.3f}" cy="{my:.3f}" r="1.3" fill="{c["mpp"]}"/>
</svg>
"""
    path.write_text(svg)


def main():
    out = pathlib.Path(__file__).resolve().parent.parent / "data" / "icons"
    img = raster()
    write_xpm(img, out / "orvane.xpm")
    write_png(img, out / "orvane.png")
    write_svg(out / "orvane.svg")


if __name__ == "__main__":
    main()
