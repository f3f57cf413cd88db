#!/usr/bin/env python3
"""Draws the icon set of "MyIcons.zip" as RGBA PNG files into the folder given:

    AvatarIcons/<name>_32x32.png    the 81 configuration and toolbar icons
    PDFKompax/Logo_32x32.png, Logo_64x64.png, Logo_128x128.png, WizardBackground.png
    PDFKompax/Orvane_100x39.png, Orvane_200x78.png    the maker's logo

Every picture is made of simple shapes (rectangles, circles, rings, thick lines,
polygons and a small block font) sampled 4 x 4 per pixel. Only the standard library
is used and nothing depends on the time or the machine, so a second run gives the
same bytes: the output is kept in resources/icons/MyIcons/ and a test compares it.

usage: make-icons.py OUT-FOLDER"""
import math
import os
import struct
import sys
import zlib

SUB = 4


# --- PNG ---------------------------------------------------------------------------


def png_bytes(width, height, pixels):
    """pixels: rows of (r, g, b, a) tuples."""
    rows = b"".join(b"\0" + bytes(v for px in row for v in px) for row in pixels)

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))


# --- Shapes (design coordinates; y grows downward) ---------------------------------


class Shape:
    def __init__(self, box, test):
        self.box = box  # (x0, y0, x1, y1)
        self.test = test

    def __or__(self, other):
        return union(self, other)

    def __sub__(self, other):
        a, b = self, other
        return Shape(a.box, lambda x, y: a.test(x, y) and not b.test(x, y))

    def __and__(self, other):
        a, b = self, other
        box = (max(a.box[0], b.box[0]), max(a.box[1], b.box[1]),
               min(a.box[2], b.box[2]), min(a.box[3], b.box[3]))
        return Shape(box, lambda x, y: a.test(x, y) and b.test(x, y))


def union(*shapes):
    box = (min(s.box[0] for s in shapes), min(s.box[1] for s in shapes),
           max(s.box[2] for s in shapes), max(s.box[3] for s in shapes))

    def test(x, y):
        for s in shapes:
            b = s.box
            if b[0] <= x <= b[2] and b[1] <= y <= b[3] and s.test(x, y):
                return True
        return False

    return Shape(box, test)


def rect(x0, y0, x1, y1, r=0.0):
    if r <= 0:
        return Shape((x0, y0, x1, y1), lambda x, y: x0 <= x < x1 and y0 <= y < y1)

    def test(x, y):
        if not (x0 <= x < x1 and y0 <= y < y1):
            return False
        cx = min(max(x, x0 + r), x1 - r)
        cy = min(max(y, y0 + r), y1 - r)
        return (x - cx) ** 2 + (y - cy) ** 2 <= r * r

    return Shape((x0, y0, x1, y1), test)


def ellipse(cx, cy, rx, ry=None):
    ry = rx if ry is None else ry
    return Shape((cx - rx, cy - ry, cx + rx, cy + ry),
                 lambda x, y: ((x - cx) / rx) ** 2 + ((y - cy) / ry) ** 2 <= 1.0)


def circle(cx, cy, r):
    return ellipse(cx, cy, r, r)


def ring(cx, cy, r0, r1, a0=None, a1=None):
    """Between radii r0 and r1; with a0, a1 only the angles a0 to a1 (degrees, clockwise
    on screen from the +x axis, as 0 right, 90 down, 180 left, 270 up)."""

    def test(x, y):
        d = (x - cx) ** 2 + (y - cy) ** 2
        if not (r0 * r0 <= d <= r1 * r1):
            return False
        if a0 is None:
            return True
        a = math.degrees(math.atan2(y - cy, x - cx)) % 360.0
        return (a - a0) % 360.0 <= (a1 - a0) % 360.0

    return Shape((cx - r1, cy - r1, cx + r1, cy + r1), test)


def seg(ax, ay, bx, by, w):
    """A thick line with round ends."""
    dx, dy = bx - ax, by - ay
    ll = dx * dx + dy * dy
    h = w / 2.0

    def test(x, y):
        t = 0.0 if ll == 0 else max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / ll))
        ex, ey = x - (ax + t * dx), y - (ay + t * dy)
        return ex * ex + ey * ey <= h * h

    return Shape((min(ax, bx) - h, min(ay, by) - h, max(ax, bx) + h, max(ay, by) + h), test)


def lines(points, w):
    return union(*[seg(*points[i], *points[i + 1], w) for i in range(len(points) - 1)])


def poly(points):
    """A filled polygon (even-odd rule)."""
    xs = [p[0] for p in points]
    ys = [p[1] for p in points]
    n = len(points)

    def test(x, y):
        inside = False
        j = n - 1
        for i in range(n):
            xi, yi = points[i]
            xj, yj = points[j]
            if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
                inside = not inside
            j = i
        return inside

    return Shape((min(xs), min(ys), max(xs), max(ys)), test)


def star(cx, cy, r_out, r_in, points=5, turn=-90.0):
    pts = []
    for i in range(points * 2):
        r = r_out if i % 2 == 0 else r_in
        a = math.radians(turn + i * 180.0 / points)
        pts.append((round(cx + r * math.cos(a), 6), round(cy + r * math.sin(a), 6)))
    return poly(pts)


def gear(cx, cy, r_out, r_root, teeth, hole):
    pts = []
    step = 360.0 / teeth
    for i in range(teeth):
        base = i * step
        for da, r in ((-0.30, r_root), (-0.18, r_out), (0.18, r_out), (0.30, r_root)):
            a = math.radians(base + da * step)
            pts.append((round(cx + r * math.cos(a), 6), round(cy + r * math.sin(a), 6)))
    return poly(pts) - circle(cx, cy, hole)


def mirror(shape, width=32):
    b = shape.box
    return Shape((width - b[2], b[1], width - b[0], b[3]), lambda x, y: shape.test(width - x, y))


def flip(shape, height=32):
    b = shape.box
    return Shape((b[0], height - b[3], b[2], height - b[1]), lambda x, y: shape.test(x, height - y))


def turn(shape, quarter, c=16.0):
    """Turned by quarter * 90 degrees clockwise about (c, c)."""
    q = quarter % 4
    if q == 0:
        return shape

    def back(x, y):  # the point that lands on (x, y)
        px, py = x - c, y - c
        for _ in range(q):
            px, py = py, -px
        return px + c, py + c

    def fwd(x, y):
        px, py = x - c, y - c
        for _ in range(q):
            px, py = -py, px
        return px + c, py + c

    b = shape.box
    corners = [fwd(b[0], b[1]), fwd(b[2], b[3])]
    box = (min(p[0] for p in corners), min(p[1] for p in corners),
           max(p[0] for p in corners), max(p[1] for p in corners))
    return Shape(box, lambda x, y: shape.test(*back(x, y)))


def moved(shape, dx, dy):
    b = shape.box
    return Shape((b[0] + dx, b[1] + dy, b[2] + dx, b[3] + dy),
                 lambda x, y: shape.test(x - dx, y - dy))


# A 5 x 7 block font for the few letters the pictures need.
FONT = {
    "i": ["..#..", ".....", ".##..", "..#..", "..#..", "..#..", ".###."],
    "?": [".###.", "#...#", "....#", "..##.", "..#..", ".....", "..#.."],
    "P": ["####.", "#...#", "#...#", "####.", "#....", "#....", "#...."],
    "D": ["####.", "#...#", "#...#", "#...#", "#...#", "#...#", "####."],
    "F": ["#####", "#....", "#....", "####.", "#....", "#....", "#...."],
    "a": [".....", ".....", ".###.", "....#", ".####", "#...#", ".####"],
    "b": ["#....", "#....", "####.", "#...#", "#...#", "#...#", "####."],
    "1": ["..#..", ".##..", "..#..", "..#..", "..#..", "..#..", ".###."],
    "A": [".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"],
}


def text(chars, x, y, cell, gap=1):
    shapes = []
    for k, ch in enumerate(chars):
        for row, bits in enumerate(FONT[ch]):
            for col, bit in enumerate(bits):
                if bit == "#":
                    x0 = x + (k * (5 + gap) + col) * cell
                    y0 = y + row * cell
                    shapes.append(rect(x0, y0, x0 + cell, y0 + cell))
    return union(*shapes)


# --- Canvas ------------------------------------------------------------------------


class Canvas:
    """Premultiplied RGBA samples, SUB x SUB per pixel; design coordinates are mapped to
    pixels by scale and offset."""

    def __init__(self, width, height):
        self.width, self.height = width, height
        n = width * SUB * height * SUB
        self.c = [[0.0] * n for _ in range(4)]
        self.scale, self.ox, self.oy = 1.0, 0.0, 0.0

    def place(self, scale, ox=0.0, oy=0.0):
        self.scale, self.ox, self.oy = scale, ox, oy

    def paint(self, shape, colour):
        """colour: (r, g, b[, a]) or a function (x, y) -> such a tuple, in design units."""
        sw = self.width * SUB
        s, ox, oy = self.scale, self.ox, self.oy
        x0, y0, x1, y1 = shape.box
        i0 = max(0, int(math.floor((x0 * s + ox) * SUB)) - 1)
        i1 = min(sw, int(math.ceil((x1 * s + ox) * SUB)) + 1)
        j0 = max(0, int(math.floor((y0 * s + oy) * SUB)) - 1)
        j1 = min(self.height * SUB, int(math.ceil((y1 * s + oy) * SUB)) + 1)
        R, G, B, A = self.c
        fixed = not callable(colour)
        if fixed:
            r, g, b = colour[0], colour[1], colour[2]
            a = (colour[3] / 255.0) if len(colour) > 3 else 1.0
        test = shape.test
        for j in range(j0, j1):
            y = ((j + 0.5) / SUB - oy) / s
            base = j * sw
            for i in range(i0, i1):
                x = ((i + 0.5) / SUB - ox) / s
                if not test(x, y):
                    continue
                if not fixed:
                    cc = colour(x, y)
                    r, g, b = cc[0], cc[1], cc[2]
                    a = (cc[3] / 255.0) if len(cc) > 3 else 1.0
                k = base + i
                keep = 1.0 - a
                R[k] = r * a + R[k] * keep
                G[k] = g * a + G[k] * keep
                B[k] = b * a + B[k] * keep
                A[k] = a + A[k] * keep

    def pixels(self):
        sw = self.width * SUB
        R, G, B, A = self.c
        n = SUB * SUB
        out = []
        for py in range(self.height):
            row = []
            for px in range(self.width):
                sr = sg = sb = sa = 0.0
                for j in range(py * SUB, py * SUB + SUB):
                    for i in range(px * SUB, px * SUB + SUB):
                        k = j * sw + i
                        sr += R[k]
                        sg += G[k]
                        sb += B[k]
                        sa += A[k]
                if sa <= 1e-9:
                    row.append((0, 0, 0, 0))
                    continue
                row.append(tuple(min(255, max(0, round(v / sa))) for v in (sr, sg, sb)) +
                           (min(255, round(sa / n * 255)),))
            out.append(row)
        return out

    def png(self):
        return png_bytes(self.width, self.height, self.pixels())


def draw(layers, size=32, scale=1.0):
    canvas = Canvas(size, size)
    canvas.place(scale)
    for shape, colour in layers:
        canvas.paint(shape, colour)
    return canvas.png()


# --- Colours and shared parts ------------------------------------------------------

WHITE = (255, 255, 255)
PAPER = (250, 250, 244)
INK = (45, 50, 60)
GREY = (150, 155, 165)
LGREY = (214, 218, 226)
DGREY = (80, 85, 95)
BLUE = (45, 115, 210)
DBLUE = (20, 60, 135)
LBLUE = (160, 205, 245)
GREEN = (50, 165, 75)
DGREEN = (25, 100, 45)
RED = (215, 50, 45)
DRED = (140, 25, 20)
YELLOW = (248, 205, 50)
DYELLOW = (175, 125, 15)
ORANGE = (240, 140, 35)
BROWN = (150, 95, 50)
PURPLE = (135, 75, 185)
SKIN = (240, 196, 152)


def boxed(x0, y0, x1, y1, fill, edge=INK, r=0.0, w=1.0):
    """A rectangle with an edge of width w."""
    return [(rect(x0, y0, x1, y1, r), edge),
            (rect(x0 + w, y0 + w, x1 - w, y1 - w, max(0.0, r - w)), fill)]


def disc(cx, cy, r, fill, edge=INK, w=1.0):
    return [(circle(cx, cy, r), edge), (circle(cx, cy, r - w), fill)]


def page(x0=7, y0=3, x1=25, y1=29, fold=6, fill=PAPER, edge=INK):
    outline = [(x0, y0), (x1 - fold, y0), (x1, y0 + fold), (x1, y1), (x0, y1)]
    inner = [(x0 + 1, y0 + 1), (x1 - fold - 0.4, y0 + 1), (x1 - 1, y0 + fold + 0.4),
             (x1 - 1, y1 - 1), (x0 + 1, y1 - 1)]
    corner = [(x1 - fold, y0), (x1 - fold, y0 + fold), (x1, y0 + fold)]
    return [(poly(outline), edge), (poly(inner), fill), (poly(corner), LGREY),
            (lines([(x1 - fold, y0), (x1 - fold, y0 + fold), (x1, y0 + fold)], 1.0), edge)]


def text_lines(x0, x1, y0, count, step=3.0, colour=GREY):
    return [(rect(x0, y0 + k * step, x1, y0 + k * step + 1.2), colour) for k in range(count)]


def arrow_right(x0, y0, x1, y1, head=9.0, shaft=0.36):
    """Pointing right within the box; the shaft is `shaft` of the height."""
    cy = (y0 + y1) / 2.0
    h = (y1 - y0) * shaft / 2.0
    hx = x1 - head
    return poly([(x0, cy - h), (hx, cy - h), (hx, y0), (x1, cy), (hx, y1), (hx, cy + h),
                 (x0, cy + h)])


def outlined(shape, grow_shape, fill, edge=INK):
    return [(grow_shape, edge), (shape, fill)]


def arrow_layers(quarter, fill, edge):
    outer = arrow_right(3, 5, 29, 27, head=12)
    inner = arrow_right(4.6, 7.6, 27.0, 24.4, head=10.4)
    return [(turn(outer, quarter), edge), (turn(inner, quarter), fill)]


def triangle_right(x0, y0, x1, y1):
    return poly([(x0, y0), (x1, (y0 + y1) / 2.0), (x0, y1)])


def media(shapes, fill=BLUE, edge=DBLUE):
    layers = []
    for s in shapes:
        layers.append((s, edge))
    for s in shapes:
        b = s.box
        cx, cy = (b[0] + b[2]) / 2.0, (b[1] + b[3]) / 2.0
        sx = (b[2] - b[0] - 2.0) / (b[2] - b[0])
        sy = (b[3] - b[1] - 2.0) / (b[3] - b[1])
        layers.append((Shape((b[0] + 1, b[1] + 1, b[2] - 1, b[3] - 1),
                             lambda x, y, s=s, cx=cx, cy=cy, sx=sx, sy=sy:
                             s.test(cx + (x - cx) / sx, cy + (y - cy) / sy)), fill))
    return layers


def magnifier(cx=13, cy=13, r=9, mark=None):
    layers = [(seg(cx + r * 0.7, cy + r * 0.7, 28, 28, 5.0), DGREY),
              (seg(cx + r * 0.7, cy + r * 0.7, 27.5, 27.5, 3.2), BROWN)]
    layers += disc(cx, cy, r, (225, 240, 252), DGREY, 2.2)
    layers.append((circle(cx - r * 0.35, cy - r * 0.35, r * 0.28), WHITE))
    if mark == "+":
        layers += [(rect(cx - 5, cy - 1.2, cx + 5, cy + 1.2), DBLUE),
                   (rect(cx - 1.2, cy - 5, cx + 1.2, cy + 5), DBLUE)]
    elif mark == "-":
        layers.append((rect(cx - 5, cy - 1.2, cx + 5, cy + 1.2), DBLUE))
    return layers


def person(cx, top, scale, body, edge=INK):
    head_r = 4.6 * scale
    hy = top + head_r
    sh_top = hy + head_r + 0.6 * scale
    shoulders = ellipse(cx, sh_top + 9 * scale, 9.5 * scale, 9 * scale) & rect(
        cx - 10 * scale, sh_top, cx + 10 * scale, sh_top + 9 * scale)
    shoulders_in = ellipse(cx, sh_top + 9 * scale, 8.5 * scale, 8 * scale) & rect(
        cx - 10 * scale, sh_top + 1, cx + 10 * scale, sh_top + 9 * scale - 1)
    return [(shoulders, edge), (shoulders_in, body), (circle(cx, hy, head_r), edge),
            (circle(cx, hy, head_r - 1), SKIN)]


def floppy(body=BLUE, edge=DBLUE):
    layers = boxed(4, 4, 28, 28, body, edge, r=2.0)
    layers += [(rect(9, 4, 23, 12), LGREY), (rect(18, 5.5, 21, 10.5), DGREY)]
    layers += boxed(8, 16, 24, 28, WHITE, edge, w=1.0)
    layers += text_lines(10, 22, 19, 3, 2.6, LBLUE)
    return layers


def pencil(ax, ay, bx, by, w=5.0):
    """From the tip (a) to the end (b)."""
    dx, dy = bx - ax, by - ay
    n = math.hypot(dx, dy)
    ux, uy = dx / n, dy / n
    px, py = -uy * w / 2.0, ux * w / 2.0
    tx, ty = ax + ux * 5.0, ay + uy * 5.0
    ex, ey = bx - ux * 3.0, by - uy * 3.0

    def quad(p, q):
        return poly([(round(p[0] + px, 6), round(p[1] + py, 6)),
                     (round(q[0] + px, 6), round(q[1] + py, 6)),
                     (round(q[0] - px, 6), round(q[1] - py, 6)),
                     (round(p[0] - px, 6), round(p[1] - py, 6))])

    tip = poly([(ax, ay), (round(tx + px, 6), round(ty + py, 6)),
                (round(tx - px, 6), round(ty - py, 6))])
    lead = poly([(ax, ay), (round(ax + ux * 2 + px * 0.4, 6), round(ay + uy * 2 + py * 0.4, 6)),
                 (round(ax + ux * 2 - px * 0.4, 6), round(ay + uy * 2 - py * 0.4, 6))])
    return [(seg(ax, ay, bx, by, w + 1.6), INK), (quad((tx, ty), (ex, ey)), YELLOW),
            (tip, (240, 215, 170)), (lead, INK), (quad((ex, ey), (bx, by)), (235, 130, 150))]


def lock_body(fill=YELLOW, edge=DYELLOW):
    layers = boxed(6, 14, 26, 29, fill, edge, r=2.0, w=1.4)
    layers += [(circle(16, 20.5, 2.2), INK), (rect(15.2, 21, 16.8, 25.5), INK)]
    return layers


def monitor(fill=LBLUE):
    layers = [(rect(12, 23, 20, 27), DGREY), (rect(8, 26, 24, 29, 1.0), DGREY)]
    layers += boxed(3, 4, 29, 24, fill, DGREY, r=1.5, w=1.6)
    return layers


# --- The 81 icons --------------------------------------------------------------------


def icon_about():
    return disc(16, 16, 14, BLUE, DBLUE, 1.5) + [(text("i", 11, 6, 2.0), WHITE)]


def icon_help():
    return disc(16, 16, 14, GREEN, DGREEN, 1.5) + [(text("?", 11, 6, 2.0), WHITE)]


def icon_addbk():
    layers = boxed(6, 3, 26, 29, (175, 60, 50), DRED, r=1.5)
    layers += [(rect(6, 3, 9, 29), DRED)]
    for k in range(4):
        layers.append((rect(26, 6 + k * 5.5, 29, 9.5 + k * 5.5, 0.8), (YELLOW, GREEN, LBLUE,
                                                                       ORANGE)[k]))
    layers += person(17.5, 8, 0.8, WHITE, DRED)
    return layers


def icon_add():
    plus = rect(4, 13, 28, 19) | rect(13, 4, 19, 28)
    plus_in = rect(5.2, 14.2, 26.8, 17.8) | rect(14.2, 5.2, 17.8, 26.8)
    return [(plus, DGREEN), (plus_in, GREEN)]


def icon_adfav():
    layers = [(star(14, 15, 13, 5.5), DYELLOW), (star(14, 15, 11, 4.5), YELLOW)]
    layers += [(circle(24, 24, 7), DGREEN), (rect(19.5, 23, 28.5, 25), WHITE),
               (rect(23, 19.5, 25, 28.5), WHITE)]
    return layers


def icon_apps():
    layers = []
    for (x, y, c) in ((3, 3, RED), (17, 3, GREEN), (3, 17, BLUE), (17, 17, YELLOW)):
        layers += boxed(x, y, x + 12, y + 12, c, INK, r=3.0)
    return layers


def icon_back():
    return arrow_layers(2, GREEN, DGREEN)


def icon_forwd():
    return arrow_layers(0, GREEN, DGREEN)


def icon_up():
    return arrow_layers(3, BLUE, DBLUE)


def icon_down():
    return arrow_layers(1, BLUE, DBLUE)


def icon_calc():
    layers = boxed(6, 2, 26, 30, LGREY, DGREY, r=2.0, w=1.4)
    layers += boxed(9, 5, 23, 11, (190, 215, 175), INK)
    for row in range(4):
        for col in range(3):
            c = ORANGE if (row, col) == (3, 2) else WHITE
            x, y = 9 + col * 5, 13.5 + row * 4
            layers += boxed(x, y, x + 4, y + 3, c, DGREY, r=0.6, w=0.8)
    return layers


def icon_cal():
    layers = boxed(4, 5, 28, 29, WHITE, INK, r=1.5)
    layers += [(rect(4, 5, 28, 11, 1.5), RED), (rect(9, 2, 11, 8, 0.8), DGREY),
               (rect(21, 2, 23, 8, 0.8), DGREY)]
    for row in range(4):
        for col in range(5):
            c = RED if (row, col) == (2, 3) else GREY
            x, y = 6.5 + col * 4, 13 + row * 4
            layers.append((rect(x, y, x + 3, y + 2.6), c))
    return layers


def icon_cancl():
    return [(circle(16, 16, 14), DRED), (circle(16, 16, 12.6), RED), (circle(16, 16, 9.4), WHITE),
            (seg(9, 23, 23, 9, 3.6) & circle(16, 16, 10), RED)]


def icon_cart():
    basket = poly([(6, 9), (28, 9), (25, 20), (9, 20)])
    layers = [(lines([(1.5, 5), (5, 5), (9.5, 22), (25, 22)], 2.0), DGREY), (basket, DGREY),
              (poly([(7.6, 10.2), (26.4, 10.2), (24.2, 18.8), (9.9, 18.8)]), LBLUE)]
    for x in (12, 17, 22):
        layers.append((rect(x - 0.5, 10, x + 0.5, 19), BLUE))
    layers += disc(11, 26, 2.6, GREY, INK) + disc(23, 26, 2.6, GREY, INK)
    return layers


def icon_cd():
    disc_shape = circle(16, 16, 14) - circle(16, 16, 3)

    def shine(x, y):
        t = max(0.0, min(1.0, (x + y) / 64.0))
        return (round(200 + 45 * t), round(205 + 30 * (1 - t)), round(230 - 20 * t))

    return [(disc_shape, GREY), (circle(16, 16, 13) - circle(16, 16, 4), shine),
            (ring(16, 16, 6, 6.8), LGREY), (ring(16, 16, 9, 12, 200, 250), (255, 255, 255, 150)),
            (ring(16, 16, 3, 4), DGREY)]


def icon_chart():
    layers = [(rect(3, 3, 5, 29), INK), (rect(3, 27, 29, 29), INK)]
    for x, h, c in ((8, 10, RED), (15, 18, GREEN), (22, 14, BLUE)):
        layers += boxed(x, 27 - h, x + 5.5, 27.5, c, INK, w=1.0)
    return layers


def icon_close():
    layers = boxed(3, 3, 29, 29, LGREY, DGREY, r=3.0, w=1.4)
    layers += [(seg(10, 10, 22, 22, 4.0), RED), (seg(22, 10, 10, 22, 4.0), RED)]
    return layers


def icon_del():
    return [(seg(6, 6, 26, 26, 7.0), DRED), (seg(26, 6, 6, 26, 7.0), DRED),
            (seg(6, 6, 26, 26, 4.6), RED), (seg(26, 6, 6, 26, 4.6), RED)]


def icon_remov():
    return [(rect(4, 12.5, 28, 19.5, 1.0), DRED), (rect(5.2, 13.7, 26.8, 18.3, 0.5), RED)]


def icon_confg():
    return [(gear(16, 16, 14, 10.5, 8, 4.2), DGREY), (gear(16, 16, 12.8, 9.4, 8, 5.2), GREY),
            (ring(16, 16, 4.2, 5.2), INK)]


def icon_copy():
    return page(3, 2, 19, 24, 5) + page(12, 8, 28, 30, 5) + text_lines(14.5, 25, 16, 4, 3.0)


def icon_cut():
    layers = [(seg(9, 21, 21, 3, 2.6), GREY), (seg(23, 21, 11, 3, 2.6), GREY),
              (circle(16, 12, 1.2), INK)]
    layers += [(ring(8.5, 24.5, 2.6, 4.6), RED), (ring(23.5, 24.5, 2.6, 4.6), RED)]
    return layers


def icon_docs():
    return page(3, 2, 19, 22, 5) + page(8, 6, 24, 26, 5) + page(13, 10, 29, 30, 5) + \
        text_lines(15.5, 26, 18, 3, 3.0)


def icon_edit():
    return page(4, 3, 22, 29, 5) + text_lines(6.5, 19, 11, 5, 3.0) + pencil(13, 26, 28, 9)


def icon_exp():
    layers = boxed(2, 8, 20, 28, (235, 215, 170), BROWN, r=1.0)
    layers += [(arrow_right(10, 4, 30, 20, head=8), DGREEN),
               (arrow_right(11.4, 6.4, 28.2, 17.6, head=6.8), GREEN)]
    return layers


def icon_impt():
    layers = boxed(12, 8, 30, 28, (235, 215, 170), BROWN, r=1.0)
    layers += [(arrow_right(1, 10, 22, 26, head=8), DBLUE),
               (arrow_right(2.4, 12.4, 20.2, 23.6, head=6.8), BLUE)]
    return layers


def icon_fastf():
    return media([triangle_right(3, 7, 16, 25), triangle_right(16, 7, 29, 25)])


def icon_rewnd():
    return media([mirror(triangle_right(3, 7, 16, 25)), mirror(triangle_right(16, 7, 29, 25))])


def icon_skipf():
    return media([triangle_right(3, 7, 14, 25), triangle_right(14, 7, 25, 25), rect(25, 7, 29, 25)])


def icon_skipb():
    return media([mirror(triangle_right(3, 7, 14, 25)), mirror(triangle_right(14, 7, 25, 25)),
                  mirror(rect(25, 7, 29, 25))])


def icon_play():
    return media([triangle_right(8, 4, 28, 28)], GREEN, DGREEN)


def icon_pause():
    return media([rect(7, 5, 14, 27, 1.0), rect(18, 5, 25, 27, 1.0)])


def icon_stop():
    return media([rect(5, 5, 27, 27, 2.0)], RED, DRED)


def icon_splay():
    return monitor((40, 45, 60)) + [(triangle_right(12.5, 8, 21, 20), GREEN)]


def icon_favs():
    return [(star(16, 17, 15, 6.3), DYELLOW), (star(16, 17, 12.8, 5.3), YELLOW)]


def icon_fax():
    layers = boxed(6, 2, 22, 14, WHITE, INK) + text_lines(8, 20, 5, 3, 2.6)
    layers += boxed(2, 12, 30, 29, LGREY, DGREY, r=2.0, w=1.4)
    layers += [(rect(5, 15, 27, 17), INK)]
    for row in range(3):
        for col in range(3):
            x, y = 15 + col * 4, 19 + row * 3
            layers.append((rect(x, y, x + 2.6, y + 2), DGREY))
    layers += [(rect(5, 19, 12, 26, 1.0), (60, 120, 90))]
    return layers


def icon_flag():
    cloth = poly([(8, 4), (17, 6), (28, 3), (28, 17), (17, 20), (8, 18)])
    cloth_in = poly([(9.2, 5.4), (17, 7.2), (26.8, 4.6), (26.8, 16), (17, 18.8), (9.2, 16.8)])
    return [(rect(4, 2, 8, 30, 1.0), DGREY), (rect(5, 3, 7, 29), GREY), (cloth, DRED),
            (cloth_in, RED)]


def folder_back(fill=(240, 190, 70), edge=DYELLOW):
    tab = poly([(3, 7), (11, 7), (13.5, 10), (29, 10), (29, 27), (3, 27)])
    tab_in = poly([(4.2, 8.2), (10.4, 8.2), (12.9, 11.2), (27.8, 11.2), (27.8, 25.8), (4.2, 25.8)])
    return [(tab, edge), (tab_in, fill)]


def icon_foldr():
    return folder_back() + boxed(3, 13, 29, 27, YELLOW, DYELLOW, w=1.2)


def icon_open():
    front = poly([(7, 14), (31, 14), (26, 27), (2, 27)])
    front_in = poly([(7.9, 15.2), (29.3, 15.2), (25.2, 25.8), (3.7, 25.8)])
    return folder_back() + [(rect(8, 5, 24, 20), PAPER), (rect(8, 5, 24, 6), GREY), (front, DYELLOW),
                            (front_in, YELLOW)]


def icon_games():
    layers = boxed(4, 4, 28, 28, WHITE, INK, r=4.0, w=1.5)
    for (x, y) in ((10, 10), (22, 10), (16, 16), (10, 22), (22, 22)):
        layers.append((circle(x, y, 2.3), RED))
    return layers


def icon_go():
    return disc(16, 16, 14, GREEN, DGREEN, 1.5) + [(arrow_right(7, 8, 25, 24, head=8), WHITE)]


def icon_group():
    return person(21, 3, 0.95, (120, 160, 90), INK) + person(11, 7, 1.0, BLUE, INK)


def icon_user():
    return person(16, 2, 1.25, BLUE, INK)


def icon_hd():
    top = poly([(3, 12), (9, 6), (29, 6), (29, 18), (23, 24), (3, 24)])
    layers = [(top, DGREY), (poly([(4.5, 12.5), (9.6, 7.5), (27.5, 7.5), (22.4, 12.5)]), LGREY),
              (rect(4.5, 13.5, 22, 22.5), GREY), (poly([(23.2, 12.8), (27.6, 8.4), (27.6, 17.4),
                                                        (23.2, 21.8)]), (120, 125, 135))]
    layers += [(circle(19, 18, 1.6), (90, 230, 90)), (rect(6.5, 17, 14, 19), INK)]
    return layers


def clock_face(cx, cy, r):
    layers = disc(cx, cy, r, WHITE, INK, 1.6)
    for k in range(12):
        a = math.radians(k * 30)
        x, y = round(cx + (r - 3) * math.cos(a), 6), round(cy + (r - 3) * math.sin(a), 6)
        layers.append((circle(x, y, 0.8 if k % 3 else 1.1), DGREY))
    return layers


def icon_hist():
    layers = [(ring(16, 16, 12, 15, 150, 60), BLUE), (poly([(22, 1), (30, 6), (21.5, 9.5)]), BLUE)]
    layers += clock_face(16, 16, 11)
    layers += [(seg(16, 16, 16, 9, 1.8), INK), (seg(16, 16, 11, 19, 1.8), INK)]
    return layers


def icon_timer():
    layers = [(rect(13, 1, 19, 4, 1.0), DGREY), (rect(15, 3, 17, 7), DGREY),
              (seg(25, 6, 27, 8, 2.6), DGREY)]
    layers += clock_face(16, 18, 12.5)
    layers += [(ring(16, 18, 0, 10, 270, 0), (250, 170, 160)), (seg(16, 18, 16, 9, 1.8), RED),
               (circle(16, 18, 1.6), INK)]
    return layers


def icon_home():
    roof = poly([(16, 2), (31, 15), (1, 15)])
    roof_in = poly([(16, 4.2), (27.5, 14), (4.5, 14)])
    layers = [(roof, DRED), (roof_in, RED)]
    layers += boxed(6, 14, 26, 29, (240, 225, 190), BROWN, w=1.2)
    layers += boxed(13, 19, 19, 29, BROWN, INK, w=1.0)
    layers += boxed(20, 17, 24, 21, LBLUE, INK, w=0.8)
    return layers


def landscape(x0, y0, x1, y1):
    w, h = x1 - x0, y1 - y0
    return [(rect(x0, y0, x1, y1), (125, 185, 240)),
            (circle(x0 + w * 0.72, y0 + h * 0.3, h * 0.16), YELLOW),
            (poly([(x0, y1), (x0 + w * 0.35, y0 + h * 0.35), (x0 + w * 0.65, y1)]), (60, 150, 70)),
            (poly([(x0 + w * 0.4, y1), (x0 + w * 0.7, y0 + h * 0.55), (x1, y1)]), (40, 120, 55))]


def icon_image():
    return boxed(2, 4, 30, 28, WHITE, INK, w=1.2) + landscape(4, 6, 28, 26)


def icon_picts():
    layers = boxed(2, 2, 22, 18, WHITE, INK) + [(rect(4, 4, 20, 16), (220, 180, 120))]
    layers += boxed(10, 12, 30, 30, WHITE, INK) + landscape(12, 14, 28, 28)
    return layers


def icon_lgicn():
    layers = []
    for (x, y) in ((3, 3), (17, 3), (3, 17), (17, 17)):
        layers += boxed(x, y, x + 12, y + 12, LBLUE, DBLUE, w=1.2)
    return layers


def icon_smicn():
    layers = []
    for row in range(3):
        for col in range(3):
            x, y = 3 + col * 9.5, 3 + row * 9.5
            layers += boxed(x, y, x + 7, y + 7, LBLUE, DBLUE, w=1.0)
    return layers


def icon_lock():
    return [(ring(16, 13, 5, 8, 180, 360), DGREY), (rect(8, 12.5, 11, 16), DGREY),
            (rect(21, 12.5, 24, 16), DGREY)] + lock_body()


def icon_ulock():
    return [(ring(22, 9, 5, 8, 180, 360), DGREY), (rect(14, 8.5, 17, 16), DGREY),
            (rect(27, 8.5, 30, 12), DGREY)] + lock_body()


def icon_mail():
    fold = seg(3.5, 8.5, 16, 17.5, 1.6) | seg(28.5, 8.5, 16, 17.5, 1.6)

    def shade(x, y):
        if not (3.5 <= x < 28.5 and 8.5 <= y < 24.5) or fold.test(x, y):
            return (60, 70, 90)
        return (250, 246, 232)

    return [(rect(2, 7, 30, 26), shade)]


def icon_move():
    outer = union(*[turn(arrow_right(16, 11, 31, 21, head=6, shaft=0.4), q) for q in range(4)],
                  rect(12, 12, 20, 20))
    inner = union(*[turn(arrow_right(16, 12.2, 29.6, 19.8, head=5, shaft=0.3), q) for q in range(4)])
    return [(outer, DBLUE), (inner, BLUE)]


def icon_music():
    layers = [(ellipse(9, 25, 4.5, 3.4), INK), (ellipse(23, 22, 4.5, 3.4), INK),
              (rect(12, 6, 14.2, 25), INK), (rect(26, 3, 28.2, 22), INK),
              (poly([(12, 6), (28.2, 3), (28.2, 7.5), (12, 10.5)]), INK)]
    return layers


def icon_new():
    layers = page(6, 3, 26, 30, 6)
    layers += [(star(23, 8, 8, 3, 8, -90.0), DYELLOW), (star(23, 8, 6.5, 2.3, 8, -90.0), YELLOW)]
    return layers


def icon_notep():
    layers = boxed(5, 4, 27, 30, (255, 245, 170), DYELLOW, w=1.0)
    layers += [(rect(5, 3, 27, 8, 1.0), RED)]
    for k in range(6):
        layers.append((rect(7, 11 + k * 3, 25, 11.8 + k * 3), (110, 150, 210)))
    layers.append((rect(10, 8, 11, 30), (230, 120, 120)))
    return layers


def small_monitor(x, y, fill=LBLUE):
    return boxed(x, y, x + 10, y + 8, fill, DGREY, w=1.2) + [(rect(x + 3, y + 8, x + 7, y + 10),
                                                               DGREY)]


def icon_ntwrk():
    layers = [(lines([(16, 10), (16, 18), (7, 18), (7, 22)], 1.6), INK),
              (lines([(16, 18), (25, 18), (25, 22)], 1.6), INK)]
    layers += small_monitor(11, 1) + small_monitor(2, 21) + small_monitor(20, 21)
    return layers


def icon_odnu():
    layers = boxed(2, 9, 30, 23, WHITE, INK, r=1.0, w=1.2)
    layers += [(text("ab", 4.5, 12.5, 1.0), INK), (rect(18, 11.5, 19.4, 20.5), BLUE),
               (rect(16.4, 11, 21, 12), BLUE), (rect(16.4, 20, 21, 21), BLUE)]
    return layers


def icon_opnbr():
    layers = boxed(2, 3, 30, 29, WHITE, DGREY, r=1.5, w=1.2)
    layers += [(rect(2, 3, 30, 9, 1.5), BLUE), (circle(6, 6, 1.1), WHITE), (circle(9.5, 6, 1.1),
                                                                            WHITE)]
    layers += disc(16, 19, 8, (40, 120, 210), (20, 70, 140), 1.0)
    layers += [(ring(16, 19, 0, 7, 0, 360) & (rect(15.4, 11, 16.6, 27) | rect(8, 18.4, 24, 19.6)),
                WHITE), (ring(16, 19, 3.2, 4.2) & rect(8, 11, 24, 27), (235, 245, 255))]
    return layers


def icon_opts():
    layers = []
    for k, knob in enumerate((20, 9, 15)):
        y = 7 + k * 9
        layers += [(rect(4, y - 1, 28, y + 1, 1.0), DGREY)]
        layers += boxed(knob - 3, y - 4, knob + 3, y + 4, (ORANGE, GREEN, BLUE)[k], INK, r=1.0)
    return layers


def icon_paint():
    palette = ellipse(16, 17, 14, 12) - circle(9, 21, 2.8)
    layers = [(palette, BROWN), (ellipse(16, 17, 12.8, 10.8) - circle(9, 21, 3.8), (225, 190, 140))]
    for (x, y, c) in ((10, 12, RED), (16, 9, YELLOW), (22, 11, GREEN), (25, 17, BLUE),
                      (20, 23, PURPLE)):
        layers.append((circle(x, y, 2.4), c))
    return layers


def icon_paste():
    layers = boxed(4, 4, 26, 30, BROWN, (100, 60, 30), r=2.0)
    layers += page(9, 9, 29, 31, 5) + text_lines(11.5, 26, 17, 4, 3.0)
    layers += boxed(10, 2, 20, 7, GREY, INK, r=1.0)
    return layers


def icon_phone():
    def shade(x, y):
        if 10.5 <= x < 21.5 and 5.5 <= y < 24.5:
            return (70, 140, 230) if y > 8 else (120, 180, 250)
        if (x - 16) ** 2 + (y - 27.2) ** 2 < 1.4 * 1.4:
            return (200, 200, 200)
        return (35, 35, 40)

    return [(rect(9, 2, 23, 30, 3.0), shade)]


def icon_prefs():
    layers = boxed(4, 2, 28, 30, WHITE, INK, r=1.0)
    for k in range(3):
        y = 6 + k * 8
        layers += boxed(7, y, 13, y + 6, WHITE, DGREY, w=1.0)
        layers.append((rect(15, y + 2.4, 25, y + 3.6), GREY))
        if k != 1:
            layers.append((lines([(8, y + 3), (10, y + 5), (14, y - 0.5)], 1.8), GREEN))
    return layers


def icon_print():
    def shade(x, y):
        if 9 <= x < 23 and 3 <= y < 13:
            return WHITE if (10 <= x < 22 and 4 <= y < 13) else (90, 90, 90)
        if 3 <= x < 29 and 12 <= y < 24:
            if 24 <= x < 27 and 14 <= y < 16:
                return (60, 200, 80)
            return (150, 155, 165) if (4 <= x < 28 and 13 <= y < 23) else (70, 75, 85)
        if 9 <= x < 23 and 21 <= y < 29:
            return (40, 40, 40) if int(y) in (24, 26) and 11 <= x < 21 else WHITE
        return (90, 90, 90)

    return [(rect(9, 3, 23, 13) | rect(3, 12, 29, 24) | rect(8, 21, 24, 30), shade)]


def icon_prtpv():
    layers = page(3, 2, 21, 28, 5) + text_lines(5.5, 18, 10, 5, 3.0)
    layers += [(seg(24, 24, 30, 30, 3.6), DGREY)]
    layers += disc(20, 20, 6.5, (225, 240, 252), DGREY, 1.8)
    return layers


def curved(mirrored=False, colour=BLUE, edge=DBLUE):
    arc_outer = ring(17, 19, 6.5, 12.5, 180, 360) & rect(0, 0, 32, 20)
    arc = ring(17, 19, 7.7, 11.3, 180, 360) & rect(0, 0, 32, 19.4)
    head = poly([(0.5, 17), (14, 17), (7.25, 27)])
    head_in = poly([(2.6, 18.2), (11.9, 18.2), (7.25, 25)])
    shapes = [(arc_outer, edge), (head, edge), (arc, colour), (head_in, colour)]
    if mirrored:
        shapes = [(mirror(s), c) for s, c in shapes]
    return shapes


def icon_undo():
    return curved(False)


def icon_redo():
    return curved(True)


def icon_ref():
    layers = [(ring(16, 16, 8, 12.5, 300, 150), DGREEN), (ring(16, 16, 9.2, 11.3, 302, 148), GREEN),
              (poly([(18, 1), (27, 5), (21, 12)]), DGREEN)]
    layers += [(ring(16, 16, 8, 12.5, 120, 330), DGREEN), (ring(16, 16, 9.2, 11.3, 122, 328), GREEN),
               (poly([(14, 31), (5, 27), (11, 20)]), DGREEN)]
    return layers


def icon_save():
    return floppy()


def icon_savas():
    return floppy((110, 130, 150), (50, 60, 80)) + pencil(14, 27, 30, 11, 4.6)


def icon_sinfo():
    return monitor() + [(circle(16, 14, 7), BLUE), (text("i", 11, 7.5, 1.4), WHITE)]


def icon_srch():
    return magnifier()


def icon_zoomi():
    return magnifier(mark="+")


def icon_zoomo():
    return magnifier(mark="-")


def icon_tools():
    wrench = seg(6, 26, 19, 13, 4.2) | (circle(22, 10, 6.5) - poly([(22, 10), (25, 2), (31, 8)]))
    wrench_in = seg(6, 26, 19, 13, 2.4) | (circle(22, 10, 5.2) - poly([(21, 10), (25, 1), (32, 8)])
                                          - circle(22.5, 9.5, 2.2))
    layers = [(wrench, DGREY), (wrench_in, GREY)]
    layers += [(seg(6, 6, 20, 20, 2.2), DGREY), (seg(19, 19, 27, 27, 5.5), INK),
               (seg(19.5, 19.5, 26.5, 26.5, 3.8), RED)]
    return layers


def icon_trash():
    body = poly([(7, 9), (25, 9), (23, 30), (9, 30)])
    body_in = poly([(8.4, 10.2), (23.6, 10.2), (21.8, 28.8), (10.2, 28.8)])
    layers = [(body, DGREY), (body_in, LGREY)]
    for x in (12.5, 16, 19.5):
        layers.append((rect(x - 0.7, 12, x + 0.7, 27), GREY))
    layers += boxed(4, 5, 28, 9, GREY, DGREY, r=1.0) + boxed(12, 2, 20, 5.5, GREY, DGREY, r=1.0)
    return layers


def icon_web():
    def shade(x, y):
        dx, dy = x - 16, y - 16
        d = math.sqrt(dx * dx + dy * dy)
        if d > 12.8:
            return (20, 70, 140)
        line = (abs(dx) < 0.6 or abs(dy) < 0.6 or abs(abs(dy) - 7) < 0.6 or
                abs(math.sqrt(dx * dx * 4.0 + dy * dy) - 13.0) < 1.0)
        return (235, 245, 255) if line else (40, 120, 210)

    return [(circle(16, 16, 14), shade)]


def icon_wiz():
    layers = [(seg(4, 28, 19, 13, 4.2), INK), (seg(16, 16, 19, 13, 2.6), WHITE)]
    layers += [(star(22, 10, 9, 3.8), DYELLOW), (star(22, 10, 7.4, 3.0), YELLOW)]
    for (x, y) in ((8, 6), (28, 22), (12, 13)):
        layers.append((star(x, y, 2.4, 0.8, 4, 0.0), (250, 235, 140)))
    return layers


AVATARS = [
    "about", "addbk", "add", "adfav", "apps", "back", "calc", "cal", "cancl", "cart", "cd",
    "chart", "close", "confg", "copy", "cut", "del", "docs", "down", "edit", "exp", "fastf",
    "favs", "fax", "flag", "foldr", "forwd", "games", "go", "group", "hd", "help", "hist", "home",
    "image", "impt", "lgicn", "lock", "mail", "move", "music", "new", "notep", "ntwrk", "odnu",
    "open", "opnbr", "opts", "paint", "paste", "pause", "phone", "picts", "play", "prefs", "print",
    "prtpv", "redo", "ref", "remov", "rewnd", "savas", "save", "sinfo", "skipb", "skipf", "smicn",
    "splay", "srch", "stop", "timer", "tools", "trash", "ulock", "undo", "up", "user", "web", "wiz",
    "zoomi", "zoomo",
]


# --- Logos -------------------------------------------------------------------------


def logo_layers():
    """The product's logo in a 32 x 32 design: a page pressed from both sides."""
    layers = page(8, 2, 24, 30, 5)
    layers += [(rect(9, 18, 23, 25.5), RED), (text("PDF", 10, 19, 0.7, 1), WHITE)]
    layers += text_lines(10.5, 17, 7, 3, 2.6)
    for q in (0, 2):
        outer = arrow_right(0, 9, 9.5, 23, head=5.5, shaft=0.42)
        inner = arrow_right(0.9, 10.4, 8.3, 21.6, head=4.5, shaft=0.3)
        layers += [(turn(outer, q), (175, 85, 10)), (turn(inner, q), ORANGE)]
    return layers


def wizard_background():
    width, height = 116, 260
    canvas = Canvas(width, height)

    def sky(x, y):
        t = y / height
        return (round(25 + 40 * t), round(70 + 90 * t), round(150 + 80 * t))

    canvas.paint(rect(0, 0, width, height), sky)
    for k in range(6):
        canvas.paint(seg(-20 + k * 30, height, 60 + k * 30, 0, 6.0), (255, 255, 255, 18))
    canvas.place(2.5, 18.0, 150.0)
    for shape, colour in logo_layers():
        canvas.paint(shape, colour)
    return canvas.png()


def maker_logo(scale):
    """The maker's logo, "Orvane", in a 100 x 39 design."""
    width, height = round(100 * scale), round(39 * scale)
    canvas = Canvas(width, height)
    canvas.place(scale)
    mark = ORANGE
    letters = (55, 60, 75)
    w = 3.4
    parts = [
        (ring(17, 19.5, 9.5, 15.5), mark),
        (ring(17, 19.5, 4.5, 7, 200, 340), (250, 190, 120)),
        # r
        (seg(37, 15.5, 37, 29.5, w), letters),
        (ring(43.5, 22.5, 4.9, 8.3, 200, 290), letters),
        # v
        (seg(48, 15.5, 52.5, 29, w), letters),
        (seg(52.5, 29, 57, 15.5, w), letters),
        # a
        (ring(65, 23, 3.6, 7.0), letters),
        (seg(70.3, 16, 70.3, 29.5, w), letters),
        # n
        (seg(76.5, 15.5, 76.5, 29.5, w), letters),
        (ring(81.5, 21.5, 3.3, 6.7, 180, 360), letters),
        (seg(86.5, 21.5, 86.5, 29.5, w), letters),
        # e
        (ring(95.2, 22.6, 3.4, 6.8, 25, 330) & rect(87, 14, 103, 31), letters),
        (rect(89, 21.9, 101.5, 24.3), letters),
    ]
    for shape, colour in parts:
        canvas.paint(shape, colour)
    return canvas.png()


# --- Output ------------------------------------------------------------------------


def outputs():
    """(relative path, PNG bytes) for every file, in archive order."""
    functions = globals()
    for name in AVATARS:
        yield "AvatarIcons/%s_32x32.png" % name, draw(functions["icon_" + name]())
    for size in (32, 64, 128):
        yield "PDFKompax/Logo_%dx%d.png" % (size, size), draw(logo_layers(), size, size / 32.0)
    yield "PDFKompax/WizardBackground.png", wizard_background()
    yield "PDFKompax/Orvane_100x39.png", maker_logo(1.0)
    yield "PDFKompax/Orvane_200x78.png", maker_logo(2.0)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    out = sys.argv[1]
    assert len(AVATARS) == 81 and len(set(AVATARS)) == 81
    for relative, data in outputs():
        path = os.path.join(out, relative)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path + ".part", "wb") as f:
            f.write(data)
        os.replace(path + ".part", path)


if __name__ == "__main__":
    main()
