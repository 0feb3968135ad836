#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <string>

#include "nc_worker.hpp"
#include "nesting_app.hpp"
#include "tables.hpp"
#include "tarsk/cam/pipeline.hpp"
#include "zentra/widgets/code_editor.hpp"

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

std::optional<NcRequest> NestingApp::nc_request(int sheet_index) {
    // Copying a large job can need more memory than is left: that fails like the pipeline.
    try {
        NcRequest request;
        bool found = false;
        {
            std::lock_guard lock(solve.results_mutex);
            const auto& solution = solve.results.solution;
            if (solution && sheet_index >= 0 &&
                static_cast<std::size_t>(sheet_index) < solution->sheets.size()) {
                request.sheet = solution->sheets[static_cast<std::size_t>(sheet_index)];
                found = true;
            }
            request.placed_on = solve.results.layout_basis;
        }
        if (!found) {
            notify(NoticeKind::Warning, "No Solution", "Run AUTO-NEST first");
            return std::nullopt;
        }
        request.outlines.reserve(job.problem.parts.size());
        request.arcs.reserve(job.problem.parts.size());
        for (const auto& part : job.problem.parts) {
            request.outlines.push_back(part.shape);
            request.arcs.push_back(part.arc_outline);
        }
        tarsk::cam::MachineProfile& profile = request.profile;
        profile = tarsk::cam::machine_profile_at(settings.machine_selection);
        const double kerf = settings.kerf_width;
        const double clearance = settings.lead_clearance;
        request.options = tarsk::cam::cam_options_for(profile, kerf, clearance);
        // Chart values that cannot be cut with never reach the program; the settings' own
        // values are used instead.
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
        request.cut_with = layout_basis_hash(cutting_basis());
        return request;
    } catch (const std::bad_alloc&) {
        NcOutcome failed;
        failed.error = "out of memory";
        apply_nc_outcome(std::move(failed));
        return std::nullopt;
    }
}

bool NestingApp::apply_nc_outcome(NcOutcome outcome) {
    ExportState& ex = ui.export_state;
    ex.export_preview = 0;
    ex.gcode_changed = true;
    if (!outcome.ok) {
        notify(NoticeKind::Error, "CAM Failed", "Pipeline error: " + outcome.error);
        log_event("Export", "ERROR", "CAM pipeline error: " + outcome.error);
        ex.gcode_text = "; CAM pipeline error\n";
        return false;
    }
    ex.gcode_text = std::move(outcome.text);
    if (outcome.out_of_date) warn_layout_not_for_these_values();
    return true;
}

void NestingApp::tokenise_nc_program(NcOutcome& outcome) {
    try {
        auto cache = std::make_shared<NcEditorCache>();
        zentra::build_code_tokens(zentra::split_lines(outcome.text), &zentra::make_gcode_language(),
                                  cache->line_tokens, cache->comment_state);
        cache->line_index = zentra::make_code_line_index(outcome.text);
        outcome.editor_cache = std::move(cache);
    } catch (const std::bad_alloc&) {
        // The editor tokenises the text itself.
        outcome.editor_cache.reset();
    }
}

bool NestingApp::generate_gcode(int sheet_index) {
    auto request = nc_request(sheet_index);
    if (!request) return false;
    return apply_nc_outcome(make_nc_program(*request));
}

}  // namespace voskel
