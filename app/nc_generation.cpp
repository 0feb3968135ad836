#include <exception>
#include <new>
#include <optional>
#include <string>

#include "nesting_app.hpp"
#include "tables.hpp"
#include "tarsk/cam/pipeline.hpp"
#include "tarsk/cam/post_processor.hpp"

namespace voskel {

// The first sheet and the spacing, kerf and lead values this program is cut with. They reach
// the job only with the next solve, so a chart step (another material or thickness) or an
// edit in CONFIG since the last one leaves the layout on show placed for other values.
NestingProblem NestingApp::cutting_basis() const {
    NestingProblem basis;
    basis.sheets = job.problem.sheets;
    basis.settings = job.problem.settings;
    basis.settings.part_spacing = settings.part_spacing;
    basis.settings.edge_spacing = settings.edge_spacing;
    basis.settings.kerf_width = settings.kerf_width;
    basis.settings.lead_clearance = settings.lead_clearance;
    return basis;
}

// A wider kerf or longer leads than the layout left room for cut into the neighbouring parts.
void NestingApp::warn_layout_not_for_these_values() {
    notify(NoticeKind::Warning, "Layout Out of Date",
           "The layout was nested for other spacing, kerf or lead values; Apply & Re-Nest "
           "before cutting");
    log_event("Export", "WARN",
              "NC program made for a layout nested with other spacing, kerf or lead values");
}

bool NestingApp::generate_gcode(int sheet_index) {
    ExportState& ex = ui.export_state;
    const auto fail = [&](const std::string& message) {
        notify(NoticeKind::Error, "CAM Failed", "Pipeline error: " + message);
        log_event("Export", "ERROR", "CAM pipeline error: " + message);
        ex.gcode_text = "; CAM pipeline error\n";
        ex.export_preview = 0;
        ex.gcode_changed = true;
        return false;
    };
    // The program of a large sheet can need more memory than is left: that fails like a
    // pipeline error instead of ending the program with the job.
    try {
        std::optional<tarsk::records::SheetResult> sheet;
        std::uint64_t placed_on = 0;
        {
            std::lock_guard lock(solve.results_mutex);
            const auto& solution = solve.results.solution;
            if (solution && sheet_index >= 0 &&
                static_cast<std::size_t>(sheet_index) < solution->sheets.size())
                sheet = solution->sheets[static_cast<std::size_t>(sheet_index)];
            placed_on = solve.results.layout_basis;
        }
        if (!sheet) {
            notify(NoticeKind::Warning, "No Solution", "Run AUTO-NEST first");
            return false;
        }
        std::vector<tarsk::Polygon> outlines;
        tarsk::cam::ArcGeometryList arcs;
        outlines.reserve(job.problem.parts.size());
        for (const auto& part : job.problem.parts) {
            outlines.push_back(part.shape);
            arcs.push_back(part.arc_outline);
        }
        tarsk::cam::MachineProfile profile =
            tarsk::cam::machine_profile_at(settings.machine_selection);
        const double kerf = settings.kerf_width;
        const double clearance = settings.lead_clearance;
        const auto options = tarsk::cam::cam_options_for(profile, kerf, clearance);
        auto result = tarsk::cam::run_pipeline(*sheet, outlines, options, arcs);
        if (!result) return fail(result.error_message());
        // Chart values that cannot be cut with never reach the program; the settings' own values
        // are used instead.
        if (chart.chart_params_valid && usable_for_cutting(chart.chart_params)) {
            chart.chart_params.apply_to(profile);
            profile.arc_voltage = chart.chart_params.arc_voltage;
            profile.current_amps = chart.chart_params.current_amps;
        } else {
            profile.kerf_width = kerf;
            profile.lead_in_length = clearance;
            profile.lead_radius = 0.67 * clearance;
            profile.lead_out_length = 0.5 * clearance;
        }
        if (settings.material_selection >= 0 && settings.material_selection < kMaterialCount)
            profile.material = kMaterialNames[settings.material_selection];
        if (settings.thickness_selection >= 0 && settings.thickness_selection < kThicknessCount)
            profile.thickness = kThicknessTable[settings.thickness_selection];
        ex.gcode_text = tarsk::cam::run_post_processor(result.value(), profile);
        ex.export_preview = 0;
        ex.gcode_changed = true;
        if (placed_on != 0 && placed_on != layout_basis_hash(cutting_basis()))
            warn_layout_not_for_these_values();
        return true;
    } catch (const std::bad_alloc&) {
        return fail("out of memory");
    } catch (const std::exception& e) {
        return fail(e.what());
    }
}

}  // namespace voskel
