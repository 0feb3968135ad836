# Writes test drawings with ezdxf (every version from R12 to R2018, ASCII and binary, a
# Cyrillic codepage for the versions before R2007) and, beside each, what ezdxf reports of it:
# version, units, layer names (hexadecimal bytes in the file's encoding) and, per model-space
# entity in file order, its type, layer and the numbers the reader test compares.
# Usage: /usr/bin/python3 ezdxf_drawings.py <output folder>
import sys, os, math
import ezdxf
from ezdxf.math import Vec2, Vec3
from ezdxf.render import mleader

out = sys.argv[1]
versions = ["R12", "R2000", "R2004", "R2007", "R2010", "R2013", "R2018"]

def num(v):
    return repr(float(v))

def build(version, codepage):
    doc = ezdxf.new(version)
    if codepage:
        doc.header["$DWGCODEPAGE"] = codepage
        doc.encoding = "cp1251"
    msp = doc.modelspace()
    layer_names = ["Cut", "Mark", "Слой" if codepage or version >= "R2007" else "Etch"]
    for n in layer_names:
        doc.layers.add(n)
    blk = doc.blocks.new("BOLT")
    blk.add_circle((0, 0), 1.5)
    msp.add_line((0, 0, 0), (10, 5, 0), dxfattribs={"layer": "Cut"})
    msp.add_circle((3, 4), 2.5, dxfattribs={"layer": "Mark"})
    msp.add_arc((1, 1), 3, 30, 120, dxfattribs={"layer": layer_names[2]})
    msp.add_text("Hello", dxfattribs={"layer": "Mark", "height": 2.5, "insert": (7, 8)})
    msp.add_blockref("BOLT", (20, 30), dxfattribs={"layer": "Cut", "xscale": 2})
    if version == "R12":
        msp.add_polyline2d([(0, 0), (4, 0), (4, 3)], dxfattribs={"layer": "Cut"})
    else:
        msp.add_lwpolyline([(0, 0, 0, 0, 0.5), (4, 0), (4, 3)], format="xyseb", dxfattribs={"layer": "Cut"})
        msp.add_ellipse((5, 5), major_axis=(4, 0), ratio=0.5, dxfattribs={"layer": "Mark"})
        msp.add_mtext("Line one\\PLine two", dxfattribs={"layer": "Mark", "char_height": 1.5})
        sp = msp.add_rational_spline([(0, 0), (2, 4), (6, 4), (8, 0)], [1, 0.5, 2, 1], degree=3,
                                     dxfattribs={"layer": "Cut"})
        h = msp.add_hatch(color=2, dxfattribs={"layer": "Mark"})
        h.paths.add_polyline_path([(0, 0), (5, 0), (5, 5), (0, 5)], is_closed=True)
    msp.add_leader([(0, 0), (5, 5), (8, 5)], dxfattribs={"layer": "Mark"}) if version != "R12" else None
    msp.add_solid([(0, 0), (1, 0), (0, 1), (1, 1)], dxfattribs={"layer": "Cut"})
    msp.add_trace([(2, 0), (3, 0), (2, 1), (3, 1)], dxfattribs={"layer": "Cut"})
    if version != "R12":
        msp.add_ray((1, 2), (1, 0), dxfattribs={"layer": "Mark"})
        msp.add_xline((3, 4), (0, 1), dxfattribs={"layer": "Mark"})
        msp.add_wipeout([(0, 0), (4, 0), (4, 3)], dxfattribs={"layer": "Mark"})
    if version >= "R2010":
        b = msp.add_multileader_mtext("Standard", dxfattribs={"layer": "Mark"})
        b.set_content("Part 12", char_height=2.5)
        b.add_leader_line(mleader.ConnectionSide.left, [Vec2(-10, 5), Vec2(-20, 10)])
        b.build(insert=Vec2(0, 0))
    dim = msp.add_linear_dim(base=(0, -3), p1=(0, 0), p2=(10, 0), dxfattribs={"layer": "Mark"})
    dim.render()
    return doc

# Object types whose records the reader stores as ezdxf writes them. (ezdxf writes an
# MLEADERSTYLE without its own name group, its name being only in the dictionary, and the
# reader stores named styles only.)
OBJECT_TYPES = ["DICTIONARY", "ACDBDICTIONARYWDFLT", "XRECORD", "LAYOUT", "MATERIAL",
                "MLINESTYLE", "SCALE", "TABLESTYLE", "VISUALSTYLE", "GROUP"]


def expect(doc, path):
    enc = doc.output_encoding
    lines = []
    lines.append("VERSION " + doc.dxfversion)
    units = doc.header.get("$INSUNITS", 0) if doc.dxfversion > "AC1009" else 0
    lines.append("INSUNITS " + str(units))
    lines.append("LAYERS " + " ".join(l.dxf.name.encode(enc).hex() for l in doc.layers))
    for e in doc.modelspace():
        t = e.dxftype()
        layer = e.dxf.layer.encode(enc).hex()
        vals = []
        if t == "LINE":
            vals = [*e.dxf.start, *e.dxf.end]
        elif t == "CIRCLE":
            vals = [*e.dxf.center, e.dxf.radius]
        elif t == "ARC":
            vals = [*e.dxf.center, e.dxf.radius, e.dxf.start_angle, e.dxf.end_angle]
        elif t == "TEXT":
            vals = [*e.dxf.insert, e.dxf.height]
        elif t == "INSERT":
            vals = [*e.dxf.insert, e.dxf.xscale]
        elif t == "LWPOLYLINE":
            for x, y, s, ee, b in e.get_points():
                vals += [x, y, b]
        elif t == "POLYLINE":
            for v in e.vertices:
                vals += [v.dxf.location[0], v.dxf.location[1]]
        elif t == "ELLIPSE":
            vals = [*e.dxf.center, *e.dxf.major_axis, e.dxf.ratio]
        elif t == "MTEXT":
            vals = [e.dxf.char_height, len(e.text)]
        elif t == "SPLINE":
            for p in e.control_points:
                vals += [p[0], p[1]]
            vals += list(e.weights)
        elif t == "HATCH":
            vals = [len(e.paths)]
        elif t == "LEADER":
            for p in e.vertices:
                vals += [p[0], p[1]]
        elif t in ("SOLID", "TRACE"):
            for name in ("vtx0", "vtx1", "vtx2", "vtx3"):
                vals += list(e.dxf.get(name))
        elif t in ("RAY", "XLINE"):
            vals = [*e.dxf.start, *e.dxf.unit_vector]
        elif t == "WIPEOUT":
            vals = [*e.dxf.insert, *e.dxf.u_pixel]
            for p in e.boundary_path:
                vals += [p[0], p[1]]
        elif t == "MULTILEADER":
            ctx = e.context
            vals = [len(ctx.leaders)]
            for leader in ctx.leaders:
                for line in leader.lines:
                    for p in line.vertices:
                        vals += [p[0], p[1]]
            vals.append(ctx.char_height)
        elif t == "DIMENSION":
            vals = [*e.dxf.defpoint, e.dxf.dimtype]
        lines.append(t + " " + layer + " " + " ".join(num(v) for v in vals))
    # The objects as ezdxf reads them back from the written file (R12 has none in the file;
    # ezdxf makes them up when it loads one).
    if doc.dxfversion > "AC1009":
        written = ezdxf.readfile(path[: -len(".expect")] + ".dxf")
        counts = {}
        for obj in written.objects:
            counts[obj.dxftype()] = counts.get(obj.dxftype(), 0) + 1
        for t in OBJECT_TYPES:
            lines.append("OBJECTS " + t + " " + str(counts.get(t, 0)))
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")

for version in versions:
    for codepage in ([None, "ANSI_1251"] if version < "R2007" else [None]):
        doc = build(version, codepage)
        name = version + ("_1251" if codepage else "")
        doc.saveas(os.path.join(out, name + ".dxf"))
        expect(doc, os.path.join(out, name + ".expect"))
        if version >= "R2000":
            doc.saveas(os.path.join(out, name + "_bin.dxf"), fmt="bin")
            expect(doc, os.path.join(out, name + "_bin.expect"))

def rewrite_pairs(src, dst, change):
    """Copies an ASCII drawing pair by pair; change(code, value, section) gives the new value,
    or None to drop the pair."""
    with open(src, "rb") as f:
        lines = f.read().split(b"\n")
    out = []
    section = b""
    for i in range(0, len(lines) - 1, 2):
        code, value = lines[i].strip(), lines[i + 1].rstrip(b"\r")
        if code == b"2" and out and out[-1] == b"SECTION":
            section = value.strip()
        new = change(int(code), value, section)
        if new is None:
            continue
        out += [lines[i], new]
    with open(dst, "wb") as f:
        f.write(b"\n".join(out) + b"\n")


def copy_expect(src, dst):
    with open(src) as f, open(dst, "w") as g:
        g.write(f.read())


# R12 as older programs write it: no handles at all.
rewrite_pairs(os.path.join(out, "R12.dxf"), os.path.join(out, "R12_nohandles.dxf"),
              lambda code, value, section: None if code == 5 else value)
copy_expect(os.path.join(out, "R12.expect"), os.path.join(out, "R12_nohandles.expect"))
# Every entity carrying the same handle, and no OBJECTS section.
def duplicate(code, value, section):
    if section == b"OBJECTS":
        return value
    return b"1F" if code == 5 and section == b"ENTITIES" else value
rewrite_pairs(os.path.join(out, "R2000.dxf"), os.path.join(out, "R2000_duphandles.dxf"), duplicate)
copy_expect(os.path.join(out, "R2000.expect"), os.path.join(out, "R2000_duphandles.expect"))
print("ok")
