"""Writes part drawings as CAD programs write them (with ezdxf) into a folder and prints the
parts shapely finds in the same geometry: one line "<file stem> <area mm2>" per part, areas of
one file largest first.

Usage: python3 import_e2e_drawings.py <output folder>
"""
import math
import sys

import ezdxf
from ezdxf import disassemble
from ezdxf import path as ezpath
from shapely.geometry import Polygon

OUT = sys.argv[1]
FLAT = 0.001


def new_doc(units):
    doc = ezdxf.new("R2010")
    doc.header["$INSUNITS"] = units  # 0: no units
    doc.layers.add("CUT")
    return doc


def rounded_rect(msp, x0, y0, x1, y1, r, layer="CUT"):
    b = math.tan(math.pi / 8)  # a quarter circle
    pts = [(x0 + r, y0, 0), (x1 - r, y0, b), (x1, y0 + r, 0), (x1, y1 - r, b),
           (x1 - r, y1, 0), (x0 + r, y1, b), (x0, y1 - r, 0), (x0, y0 + r, b)]
    msp.add_lwpolyline(pts, format="xyb", close=True, dxfattribs={"layer": layer})


def slot(msp, cx, cy, length, width, layer="CUT"):
    h = width / 2
    pts = [(cx - length / 2, cy - h, 0), (cx + length / 2, cy - h, 1),
           (cx + length / 2, cy + h, 0), (cx - length / 2, cy + h, 1)]
    msp.add_lwpolyline(pts, format="xyb", close=True, dxfattribs={"layer": layer})


def bracket():
    doc = new_doc(4)
    msp = doc.modelspace()
    rounded_rect(msp, 0, 0, 120, 80, 10)
    msp.add_circle((20, 20), 6, dxfattribs={"layer": "CUT"})
    msp.add_circle((100, 20), 6, dxfattribs={"layer": "CUT"})
    slot(msp, 60, 55, 50, 12)
    return doc


def gear():
    doc = new_doc(0)
    msp = doc.modelspace()
    teeth, ro, ri = 18, 60.0, 50.0
    pts = []
    for k in range(teeth):
        a = 2 * math.pi * k / teeth
        step = 2 * math.pi / teeth
        for frac, r in ((0.0, ri), (0.2, ro), (0.5, ro), (0.7, ri)):
            t = a + frac * step
            pts.append((r * math.cos(t), r * math.sin(t)))
    msp.add_lwpolyline(pts, close=True, dxfattribs={"layer": "CUT"})
    msp.add_circle((0, 0), 12, dxfattribs={"layer": "CUT"})
    return doc


def flange():
    doc = new_doc(4)
    msp = doc.modelspace()
    msp.add_circle((0, 0), 60, dxfattribs={"layer": "CUT"})
    msp.add_circle((0, 0), 25, dxfattribs={"layer": "CUT"})
    for k in range(6):
        a = 2 * math.pi * k / 6
        msp.add_circle((42 * math.cos(a), 42 * math.sin(a)), 5, dxfattribs={"layer": "CUT"})
    # A title-block frame in paper space: never a part.
    psp = doc.layout("Layout1")
    psp.add_lwpolyline([(0, 0), (165, 0), (165, 106), (0, 106)], close=True)
    psp.add_circle((10, 10), 3)
    return doc


def chain():
    doc = new_doc(4)
    msp = doc.modelspace()
    a = {"layer": "CUT"}
    # A plate with a round end, drawn as loose LINEs and ARCs in mixed directions.
    msp.add_line((0, 0), (100, 0), dxfattribs=a)
    msp.add_arc((100, 30), 30, -90, 90, dxfattribs=a)
    msp.add_line((0, 60), (100, 60), dxfattribs=a)
    msp.add_line((0, 60), (0, 0), dxfattribs=a)
    msp.add_arc((40, 30), 10, 0, 180, dxfattribs=a)
    msp.add_arc((40, 30), 10, 180, 360, dxfattribs=a)
    return doc


def bulge():
    doc = new_doc(4)
    msp = doc.modelspace()
    msp.add_lwpolyline([(0, 0, 0.5), (80, 0, 0), (80, 40, -0.3), (40, 70, 0.2), (0, 40, 0)],
                       format="xyb", close=True, dxfattribs={"layer": "CUT"})
    return doc


def spline():
    doc = new_doc(4)
    msp = doc.modelspace()
    a = {"layer": "CUT"}
    msp.add_spline_control_frame([(0, 0), (30, 20), (60, -10), (100, 0)], dxfattribs=a)
    msp.add_line((100, 0), (100, 60), dxfattribs=a)
    msp.add_spline_control_frame([(100, 60), (70, 80), (30, 50), (0, 60)], dxfattribs=a)
    msp.add_line((0, 60), (0, 0), dxfattribs=a)
    return doc


def inch():
    doc = new_doc(1)
    msp = doc.modelspace()
    msp.add_lwpolyline([(0, 0), (4, 0), (4, 2), (0, 2)], close=True, dxfattribs={"layer": "CUT"})
    msp.add_circle((1, 1), 0.5, dxfattribs={"layer": "CUT"})
    return doc


def block():
    doc = new_doc(4)
    blk = doc.blocks.new(name="PLATE")
    blk.add_lwpolyline([(0, 0), (60, 0), (60, 20), (20, 40), (0, 40)], close=True)
    blk.add_circle((15, 15), 5)
    msp = doc.modelspace()
    msp.add_blockref("PLATE", (0, 0), dxfattribs={"layer": "CUT"})
    msp.add_blockref("PLATE", (200, 0), dxfattribs={"layer": "CUT", "rotation": 30,
                                                      "xscale": 2, "yscale": 2})
    return doc


def loops_of(msp):
    closed, open_paths = [], []
    for e in disassemble.recursive_decompose(msp):
        if e.dxftype() not in ("LINE", "ARC", "CIRCLE", "LWPOLYLINE", "POLYLINE", "SPLINE",
                               "ELLIPSE"):
            continue
        p = ezpath.make_path(e)
        pts = [(v.x, v.y) for v in p.flattening(FLAT)]
        if len(pts) < 2:
            continue
        if p.is_closed or (len(pts) > 3 and math.dist(pts[0], pts[-1]) < 1e-6):
            closed.append(pts)
        else:
            open_paths.append(pts)
    # Loose pieces joined end to end.
    while open_paths:
        cur = open_paths.pop(0)
        grown = True
        while grown and math.dist(cur[0], cur[-1]) > 1e-6:
            grown = False
            for i, q in enumerate(open_paths):
                if math.dist(cur[-1], q[0]) < 1e-6:
                    cur = cur + q[1:]
                elif math.dist(cur[-1], q[-1]) < 1e-6:
                    cur = cur + q[::-1][1:]
                else:
                    continue
                open_paths.pop(i)
                grown = True
                break
        if math.dist(cur[0], cur[-1]) < 1e-6:
            closed.append(cur)
    return [Polygon(p) for p in closed if len(p) >= 3]


def part_areas(polys, factor):
    polys = sorted(polys, key=lambda p: -p.area)
    depth = [0] * len(polys)
    children = [[] for _ in polys]
    for i, c in enumerate(polys):
        probe = c.representative_point()
        best = -1
        for j in range(i):
            if polys[j].contains(probe) and (best < 0 or polys[j].area < polys[best].area):
                best = j
        if best >= 0:
            depth[i] = depth[best] + 1
            children[best].append(i)
    areas = []
    for i, p in enumerate(polys):
        if depth[i] % 2 == 0:
            areas.append((p.area - sum(polys[k].area for k in children[i])) * factor * factor)
    return sorted(areas, reverse=True)


FACTORS = {0: 1.0, 1: 25.4, 4: 1.0}
for name, make in (("bracket", bracket), ("gear", gear), ("flange", flange), ("chain", chain),
                   ("bulge", bulge), ("spline", spline), ("inch", inch), ("block", block)):
    doc = make()
    doc.saveas(f"{OUT}/{name}.dxf")
    factor = FACTORS[doc.header.get("$INSUNITS", 0)]
    for area in part_areas(loops_of(doc.modelspace()), factor):
        print(f"{name} {area:.6f}")
