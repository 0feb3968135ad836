/*
 * Places leftover parts into the gaps recorded for sheets that are already laid out, changing the
 * solution in place. Gap spans become candidate rectangles, and leftovers are tried from the
 * smallest up against them at a few positions and angles. The rectangles are only proposals: a
 * position counts once the sheet, rebuilt with its current placements, accepts it. The gap records
 * are not refreshed during a call, so it is this rebuild that keeps later parts off those just
 * added.
 */
#include "pipeline/gap_filling.hpp"

#include <algorithm>
#include <cmath>

#include "tarsk/placement/sheet.hpp"

namespace tarsk::nestengine {

namespace {

// Falls back to the first definition for an unknown id and returns null only for an empty list,
// which fill_gaps rules out before calling. The pointer refers into `sheets`.
const records::SheetDefinition* find_sheet(const std::vector<records::SheetDefinition>& sheets,
                                           std::uint32_t id) {
    for (const records::SheetDefinition& s : sheets) {
        if (s.id == id) return &s;
    }
    return sheets.empty() ? nullptr : &sheets.front();
}

double placed_area(const records::NestingSolution& s, const std::vector<Polygon>& parts) {
    double a = 0.0;
    for (const records::SheetResult& sh : s.sheets) {
        for (const records::Placement& p : sh.placements) {
            // Placements whose part id has no outline add nothing, and the absolute value makes
            // the sum independent of the outline's winding.
            if (p.part_id < parts.size()) a += std::abs(parts[p.part_id].area());
        }
    }
    return a;
}

}  // namespace

// Horizontal spans run along x at a fixed y, vertical ones along y at a fixed x. A vertical span
// whose x lies within a horizontal one gives a rectangle from both lengths, and each long enough
// span also gives a strip reaching min_gap_size to either side of it. Parts may still lie inside
// such a rectangle.
std::vector<BBox> GapFiller::gap_rectangles(const records::SheetGaps& gaps) const {
    const double m = config_.min_gap_size;
    std::vector<BBox> rects;
    for (const records::GapSpan& r : gaps.largest_horizontal) {
        if (r.length() < m) continue;
        for (const records::GapSpan& c : gaps.largest_vertical) {
            if (c.length() >= m && c.position >= r.start && c.position <= r.end) {
                rects.push_back({r.start, c.start, r.end, c.end});
            }
        }
    }
    for (const records::GapSpan& r : gaps.largest_horizontal) {
        if (r.length() >= m) rects.push_back({r.start, r.position - m, r.end, r.position + m});
    }
    for (const records::GapSpan& c : gaps.largest_vertical) {
        if (c.length() >= m) rects.push_back({c.position - m, c.start, c.position + m, c.end});
    }
    std::stable_sort(rects.begin(), rects.end(), [](const BBox& a, const BBox& b) {
        return a.width() * a.height() > b.width() * b.height();
    });
    // Going from large to small, a rectangle is dropped when its centre is closer than m to one
    // already kept. With m = 10, a row at y = 40 over x 0 to 100 and a column at x = 50 over y 0
    // to 80 give a 100 x 80 rectangle and two strips, all centred on (50, 40); only the large one
    // stays.
    std::vector<BBox> kept;
    for (const BBox& r : rects) {
        const double cx = 0.5 * (r.min_x + r.max_x);
        const double cy = 0.5 * (r.min_y + r.max_y);
        const bool far = std::all_of(kept.begin(), kept.end(), [&](const BBox& k) {
            return std::hypot(cx - 0.5 * (k.min_x + k.max_x), cy - 0.5 * (k.min_y + k.max_y)) >= m;
        });
        if (far) kept.push_back(r);
    }
    return kept;
}

GapFillResult GapFiller::fill_gaps(
    records::NestingSolution& solution, const std::vector<Polygon>& parts,
    const std::vector<records::SheetDefinition>& sheets,
    const std::function<std::vector<double>(std::uint32_t)>& angles) const {
    GapFillResult result;
    if (solution.unplaced.empty() || solution.sheets.empty() || sheets.empty()) return result;
    const double A = std::abs(sheets.front().boundary.area());
    // Reads the solution at the time of the call, so the same lambda serves before and after
    // filling. The first sheet's area stands for every sheet: 900000 placed on two sheets of
    // 1000000 gives 45 percent.
    auto utilisation = [&] {
        return A > 0.0 ? placed_area(solution, parts) / (solution.sheets.size() * A) * 100.0 : 0.0;
    };
    result.utilization_before = utilisation();

    struct Candidate {
        // The position is kept because an id can occur several times in `unplaced`; marking by
        // entry removes just the copy that was placed.
        std::size_t entry;  // position in `unplaced`
        std::uint32_t id;
        double area;
    };
    std::vector<Candidate> candidates;
    for (std::size_t i = 0; i < solution.unplaced.size(); ++i) {
        const std::uint32_t id = solution.unplaced[i];
        // Ids without a usable outline never become candidates and so stay in the unplaced list.
        if (id >= parts.size() || parts[id].empty()) continue;
        const double a = std::abs(parts[id].area());
        if (a <= A * config_.max_area_fraction) candidates.push_back({i, id, a});
    }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.area < b.area; });
    result.candidates = static_cast<std::int32_t>(candidates.size());

    std::vector<bool> filled(solution.unplaced.size(), false);
    // The shorter of the two lists bounds the index, so sheets without a gap record are passed
    // over.
    const std::size_t gap_sheets = std::min(solution.sheets.size(), solution.sheet_gaps.size());
    for (const Candidate& c : candidates) {
        std::vector<double> tries =
            config_.allow_rotation ? angles(c.id) : std::vector<double>{0.0};
        if (tries.empty()) tries.push_back(0.0);
        bool done = false;
        for (std::size_t s = 0; s < gap_sheets && !done; ++s) {
            const std::vector<BBox> rects = gap_rectangles(solution.sheet_gaps[s]);
            if (rects.empty()) continue;
            records::SheetResult& target = solution.sheets[s];
            const records::SheetDefinition* def = find_sheet(sheets, target.sheet_id);
            // The sheet as it stands now, parts placed earlier in this call included.
            placement::Sheet sheet(def->boundary);
            for (const Polygon& o : def->obstacles) sheet.add_obstacle(o);
            // The sheet's placements are renumbered to index this table, one outline per
            // placement: parts 7, 7 and 3 become entries 0, 1 and 2. The same table must therefore
            // go to can_place, not `parts`.
            std::vector<Polygon> table;
            for (const records::Placement& p : target.placements) {
                if (p.part_id >= parts.size()) continue;
                sheet.add_placement({static_cast<std::uint32_t>(table.size()), p.position.x,
                                     p.position.y, p.rotation});
                table.push_back(parts[p.part_id]);
            }
            const std::size_t limit =
                std::min<std::size_t>(rects.size(), config_.max_gaps_per_sheet);
            for (std::size_t k = 0; k < limit && !done; ++k) {
                const BBox& r = rects[k];
                for (double angle : tries) {
                    if (done) break;
                    const Polygon rotated =
                        std::abs(angle) > 1e-6 ? parts[c.id].rotated(angle) : parts[c.id];
                    const BBox b = rotated.bbox();
                    // A cheap box test that spares the full placement check; the small slack lets
                    // a part exactly as large as the gap through despite rounding.
                    if (b.width() > r.width() + 1e-6 || b.height() > r.height() + 1e-6) continue;
                    // The centre is tried first, then the four corners. The box's own minimum is
                    // subtracted because a rotated outline need not start at zero: a box from x =
                    // -20 to 0 is shifted by 120 to begin at x = 100.
                    const Vec2 positions[] = {
                        {0.5 * (r.min_x + r.max_x) - 0.5 * (b.min_x + b.max_x),
                         0.5 * (r.min_y + r.max_y) - 0.5 * (b.min_y + b.max_y)},
                        {r.min_x - b.min_x, r.min_y - b.min_y},
                        {r.max_x - b.max_x, r.min_y - b.min_y},
                        {r.min_x - b.min_x, r.max_y - b.max_y},
                        {r.max_x - b.max_x, r.max_y - b.max_y}};
                    for (const Vec2& t : positions) {
                        // Takes the unrotated outline and the angle separately, so passing
                        // `rotated` here would turn the part twice.
                        if (!sheet.can_place(parts[c.id], t, angle, table)) continue;
                        records::Placement p;
                        p.part_id = c.id;
                        p.position = t;
                        p.rotation = angle;
                        target.placements.push_back(p);
                        filled[c.entry] = true;
                        ++result.placed;
                        done = true;
                        break;
                    }
                }
            }
        }
    }
    // Rebuilt in the original order, not in the candidates' order by area.
    std::vector<std::uint32_t> rest;
    for (std::size_t i = 0; i < solution.unplaced.size(); ++i) {
        if (!filled[i]) rest.push_back(solution.unplaced[i]);
    }
    solution.unplaced = std::move(rest);
    result.utilization_after = utilisation();
    return result;
}

}  // namespace tarsk::nestengine
