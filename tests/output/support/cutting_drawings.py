"""Writes part drawings of the kind real hardware projects publish (with ezdxf): outlines
drawn with SPLINE edges, engraved lettering drawn as narrow closed outlines, small holes.

Usage: python3 cutting_drawings.py <output folder>; prints the names of the files written.
"""
import math
import sys

import ezdxf

OUT = sys.argv[1]


def new_doc():
    doc = ezdxf.new("R2010")
    doc.header["$INSUNITS"] = 4
    return doc


def closed_spline(msp, pts):
    """A closed curve on the points as control points, stored as CAD programs store it:
    control points and knots, the clamped ends meeting at the first point."""
    msp.add_open_spline(list(pts) + [pts[0]], degree=3)


def wavy(cx, cy, rx, ry, n, waves, depth):
    pts = []
    for i in range(n):
        t = 2 * math.pi * i / n
        k = 1 + depth * math.sin(waves * t)
        pts.append((cx + rx * k * math.cos(t), cy + ry * k * math.sin(t)))
    return pts


# A facia plate: its outline four SPLINE edges (fit points) joined end to end with LINEs,
# a spline-bounded window, round holes of 1.0 to 6 mm and a closed-spline cut-out.
doc = new_doc()
msp = doc.modelspace()
w, h = 160.0, 90.0
msp.add_spline_control_frame([(0, 0), (40, -4), (80, 3), (120, -3), (w, 0)], degree=3)
msp.add_line((w, 0), (w, h))
msp.add_spline_control_frame([(w, h), (120, h + 5), (80, h - 2), (40, h + 4), (0, h)], degree=3)
msp.add_spline_control_frame([(0, h), (-5, 60), (4, 30), (0, 0)], degree=3)
closed_spline(msp, wavy(50, 45, 22, 16, 24, 5, 0.12))
for i, d in enumerate([1.0, 1.4, 2.0, 3.2, 4.0, 6.0]):
    msp.add_circle((100 + 9 * i, 20), d / 2)
closed_spline(msp, wavy(125, 60, 14, 10, 16, 3, 0.2))
doc.saveas(f"{OUT}/facia_plate.dxf")
print("facia_plate.dxf")

# A name plate with engraved lettering: each stroke a narrow closed outline (0.85 to 4.1 mm
# wide) drawn as a closed SPLINE, the counters of letters as closed splines too.
doc = new_doc()
msp = doc.modelspace()
msp.add_lwpolyline([(0, 0), (120, 0), (120, 40), (0, 40)], close=True)
x = 8.0
for k, width in enumerate([0.85, 1.2, 1.6, 2.2, 3.0, 4.1, 0.9, 2.6]):
    # A vertical stroke with rounded ends, slightly bent: a spline through its outline.
    top, bottom = 32.0, 8.0
    pts = []
    for i in range(12):
        t = math.pi * i / 11
        pts.append((x + width / 2 * math.cos(t), top + width / 2 * math.sin(t)))
    for i in range(12):
        t = math.pi + math.pi * i / 11
        pts.append((x + 0.6 + width / 2 * math.cos(t), bottom + width / 2 * math.sin(t)))
    closed_spline(msp, pts)
    x += width + 7.0
# A letter "O" as a ring: an island inside a hole.
closed_spline(msp, wavy(100, 20, 9, 12, 20, 2, 0.03))
closed_spline(msp, wavy(100, 20, 5, 8, 20, 2, 0.03))
doc.saveas(f"{OUT}/name_plate.dxf")
print("name_plate.dxf")

# A bracket drawn as one closed SPLINE with tight bends, and two 3 mm holes.
doc = new_doc()
msp = doc.modelspace()
closed_spline(msp, [(0, 0), (30, 2), (60, 0), (62, 10), (40, 14), (38, 30), (30, 40), (20, 32),
                    (22, 14), (2, 12)])
msp.add_circle((30, 7), 1.5)
msp.add_circle((30, 30), 1.5)
doc.saveas(f"{OUT}/spline_bracket.dxf")
print("spline_bracket.dxf")
