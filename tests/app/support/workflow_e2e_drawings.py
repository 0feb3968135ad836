"""Writes the two part drawings of the whole-workflow run (with ezdxf) into a folder and prints
each part as the program keeps it, from the drawings' own geometry read back with ezdxf: the
outline moved so that its bounding box starts at the origin, outer ring first.

One line per part, in the order the drawings are imported:
    part <id> <area mm2> <x,y;x,y;... outer> <x,y;... hole> ...

Usage: python3 workflow_e2e_drawings.py <output folder>
"""
import sys

import ezdxf
from shapely.geometry import Polygon

OUT = sys.argv[1]

# Straight-edged outlines only: the layout's outlines are then these very rings, with no arc
# flattening between the drawing and the judges. The holes lie away from each part's centroid,
# where the report prints the part's label.
DRAWINGS = (
    ("plate.dxf",
     [(10, 5), (190, 5), (190, 65), (110, 65), (110, 125), (10, 125)],
     [[(130, 20), (175, 20), (175, 50), (130, 50)]]),
    ("gusset.dxf",
     [(-40, -20), (60, -20), (60, 10), (0, 70), (-40, 70)],
     [[(-30, 30), (-10, 30), (-30, 55)]]),
)

for part_id, (name, outer, holes) in enumerate(DRAWINGS):
    doc = ezdxf.new("R2010")
    doc.header["$INSUNITS"] = 4  # mm
    doc.layers.add("CUT")
    msp = doc.modelspace()
    for ring in [outer] + holes:
        msp.add_lwpolyline(ring, close=True, dxfattribs={"layer": "CUT"})
    doc.saveas(f"{OUT}/{name}")

    back = ezdxf.readfile(f"{OUT}/{name}")
    rings = [[(p[0], p[1]) for p in e.get_points("xy")]
             for e in back.modelspace().query("LWPOLYLINE[layer=='CUT']")]
    rings.sort(key=lambda r: -abs(Polygon(r).area))
    x0 = min(x for x, _ in rings[0])
    y0 = min(y for _, y in rings[0])
    rings = [[(x - x0, y - y0) for x, y in r] for r in rings]
    area = Polygon(rings[0], rings[1:]).area
    text = " ".join(";".join(f"{x:.9g},{y:.9g}" for x, y in r) for r in rings)
    print(f"part {part_id} {area:.6f} {text}")
