/*
 * Shrinks a sheet around a layout by bisection, asking a callback whether everything still fits at
 * each proposed size. The first phase scales both sides together to find a small area, the second
 * proposes other shapes of that area, and the third trims width and height in turn. A size is
 * taken over only together with the layout that fitted on it, so the reported dimensions and the
 * stored layout stay in step. The stop callback is polled before each trial, and a stopped run
 * still reports the last size that fitted, or the full sheet if none did.
 */
#include "pipeline/compaction.hpp"

#include <cmath>

#include "tarsk/nestengine/log.hpp"

namespace tarsk::nestengine {

CompactionResult Compactor::compact(double W, double H, double P, const TryFit& try_fit,
                                    const std::function<bool()>& stop,
                                    const records::NestingSolution* current) {
    const bool verbose = options_.verbose;
    const double sheet_area = W * H;
    CompactionResult result;
    result.width = W;
    result.height = H;
    result.area = sheet_area;
    result.utilization = sheet_area > 1e-9 ? P / sheet_area : 0.0;
    if (current != nullptr) best_ = *current;
    if (verbose)
        log_printf("[Compaction] Starting smart compaction (area binary search + aspect ratios)\n");
    // Written as a negated comparison so that a NaN area is caught as well as a tiny one. The
    // result then keeps area_ratio 1 and improved false, and the divisions by the sheet area below
    // are never reached.
    if (!(sheet_area >= 1e-9)) {
        if (verbose) log_printf("[Compaction] Sheet area is zero — cannot compact\n");
        return result;
    }
    if (verbose) {
        log_printf("[Compaction] Part area: %.1f, Sheet area: %.1f (%.1f%% theoretical)\n", P,
                   sheet_area, P * 100.0 / sheet_area);
        log_printf("[Compaction] Phase 1: Binary search for minimum area\n");
    }
    // The multiplier is a share of the sheet area. It cannot go below the parts' own share, and
    // 1.0 stands for the full sheet, which is assumed to fit and is not tried. With parts of
    // 250000 on a 1000 x 1000 sheet the range is 0.25 to 1; halving 0.75 reaches the default
    // tolerance of 0.01 after 7 trials. Parts larger than the sheet make the range negative, so
    // the loop ends at once with hi at 1.
    double lo = P / sheet_area;
    double hi = 1.0;
    for (std::int32_t it = 0; it < options_.max_iterations; ++it) {
        if (stop() || options_.tolerance >= hi - lo) break;
        const double m = std::max(0.0, (hi + lo) / 2.0);
        // Both sides take the square root so that their product scales by m: m = 0.625 gives 0.79
        // of each side.
        const double s = std::sqrt(m);
        if (verbose)
            log_printf("[Compaction] Area search: mult=%.3f (%.1fx%.1f)\n", m, s * W, s * H);
        auto [fits, layout] = try_fit(s * W, s * H);
        if (fits) {
            best_ = std::move(layout);
            hi = m;
            if (verbose) log_printf("[Compaction] -> Fits!\n");
        } else {
            lo = m;
            if (verbose) log_printf("[Compaction] -> Too small\n");
        }
    }
    // Uses hi, not the last midpoint, because hi is the bound that moves only on a fit.
    const double s = std::sqrt(std::max(0.0, hi));
    double best_w = s * W;
    double best_h = s * H;
    const double best_area = best_w * best_h;
    if (verbose) {
        log_printf("[Compaction] Phase 1 result: %.1fx%.1f (area=%.1f, %.1f%% of original)\n",
                   best_w, best_h, best_area, hi * 100.0);
        log_printf("[Compaction] Phase 2: Exploring aspect ratios at optimal area\n");
    }
    // Aspect ratios at the same area are explored; their answers keep nothing.
    for (double r : options_.aspect_ratios) {
        if (stop()) break;
        // With w * w = r * area and h = area / w, the ratio w / h equals r: an area of 500000 at
        // ratio 2 gives 1000 x 500.
        const double v = r * best_area;
        if (v <= 0.0) continue;
        const double w = std::sqrt(v);
        if (w < 1e-9 || w < options_.min_dimension) continue;
        const double h = best_area / w;
        if (h < options_.min_dimension || w > options_.max_scale * W ||
            h > options_.max_scale * H) {
            continue;
        }
        if (verbose) log_printf("[Compaction] Aspect %.2f: %.1fx%.1f\n", r, w, h);
        (void)try_fit(w, h);
    }
    if (verbose) log_printf("[Compaction] Phase 3: Fine-tuning dimensions\n");
    double final_w = best_w;
    double final_h = best_h;
    bool stopped = false;
    // Width and height are trimmed alternately because a narrower sheet changes which heights
    // still fit. Each pass starts from the sizes the previous one reached, and three passes bound
    // the number of trials.
    for (int pass = 0; pass < 3 && !stopped; ++pass) {
        // One pass takes at most a fifth off a side. For a side of 1000 the interval of 200 falls
        // to the default 1 mm in 8 halvings.
        double lower = 0.8 * best_w;
        double upper = best_w;
        for (std::int32_t it = 0; it < options_.fine_iterations; ++it) {
            if (stop()) {
                stopped = true;
                break;
            }
            if (options_.fine_tolerance >= upper - lower) break;
            const double mid = (lower + upper) / 2.0;
            auto [fits, layout] = try_fit(mid, best_h);
            if (fits) {
                best_ = std::move(layout);
                upper = mid;
            } else {
                lower = mid;
            }
        }
        const double new_w = upper;
        // The height search has not run in this pass, so the new width is paired with the height
        // it was tested against.
        if (stopped) {
            final_w = new_w;
            final_h = best_h;
            break;
        }
        double lower_h = 0.8 * best_h;
        double upper_h = best_h;
        for (std::int32_t it = 0; it < options_.fine_iterations; ++it) {
            if (stop()) {
                stopped = true;
                break;
            }
            if (options_.fine_tolerance >= upper_h - lower_h) break;
            const double mid = (lower_h + upper_h) / 2.0;
            auto [fits, layout] = try_fit(new_w, mid);
            if (fits) {
                best_ = std::move(layout);
                upper_h = mid;
            } else {
                lower_h = mid;
            }
        }
        final_w = new_w;
        final_h = upper_h;
        if (stopped) break;
        // A pass that moved neither side by more than the tolerance ends the search, since another
        // would gain next to nothing.
        const bool converged = std::abs(new_w - best_w) <= options_.fine_tolerance &&
                               std::abs(upper_h - best_h) <= options_.fine_tolerance;
        best_w = new_w;
        best_h = upper_h;
        if (converged) break;
    }
    const double area = final_w * final_h;
    result.width = final_w;
    result.height = final_h;
    result.area = area;
    result.utilization = area > 1e-9 ? P / area : 0.0;
    result.area_ratio = area / sheet_area;
    result.improved = result.area_ratio < 0.999;
    if (verbose) {
        log_printf("[Compaction] Final: %.1fx%.1f (area=%.1f, utilization=%.1f%%)\n", final_w,
                   final_h, area, result.utilization * 100.0);
        log_printf("[Compaction] Reduction: %.1f%% of original sheet\n", result.area_ratio * 100.0);
    }
    return result;
}

}  // namespace tarsk::nestengine
