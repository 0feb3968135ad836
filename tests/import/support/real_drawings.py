"""Writes part drawings as CAD programs write them (with ezdxf) and prints, for each file,
the parts that shapely finds in the same geometry: one line "file <name> <count>", then one
line per part, largest first: "<area> <holes> <min x> <min y> <max x> <max y>" in millimetres.

Usage: python3 real_drawings.py <output folder>
"""
import math
import random
import sys

import ezdxf
from ezdxf import disassemble
from ezdxf import path as ezpath
from shapely.geometry import Polygon

OUT = sys.argv[1]
FLAT = 0.001


def closed_polygons(layout):
    polys = []
    for e in disassemble.recursive_decompose(layout):
        if e.dxftype() not in ("LWPOLYLINE", "POLYLINE", "CIRCLE", "ELLIPSE", "SPLINE"):
            continue
        p = ezpath.make_path(e)
        pts = [(v.x, v.y) for v in p.flattening(FLAT)]
        if len(pts) < 3:
            continue
        if math.dist(pts[0], pts[-1]) > 1e-6 and not p.is_closed:
            continue
        polys.append(Polygon(pts))
    return polys


def parts_of(polys, factor=1.0):
    polys = sorted(polys, key=lambda p: -p.area)
    parent = [-1] * len(polys)
    depth = [0] * len(polys)
    children = [[] for _ in polys]
    for i, c in enumerate(polys):
        probe = c.representative_point()
        best = -1
        for j in range(i):
            if polys[j].contains(probe) and (best < 0 or polys[j].area < polys[best].area):
                best = j
        parent[i] = best
        if best >= 0:
            depth[i] = depth[best] + 1
            children[best].append(i)
    parts = []
    for i, p in enumerate(polys):
        if depth[i] % 2:
            continue
        area = p.area - sum(polys[k].area for k in children[i])
        b = p.bounds
        parts.append((area * factor * factor, len(children[i]), *(v * factor for v in b)))
    return sorted(parts, key=lambda t: -t[0])


def emit(name, parts):
    print(f"file {name} {len(parts)}")
    for p in parts:
        print(" ".join(repr(float(v)) if i != 1 else str(v) for i, v in enumerate(p)))


def new_doc(version="R2010", units=4):
    doc = ezdxf.new(version)
    if version != "R12":
        doc.header["$INSUNITS"] = units
    return doc


# A slotted plate: one closed LWPOLYLINE with two half-circle ends, a round hole, a
# clockwise rectangular hole and an island with its own hole inside a large cut-out.
doc = new_doc()
msp = doc.modelspace()
msp.add_lwpolyline([(0, 0, 0, 0, 0), (120, 0, 0, 0, 1), (120, 60, 0, 0, 0), (0, 60, 0, 0, 1)],
                   format="xyseb", close=True, dxfattribs={"layer": "CUT"})
msp.add_circle((10, 30), 8, dxfattribs={"layer": "CUT"})
msp.add_lwpolyline([(100, 10), (100, 20), (110, 20), (110, 10)], close=True)
msp.add_lwpolyline([(30, 5), (90, 5), (90, 55), (30, 55)], close=True)
msp.add_lwpolyline([(40, 15, 0, 0, 0), (80, 15, 0, 0, 0.4), (80, 45, 0, 0, 0), (40, 45, 0, 0, 0)],
                   format="xyseb", close=True)
msp.add_circle((55, 30), 5)
doc.saveas(f"{OUT}/bulged.dxf")
emit("bulged.dxf", parts_of(closed_polygons(msp)))

# Loose LINEs and ARCs of a rounded rectangle, shuffled, some lines drawn backwards, with
# holes; the expected outline is the same geometry as one polyline.
doc = new_doc()
msp = doc.modelspace()
w, h, r = 100.0, 60.0, 10.0
pieces = [
    ("line", (r, 0), (w - r, 0)), ("arc", (w - r, r), 270, 360),
    ("line", (w, h - r), (w, r)), ("arc", (w - r, h - r), 0, 90),
    ("line", (w - r, h), (r, h)), ("arc", (r, h - r), 90, 180),
    ("line", (0, r), (0, h - r)), ("arc", (r, r), 180, 270),
]
random.seed(5)
random.shuffle(pieces)
for p in pieces:
    if p[0] == "line":
        msp.add_line(p[1], p[2])
    else:
        msp.add_arc(p[1], r, p[2], p[3])
for cx in (25, 50, 75):
    msp.add_circle((cx, 30), 6)
doc.saveas(f"{OUT}/loose.dxf")
scratch = ezdxf.new().modelspace()
b = math.tan(math.pi / 8)
outline = scratch.add_lwpolyline(
    [(r, 0, 0, 0, 0), (w - r, 0, 0, 0, b), (w, r, 0, 0, 0), (w, h - r, 0, 0, b),
     (w - r, h, 0, 0, 0), (r, h, 0, 0, b), (0, h - r, 0, 0, 0), (0, r, 0, 0, b)],
    format="xyseb", close=True)
for cx in (25, 50, 75):
    scratch.add_circle((cx, 30), 6)
emit("loose.dxf", parts_of(closed_polygons(scratch)))

# Ellipses and splines: an elliptic plate with a closed-spline hole, and a separate part
# bounded by half an ellipse and a line.
doc = new_doc()
msp = doc.modelspace()
msp.add_ellipse((0, 0), major_axis=(60, 20), ratio=0.5)
msp.add_open_spline([(-10, -5), (10, -8), (20, 5), (0, 12), (-15, 6), (-10, -5)])
msp.add_ellipse((200, 0), major_axis=(0, 40), ratio=0.5, start_param=0, end_param=math.pi)
msp.add_line((200, 40), (200, -40))
doc.saveas(f"{OUT}/curves.dxf")
# The half ellipse and its line close one outline; ezdxf sees two open pieces.
scratch = ezdxf.new().modelspace()
e = scratch.add_ellipse((200, 0), major_axis=(0, 40), ratio=0.5, start_param=0, end_param=math.pi)
half = Polygon([(v.x, v.y) for v in ezpath.make_path(e).flattening(FLAT)])
emit("curves.dxf", parts_of(closed_polygons(msp) + [half]))

# R12 POLYLINE with bulges, and flat 3D POLYLINEs as programs working in 3D write parts (one
# on the ground plane with a round hole, one raised to z = 5).
doc = new_doc("R12")
msp = doc.modelspace()
msp.add_polyline2d([(0, 0, 0), (50, 0, 0.5), (50, 30, 0), (0, 30, -0.3)], format="xyb", close=True)
msp.add_circle((25, 15), 5)
msp.add_polyline3d([(80, 0, 0), (120, 0, 0), (110, 30, 0), (80, 25, 0)], close=True)
msp.add_circle((95, 12), 4)
msp.add_polyline3d([(140, 0, 5), (170, 0, 5), (170, 20, 5), (140, 20, 5)], close=True)
doc.saveas(f"{OUT}/r12.dxf")
emit("r12.dxf", parts_of(closed_polygons(msp)))

# A part drawn inside a block and placed scaled, rotated, mirrored, stretched and nested.
doc = new_doc()
blk = doc.blocks.new("PART", base_point=(5, 5))
blk.add_lwpolyline([(0, 0, 0, 0, 0), (30, 0, 0, 0, 0), (30, 20, 0, 0, 0.5), (0, 20, 0, 0, 0)],
                   format="xyseb", close=True)
blk.add_circle((10, 10), 4)
outer = doc.blocks.new("PAIR")
outer.add_blockref("PART", (0, 0), dxfattribs={"rotation": 90})
outer.add_blockref("PART", (60, 0), dxfattribs={"xscale": -1})
msp = doc.modelspace()
msp.add_blockref("PART", (0, 0))
msp.add_blockref("PART", (100, 0), dxfattribs={"xscale": 2, "yscale": 2})
msp.add_blockref("PART", (0, 100), dxfattribs={"rotation": 30})
msp.add_blockref("PART", (200, 0), dxfattribs={"xscale": -1})
msp.add_blockref("PAIR", (0, 300), dxfattribs={"xscale": 0.5, "yscale": 0.5, "rotation": 45})
parts = parts_of(closed_polygons(msp))
# Stretched twice as wide, the plain part (largest of the unscaled copies) doubles its area;
# ezdxf cannot decompose a bulged polyline under uneven scaling, so this one is derived.
plain = [p for p in parts if abs(p[2] + 5) < 1e-9 and abs(p[3] + 5) < 1e-9][0]
msp.add_blockref("PART", (300, 0), dxfattribs={"xscale": 2, "yscale": 1})
parts.append((plain[0] * 2, 1, 290.0, plain[3], 350.0, plain[5]))
doc.saveas(f"{OUT}/blocks.dxf")
emit("blocks.dxf", sorted(parts, key=lambda t: -t[0]))

# Units: the same 4 x 2 plate with a round hole in inches, centimetres and metres.
for name, units, factor in (("inch.dxf", 1, 25.4), ("cm.dxf", 5, 10.0), ("m.dxf", 6, 1000.0)):
    doc = new_doc(units=units)
    msp = doc.modelspace()
    msp.add_lwpolyline([(0, 0), (4, 0), (4, 2), (0, 2)], close=True)
    msp.add_circle((1, 1), 0.5)
    doc.saveas(f"{OUT}/{name}")
    emit(name, parts_of(closed_polygons(msp), factor))
