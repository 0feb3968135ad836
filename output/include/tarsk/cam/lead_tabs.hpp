// Lead-ins, lead-outs and tabs of cut contours.
#pragma once

#include <cstddef>
#include <vector>

#include "tarsk/cam/cam_types.hpp"
#include "tarsk/cam/leads.hpp"
#include "tarsk/polygon.hpp"

namespace tarsk::cam {

// Adds a lead-in before and a lead-out after every contour that is not skipped and has
// segments, first turning its start onto its longest straight move when asked. Leads lie on
// the scrap side, found from the contour's own winding and kind (outside an outer contour,
// inside a hole), so the pierce point never lies on the part; in a hole too small for the
// full length a lead is shortened until it fits, or left out. Nothing happens when both
// lengths are <= 0.
void add_leads(std::vector<CamContour>& contours, const LeadOptions& options);

// As add_leads, and where the longest straight move's leads would run into one of the
// `keep_out` outlines (the sheet's placed parts), the contour starts on the next longest
// straight move whose leads stay clear; the longest one when none does.
void add_leads(std::vector<CamContour>& contours, const LeadOptions& options,
               const std::vector<Polygon>& keep_out);

// Splits the straight moves of every outer contour at evenly spaced tab positions, leaving a
// Tab segment (an uncut gap of the tab width) at each and recording its midpoint.
void add_tabs(std::vector<CamContour>& contours, const TabOptions& options);

// Index of the longest Line segment (chord length), first of equals; 0 without one.
std::size_t longest_line_segment(const std::vector<CutSegment>& segments);

// Turns the closed contour so that segment `index` (modulo the count) comes first; `start`
// follows.
void rotate_contour_start(CamContour& contour, std::size_t index);

// Bulge of a lead arc of radius `radius` over a chord of length `chord`, turning
// counter-clockwise when `ccw`; 0 (straight) when the radius cannot span the chord.
double lead_arc_bulge(double chord, double radius, bool ccw);

// True when the closed contour (its Line, Arc and Tab moves) encloses positive area, i.e.
// runs counter-clockwise.
bool contour_runs_ccw(const CamContour& contour);

}  // namespace tarsk::cam
