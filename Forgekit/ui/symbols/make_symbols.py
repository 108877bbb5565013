#!/usr/bin/env python3
"""Writes the kit's symbol images: simple line icons on a 24 x 24 grid, drawn for Dawnbox.

Line icons are stroked 2 units wide with round caps and joins in "currentColor"; the ".fill" variants are
filled, with their inner mark cut out (even-odd rule). Run it from this folder after changing a drawing.
"""
import math

HEAD = ('<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" width="24" height="24">\n')
LINE = ('<g fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round" '
        'stroke-linejoin="round">\n')
FILL = '<g fill="currentColor" fill-rule="evenodd" stroke="none">\n'


def f(v):
    s = f"{v:.3f}".rstrip("0").rstrip(".")
    return "0" if s == "-0" else s


def poly(points):
    return "M" + " L".join(f"{f(x)} {f(y)}" for x, y in points) + " Z"


def circle(cx, cy, r):
    return (f"M{f(cx - r)} {f(cy)} A{f(r)} {f(r)} 0 1 0 {f(cx + r)} {f(cy)} "
            f"A{f(r)} {f(r)} 0 1 0 {f(cx - r)} {f(cy)} Z")


def rrect(x, y, w, h, r):
    return (f"M{f(x + r)} {f(y)} H{f(x + w - r)} A{f(r)} {f(r)} 0 0 1 {f(x + w)} {f(y + r)} "
            f"V{f(y + h - r)} A{f(r)} {f(r)} 0 0 1 {f(x + w - r)} {f(y + h)} H{f(x + r)} "
            f"A{f(r)} {f(r)} 0 0 1 {f(x)} {f(y + h - r)} V{f(y + r)} A{f(r)} {f(r)} 0 0 1 {f(x + r)} {f(y)} Z")


def xmark_outline(cx, cy, reach, w):
    """A diagonal cross as one outline: a plus sign of arm length `reach` and half-width `w`, turned 45°."""
    pts = [(w, -reach), (w, -w), (reach, -w), (reach, w), (w, w), (w, reach),
           (-w, reach), (-w, w), (-reach, w), (-reach, -w), (-w, -w), (-w, -reach)]
    c = math.sqrt(0.5)
    return poly([(cx + (x - y) * c, cy + (x + y) * c) for x, y in pts])


def stroke_outline(points, w):
    """The outline of a polyline of half-width `w` with mitred joins and square-cut ends."""
    def normal(a, b):
        dx, dy = b[0] - a[0], b[1] - a[1]
        n = math.hypot(dx, dy)
        return (-dy / n, dx / n)

    def side(sign):
        out = []
        for i, p in enumerate(points):
            if i == 0:
                n = normal(points[0], points[1])
                out.append((p[0] + sign * w * n[0], p[1] + sign * w * n[1]))
            elif i == len(points) - 1:
                n = normal(points[-2], points[-1])
                out.append((p[0] + sign * w * n[0], p[1] + sign * w * n[1]))
            else:
                n1, n2 = normal(points[i - 1], p), normal(p, points[i + 1])
                mx, my = n1[0] + n2[0], n1[1] + n2[1]
                scale = w / (1 + n1[0] * n2[0] + n1[1] * n2[1])
                out.append((p[0] + sign * mx * scale, p[1] + sign * my * scale))
        return out
    return poly(side(1) + list(reversed(side(-1))))


CHECK = [(7, 12.5), (10.5, 16), (17, 8.5)]
SMALL_CHECK = [(8, 12.2), (10.8, 15), (16, 9)]


def up_triangle(cx, cy, half, height):
    return [(cx, cy - height / 2), (cx + half, cy + height / 2), (cx - half, cy + height / 2)]


def down_triangle(cx, cy, half, height):
    return [(cx - half, cy - height / 2), (cx + half, cy - height / 2), (cx, cy + height / 2)]


def octagon(cx, cy, r):
    return [(cx + r * math.cos(math.radians(22.5 + 45 * i)), cy + r * math.sin(math.radians(22.5 + 45 * i)))
            for i in range(8)]


def gear(cx, cy, outer, inner, teeth):
    pts = []
    step = 2 * math.pi / teeth
    for i in range(teeth):
        a = i * step - math.pi / 2
        for da, r in ((-0.30, inner), (-0.17, outer), (0.17, outer), (0.30, inner)):
            pts.append((cx + r * math.cos(a + da * step * 1.6), cy + r * math.sin(a + da * step * 1.6)))
    return pts


def line(*paths):
    return LINE + "".join(f'<path d="{p}"/>\n' for p in paths) + "</g>\n"


def filled(*paths):
    return FILL + f'<path d="{" ".join(paths)}"/>\n' + "</g>\n"


def dot(cx, cy, r=1.25):
    return FILL + f'<path d="{circle(cx, cy, r)}"/>\n' + "</g>\n"


FOLDER = "M3 7 A2 2 0 0 1 5 5 H9 L11 7 H19 A2 2 0 0 1 21 9 V17 A2 2 0 0 1 19 19 H5 A2 2 0 0 1 3 17 Z"
TRASH = ["M4 6.5 H20", "M9.5 6.5 V4.5 H14.5 V6.5", "M6 6.5 L7 20 H17 L18 6.5", "M10 10 V16.5", "M14 10 V16.5"]
# Drawn upright, then turned 45 degrees: the head at the top right, the handle towards the bottom left.
HAMMER_HEAD = "M5.5 3.5 H15.5 L18.5 6 L15.5 8.5 H5.5 Z"
HAMMER_HANDLE = rrect(10.5, 8.5, 3, 12.5, 1.2)
HAMMER_TURN = '<g transform="rotate(45 12 12)">\n'


SYMBOLS = {
    "plus": line("M12 5 V19", "M5 12 H19"),
    "minus": line("M5 12 H19"),
    "xmark": line("M6.5 6.5 L17.5 17.5", "M17.5 6.5 L6.5 17.5"),
    "square": line(rrect(4, 4, 16, 16, 3)),
    "circle": line(circle(12, 12, 8.5)),
    "checkmark.circle": line(circle(12, 12, 9), "M8 12.2 L10.8 15 L16 9"),
    "checkmark.square.fill": filled(rrect(3, 3, 18, 18, 4), stroke_outline(CHECK, 1.1)),
    "checkmark.circle.fill": filled(circle(12, 12, 10), stroke_outline(CHECK, 1.1)),
    "xmark.circle": line(circle(12, 12, 9), "M9 9 L15 15", "M15 9 L9 15"),
    "xmark.circle.fill": filled(circle(12, 12, 10), xmark_outline(12, 12, 4.6, 1.1)),
    "xmark.octagon.fill": filled(poly(octagon(12, 12, 10.4)), xmark_outline(12, 12, 4.6, 1.1)),
    "arrowtriangle.up.fill": LINE.replace('fill="none"', 'fill="currentColor"')
    + f'<path d="{poly(up_triangle(12, 12, 7, 11))}"/>\n</g>\n',
    "arrowtriangle.down.fill": LINE.replace('fill="none"', 'fill="currentColor"')
    + f'<path d="{poly(down_triangle(12, 12, 7, 11))}"/>\n</g>\n',
    "arrowtriangle.up.square.fill": filled(rrect(3, 3, 18, 18, 4), poly(up_triangle(12, 12, 5, 7.5))),
    "arrowtriangle.down.square.fill": filled(rrect(3, 3, 18, 18, 4), poly(down_triangle(12, 12, 5, 7.5))),
    "arrowtriangle.up.circle.fill": filled(circle(12, 12, 10), poly(up_triangle(12, 11.5, 5, 7.5))),
    "arrowtriangle.down.circle.fill": filled(circle(12, 12, 10), poly(down_triangle(12, 12.5, 5, 7.5))),
    "stop.fill": filled(rrect(5.5, 5.5, 13, 13, 2.5)),
    "play.fill": LINE.replace('fill="none"', 'fill="currentColor"') + '<path d="M8 5 L19 12 L8 19 Z"/>\n</g>\n',
    "play.circle": line(circle(12, 12, 9)) + filled(poly([(10, 8.5), (15.5, 12), (10, 15.5)])),
    "folder": line(FOLDER),
    "folder.fill": LINE.replace('fill="none"', 'fill="currentColor"') + f'<path d="{FOLDER}"/>\n</g>\n',
    "app.badge.fill": filled(rrect(3, 8, 13, 13, 3.5)) + filled(circle(18.5, 5.5, 3.5)),
    "app.dashed": LINE.replace('stroke-linejoin="round"', 'stroke-linejoin="round" stroke-dasharray="3.2 2.8"')
    + f'<path d="{rrect(4, 4, 16, 16, 4)}"/>\n</g>\n',
    "link": LINE + '<g transform="rotate(-45 12 12)">\n'
    f'<path d="{rrect(2.5, 9, 11, 6, 3)}"/>\n<path d="{rrect(10.5, 9, 11, 6, 3)}"/>\n</g>\n</g>\n',
    "apple.terminal": line(rrect(3, 4, 18, 16, 3), "M7 9.5 L10 12 L7 14.5", "M12.5 15 H17"),
    "apple.terminal.circle": line(circle(12, 12, 9), "M8 9.5 L10.5 12 L8 14.5", "M12.5 14.5 H16"),
    "bolt.fill": LINE.replace('fill="none"', 'fill="currentColor"').replace('stroke-width="2"', 'stroke-width="1"')
    + '<path d="M13.5 2.5 L5 13.5 H11.5 L10.5 21.5 L19 10.5 H12.5 Z"/>\n</g>\n',
    "doc.text": line("M6 3 H14 L19 8 V21 H6 Z", "M14 3 V8 H19", "M9 12 H16", "M9 15 H16", "M9 18 H13"),
    "exclamationmark.circle": line(circle(12, 12, 9), "M12 7.5 V13") + dot(12, 16.5),
    "exclamationmark.triangle": line("M12 3.5 L21.5 20 H2.5 Z", "M12 9.5 V14") + dot(12, 17),
    "questionmark.circle": line(circle(12, 12, 9),
                                "M9.5 9.5 A2.5 2.5 0 1 1 13.2 11.7 C12.4 12.1 12 12.7 12 13.5 V14") + dot(12, 17),
    "s.square": line(rrect(3, 3, 18, 18, 4),
                     "M15 8.6 C14.3 7.7 13.3 7.2 12 7.2 C10.2 7.2 9 8.2 9 9.6 C9 11.1 10.3 11.6 12 12 "
                     "C13.8 12.4 15 13 15 14.5 C15 15.9 13.8 16.8 12 16.8 C10.6 16.8 9.5 16.3 8.8 15.4"),
    "arrow.clockwise": line("M18.06 8.5 A7 7 0 1 1 12 5 H14.5", "M11.5 2 L14.5 5 L11.5 8"),
    "arrow.up.right.square": line(rrect(3, 3, 18, 18, 4), "M9 15 L15 9", "M10 9 H15 V14"),
    "gearshape": LINE.replace('stroke-width="2"', 'stroke-width="1.8"')
    + f'<path d="{poly(gear(12, 12, 10, 7.6, 8))}"/>\n<path d="{circle(12, 12, 3)}"/>\n</g>\n',
    "trash": line(*TRASH),
    "trash.slash": line(*TRASH[:3], "M3.5 3.5 L20.5 20.5"),
    "pencil": line("M4 20 L5 15.5 L15.5 5 L19 8.5 L8.5 19 Z", "M13.5 7 L17 10.5"),
    "hammer": LINE.replace('stroke-width="2"', 'stroke-width="1.8"') + HAMMER_TURN
    + f'<path d="{HAMMER_HEAD}"/>\n<path d="{HAMMER_HANDLE}"/>\n</g>\n</g>\n',
    "hammer.fill": LINE.replace('fill="none"', 'fill="currentColor"').replace('stroke-width="2"', 'stroke-width="1"')
    + HAMMER_TURN + f'<path d="{HAMMER_HEAD}"/>\n<path d="{HAMMER_HANDLE}"/>\n</g>\n</g>\n',
    "doc.on.doc": line("M8 7 V5 A2 2 0 0 1 10 3 H18 A2 2 0 0 1 20 5 V15 A2 2 0 0 1 18 17 H16", rrect(4, 7, 12, 14, 2)),
    "envelope": line(rrect(3, 5.5, 18, 13, 2), "M3.5 7 L12 13 L20.5 7"),
    "square.and.arrow.up": line("M8.5 10 H7 A2 2 0 0 0 5 12 V19 A2 2 0 0 0 7 21 H17 A2 2 0 0 0 19 19 V12 "
                                "A2 2 0 0 0 17 10 H15.5", "M12 3 V14", "M8.5 6.5 L12 3 L15.5 6.5"),
    "sun.max.fill": filled(circle(12, 12, 4.5))
    + line(*(f"M{f(12 + 7.5 * math.cos(a))} {f(12 + 7.5 * math.sin(a))} "
             f"L{f(12 + 10 * math.cos(a))} {f(12 + 10 * math.sin(a))}"
             for a in (math.radians(45 * i) for i in range(8)))),
    "speaker.wave.2.fill": filled(poly([(3, 9), (7, 9), (12, 5), (12, 19), (7, 15), (3, 15)]))
    + line("M15.5 9 A4.2 4.2 0 0 1 15.5 15", "M18 6.5 A7.8 7.8 0 0 1 18 17.5"),
}

if __name__ == "__main__":
    for name, body in SYMBOLS.items():
        with open(f"{name}.svg", "w") as out:
            out.write(HEAD + body + "</svg>\n")
    print(len(SYMBOLS), "symbols")
