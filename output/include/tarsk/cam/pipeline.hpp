// The CAM pipeline: one sheet of a nesting solution to an ordered list of cut contours.
#pragma once

#include <vector>

#include "tarsk/cam/cam_types.hpp"
#include "tarsk/cam/contours.hpp"
#include "tarsk/cam/machine_profiles.hpp"
#include "tarsk/polygon.hpp"
#include "tarsk/records/records.hpp"
#include "tarsk/types.hpp"

namespace tarsk::cam {

// Pipeline options for a machine: the kerf and lead clearance of the job (mm), leads sized
// from the clearance (lead-in = clearance, radius 0.67 x, lead-out 0.5 x) and the kerf left
// to the controller only when the machine's post writes cutter compensation
// (post_compensates_kerf), so that no program comes out uncompensated. The job's kerf is the
// one source of the kerf: the profile's own kerf_width is only a default for new jobs and is
// not read here, and the program header states the kerf the result was made for.
CamOptions cam_options_for(const MachineProfile& profile, double kerf_width, double lead_clearance);

// Runs the stages in order: common-line detection, kerf compensation, contours (arcs kept
// where `arc_geometry` has an outline for the part and the arc-keeping offset of a ring stays
// half a kerf, within 0.01 mm, off the part on its scrap side; else that ring's polygon
// offset), shared cuts of edges one kerf apart, leads (kept clear of the other parts where
// possible), tabs, cut order (by part, from the origin) and totals. A hole the kerf does not
// fit into is left uncut and listed in `skipped_holes`; the rest of the sheet is cut.
// `parts` are the untransformed outlines indexed by part identifier; `arc_geometry` is
// indexed the same way and may be shorter or empty. Fails with InvalidInput for an option
// that is not a finite number, with InvalidGeometry when a placement or outline holds a
// non-finite coordinate or when kerf compensation finds an outline without area (naming the
// part), and with the kernel's error when the offset itself fails. Reads its inputs only.
Result<CamResult> run_pipeline(const records::SheetResult& sheet, const std::vector<Polygon>& parts,
                               const CamOptions& options, const ArcGeometryList& arc_geometry);

}  // namespace tarsk::cam
