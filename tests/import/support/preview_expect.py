"""For every .dxf file of a folder, writes what ezdxf reads from its model space, in the terms
of the DXF preview: per entity type the number of entities and the union of their boxes, each
box formed by the preview's rule for that type from the values ezdxf reads. One file
"<name>.preview" per drawing with lines "count <TYPE> <n>" and "box <TYPE> x0 y0 x1 y1".

Usage: /usr/bin/python3 preview_expect.py <folder>
"""
import glob
import math
import os
import sys

import ezdxf

TYPES = {"LINE", "CIRCLE", "ARC", "LWPOLYLINE", "POLYLINE", "POINT", "SOLID", "TRACE", "RAY",
         "XLINE", "ELLIPSE", "SPLINE", "TEXT", "MTEXT", "LEADER", "MLEADER", "DIMENSION",
         "ARC_DIMENSION", "TOLERANCE", "HATCH", "MPOLYGON", "3DFACE", "MESH", "INSERT",
         "VIEWPORT", "WIPEOUT", "MLINE", "ACAD_TABLE"}


def xy(p):
    return (p[0], p[1])


def box_of(e):
    t = e.dxftype()
    d = e.dxf
    if t == "LINE":
        return [xy(d.start), xy(d.end)]
    if t in ("CIRCLE", "ARC"):
        c, r = d.center, d.radius
        return [(c[0] - r, c[1] - r), (c[0] + r, c[1] + r)]
    if t == "LWPOLYLINE":
        pts = list(e.get_points("xyb"))
        out = [(x, y) for x, y, _ in pts]
        grow = 0.0
        n = len(pts)
        for i, (x, y, b) in enumerate(pts):
            if abs(b) > 0.001 and (e.closed or i + 1 < n):
                nx, ny, _ = pts[(i + 1) % n]
                grow += math.hypot(nx - x, ny - y) * abs(b) * 0.5
        xs, ys = [p[0] for p in out], [p[1] for p in out]
        return [(min(xs) - grow, min(ys) - grow), (max(xs) + grow, max(ys) + grow)]
    if t == "POLYLINE":
        return [xy(v.dxf.location) for v in e.vertices]
    if t == "POINT":
        return [xy(d.location)]
    if t in ("SOLID", "TRACE", "3DFACE"):
        return [xy(d.get(k)) for k in ("vtx0", "vtx1", "vtx2", "vtx3") if d.hasattr(k)]
    if t == "ELLIPSE":
        c, m = d.center, d.major_axis
        q = max(d.ratio, 1.0) * math.hypot(m[0], m[1])
        return [(c[0] - q, c[1] - q), (c[0] + q, c[1] + q)]
    if t == "SPLINE":
        return [xy(p) for p in e.control_points]
    if t == "TEXT":
        x, y = xy(d.insert)
        h = d.height
        n = len(d.text.encode(e.doc.encoding if e.doc else "utf8", errors="replace"))
        return [(x, y), (x + n * h * 0.6, y + h)]
    if t == "INSERT":
        return [xy(d.insert)]
    if t == "LEADER":
        return [xy(v) for v in e.vertices]
    return None


def main(folder):
    for path in sorted(glob.glob(os.path.join(folder, "*.dxf"))):
        try:
            doc = ezdxf.readfile(path)
        except Exception:  # a drawing ezdxf cannot read is not compared
            continue
        counts, boxes = {}, {}
        for e in doc.modelspace():
            t = e.dxftype()
            if t == "MULTILEADER":
                t = "MLEADER"
            if t not in TYPES:
                continue
            counts[t] = counts.get(t, 0) + 1
            pts = box_of(e)
            if not pts:
                continue
            b = boxes.get(t, [math.inf, math.inf, -math.inf, -math.inf])
            for x, y in pts:
                b = [min(b[0], x), min(b[1], y), max(b[2], x), max(b[3], y)]
            boxes[t] = b
        with open(path[:-4] + ".preview", "w") as f:
            for t in sorted(counts):
                f.write(f"count {t} {counts[t]}\n")
            for t in sorted(boxes):
                f.write("box %s %r %r %r %r\n" % (t, *boxes[t]))
    print("ok")


main(sys.argv[1])
