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
// (post_compensates_kerf), so that no program comes out uncompensated.
CamOptions cam_options_for(const MachineProfile& profile, double kerf_width, double lead_clearance);

// Runs the stages in order: common-line detection, kerf compensation, contours (arcs kept
// where `arc_geometry` has an outline for the part), shared cuts of edges one kerf apart,
// leads (kept clear of the other parts where possible), tabs, cut order (by part, from the
// origin) and totals. `parts` are the untransformed outlines indexed by part identifier;
// `arc_geometry` is indexed the same way and may be shorter or empty. Fails with
// InvalidInput for an option that is not a finite number, with InvalidGeometry when a
// placement or outline holds a non-finite coordinate or when kerf compensation finds an
// outline without area or a hole smaller than the kerf (naming the part and hole), and with
// the kernel's error when the offset itself fails. Reads its inputs only.
Result<CamResult> run_pipeline(const records::SheetResult& sheet, const std::vector<Polygon>& parts,
                               const CamOptions& options, const ArcGeometryList& arc_geometry);

}  // namespace tarsk::cam
