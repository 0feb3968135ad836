// The overlap-then-separate optimizer: preparation, start layouts, moves, reinsertion, ruin,
// squeeze, the run and the multi-run driver.
#include "tarsk/optimizers/ots/ots_optimizer.hpp"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <functional>
#include <limits>
#include <mutex>
#include <numeric>
#include <string_view>

#include "tarsk/kernel.hpp"
#include "tarsk/nfp/ifp.hpp"
#include "tarsk/nfp/nfp.hpp"
#include "tarsk/nfp/nfp_cache.hpp"
#include "tarsk/nfp/nfp_stop.hpp"
#include "tarsk/optimizers/random.hpp"
#include "tarsk/optimizers/rotated_shapes.hpp"
#include "tarsk/placement/blf_placer.hpp"
#include "tarsk/placement/layout.hpp"
#include "tarsk/placement/nfp_position_search.hpp"
#include "tarsk/polybool.hpp"
#include "tarsk/primitives.hpp"
#include "tarsk/records/angles.hpp"
#include "tarsk/tasks/tasks.hpp"

namespace tarsk::optimizers {

namespace {

constexpr double kInf = std::numeric_limits<double>::max();
// A learned pair increment below this is dropped (a new one starts at 0.2 or more; weights are
// the base weight, 1 by default, plus the increment).
constexpr double kIncrementFloor = 1e-6;

double seconds_since(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

}  // namespace

const char* ots_stop_reason_name(std::int32_t reason) {
    switch (reason) {
        case kStopMaxIter:
            return "MAX_ITER";
        case kStopStagnate:
            return "STAGNATE";
        case kStopTarget:
            return "TARGET";
        case kStopTime:
            return "TIME";
        case kStopCancel:
            return "CANCEL";
        default:
            return "UNKNOWN";
    }
}

namespace {

std::mutex& log_mutex() {
    static std::mutex m;
    return m;
}

std::function<void(std::string_view)>& log_writer() {
    static std::function<void(std::string_view)> w;
    return w;
}

}  // namespace

void set_ots_log_writer(std::function<void(std::string_view)> writer) {
    std::lock_guard<std::mutex> lock(log_mutex());
    log_writer() = std::move(writer);
}

void OTSOptimizer::log(const char* format, ...) const {
    if (!config.verbose) return;
    char buf[1024];
    va_list args;
    va_start(args, format);
    const int len = std::vsnprintf(buf, sizeof buf, format, args);
    va_end(args);
    if (len < 0) return;
    const std::string_view text(
        buf, std::min<std::size_t>(static_cast<std::size_t>(len), sizeof buf - 1));
    std::lock_guard<std::mutex> lock(log_mutex());
    if (log_writer())
        log_writer()(text);
    else
        std::fwrite(text.data(), 1, text.size(), stderr);
}

OTSOptimizer::OTSOptimizer(const OTSConfig& c) : config(c), rng(make_run_generator(c.seed)) {
    start_ = std::chrono::steady_clock::now();
}

bool OTSOptimizer::stop_requested() const {
    return config.stop_flag != nullptr && config.stop_flag->load(std::memory_order_relaxed);
}

bool OTSOptimizer::time_up() const { return seconds_since(start_) >= config.time_limit; }

// ---- preparation ------------------------------------------------------------------------------

void OTSOptimizer::prepare(const std::vector<Polygon>& in_parts,
                           const std::vector<std::uint32_t>& in_quantities,
                           const std::vector<double>& in_angles, const Polygon& in_region) {
    parts = in_parts;
    quantities = in_quantities;
    angles = in_angles.empty() ? std::vector<double>{0.0} : in_angles;
    set_region_pieces({in_region});
    const double h = config.spacing * 0.5;
    shapes.assign(parts.size(), {});
    inflated.assign(parts.size(), {});
    covers.assign(parts.size(), {});
    centroids.assign(parts.size(), Vec2{});
    for (std::size_t k = 0; k < parts.size(); ++k) {
        // Cancelled: the rest stays unprepared and optimize() answers at once.
        if (stop_requested()) break;
        const Polygon& p = parts[k];
        const Vec2 c = p.outer.size() >= 3 ? p.centroid() : Vec2{};
        centroids[k] = c;
        std::vector<CoverCircle> base;
        const bool want_covers = config.use_circle_covers || config.circle_screen;
        if (want_covers) base = circle_cover(p, config.circles_per_part);
        for (std::size_t ai = 0; ai < angles.size(); ++ai) {
            if (ai > 0 && stop_requested()) break;
            const double a = angles[ai];
            const bool from_table =
                shared_shapes && k < shared_shapes->size() && ai < (*shared_shapes)[k].size();
            const Polygon rp = from_table           ? (*shared_shapes)[k][ai]
                               : std::abs(a) < 1e-9 ? p
                                                    : p.rotated_about(c, a);
            shapes[k].push_back(prepare_shape(rp));
            if (h > 0.1) {
                auto grown = polybool::offset(rp, h, polybool::JoinType::Round, 2.0);
                if (grown.is_ok() && !grown.value().empty())
                    inflated[k].push_back(prepare_shape(grown.value().front()));
                else
                    inflated[k].push_back(PreparedShape{});
            } else {
                inflated[k].push_back(PreparedShape{});
            }
            if (want_covers) {
                // Covers are in the rotated shape's own frame: rotate about the centroid.
                std::vector<CoverCircle> cv;
                const double ca = std::cos(a), sa = std::sin(a);
                for (const CoverCircle& q : base) {
                    const double dx = q.x - c.x, dy = q.y - c.y;
                    cv.push_back({c.x + dx * ca - dy * sa, c.y + dx * sa + dy * ca, q.r});
                }
                covers[k].push_back(std::move(cv));
            }
        }
    }
    expand_instances();
    dropped.assign(instances.size(), false);
    caches_valid = false;
    increments.clear();
    const double ta = std::max(0.0, region_shape.box.width() * region_shape.box.height());
    scale = std::sqrt(ta / 1e6);
}

RotatedShapeTable build_rotated_shape_table(const std::vector<Polygon>& parts,
                                            const std::vector<double>& angles) {
    return prepare_rotated_shapes(parts, angles);
}

void OTSOptimizer::expand_instances() {
    instances.clear();
    for (std::size_t p = 0; p < parts.size(); ++p) {
        const std::uint32_t q = p < quantities.size() ? quantities[p] : 1;
        for (std::uint32_t c = 0; c < q; ++c)
            instances.push_back({static_cast<std::uint32_t>(p), c, false, -1});
    }
}

const PreparedShape& OTSOptimizer::shape_of(std::size_t i, const OTSState& s) const {
    return shapes[instances[i].part][s.rotations[i]];
}

Polygon OTSOptimizer::placed_polygon(std::size_t i, const OTSState& s) const {
    return shape_of(i, s).polygon.translated(s.positions[i]);
}

const std::vector<std::uint64_t>* OTSOptimizer::allowed_row(std::size_t i) const {
    const std::uint32_t part = instances[i].part;
    if (config.allowed_rotations == nullptr || part >= config.allowed_rotations->size())
        return nullptr;
    const std::vector<std::uint64_t>& row = (*config.allowed_rotations)[part];
    return row.empty() ? nullptr : &row;
}

std::vector<std::uint64_t> OTSOptimizer::rotation_list(std::size_t i) const {
    if (const std::vector<std::uint64_t>* row = allowed_row(i)) {
        std::vector<std::uint64_t> out;
        for (std::uint64_t r : *row)
            if (r < angles.size()) out.push_back(r);
        if (!out.empty()) return out;
    }
    std::vector<std::uint64_t> out(angles.size());
    std::iota(out.begin(), out.end(), 0);
    return out;
}

// ---- start layouts ----------------------------------------------------------------------------

Vec2 OTSOptimizer::clamp_to_region(Vec2 p, const BBox& b, const BBox& r) {
    return {std::max(std::min(p.x, r.max_x - b.max_x), r.min_x - b.min_x),
            std::max(std::min(p.y, r.max_y - b.max_y), r.min_y - b.min_y)};
}

OTSState OTSOptimizer::grid_start() {
    OTSState s;
    const std::size_t n = instances.size();
    s.positions.assign(n, {});
    s.rotations.assign(n, 0);
    if (n == 0) return s;
    const BBox R = region_shape.box;
    const auto cols = static_cast<std::size_t>(std::ceil(std::sqrt(static_cast<double>(n))));
    const std::size_t rows = std::max<std::size_t>(1, (n + cols - 1) / cols);
    const double cw = R.width() / static_cast<double>(cols);
    const double ch = R.height() / static_cast<double>(rows);
    for (std::size_t k = 0; k < n; ++k) {
        const BBox& b = shapes[instances[k].part][0].box;
        const double col = static_cast<double>(k % cols);
        const double row = static_cast<double>(k / cols);
        Vec2 p{(col + 0.5) * cw + R.min_x - (b.min_x + b.max_x) / 2,
               (row + 0.5) * ch + R.min_y - (b.min_y + b.max_y) / 2};
        s.positions[k] = place_in_region(instances[k].part, 0, p);
    }
    return s;
}

OTSState OTSOptimizer::random_start() {
    OTSState s;
    const std::size_t n = instances.size();
    s.positions.assign(n, {});
    s.rotations.assign(n, 0);
    for (std::size_t k = 0; k < n; ++k) {
        const auto rl = rotation_list(k);
        s.rotations[k] = rl[uniform_index(rng, rl.size())];
        s.positions[k] = random_fit_position(instances[k].part, s.rotations[k]);
    }
    return s;
}

OTSOptimizer::BLFResult OTSOptimizer::run_blf_with_order(const std::vector<std::uint64_t>& order) {
    BLFResult res;
    const std::size_t n = instances.size();
    res.state.positions.assign(n, {});
    res.state.rotations.assign(n, 0);
    std::vector<bool> placed(n, false);
    const BBox bounds = region_shape.box;
    // The greedy placer works on the shapes grown by half the spacing (square corners, a
    // superset of the round growth the penalty measures), so that what it places is clean
    // under the penalty's near-miss rule as well.
    const double h = config.spacing * 0.5;
    std::vector<std::vector<Polygon>> table(parts.size());
    for (std::size_t k = 0; k < parts.size(); ++k) {
        for (std::size_t r = 0; r < angles.size(); ++r) {
            const Polygon& base = shapes[k][r].polygon;
            if (h > 0.1) {
                auto g = polybool::offset(base, h, polybool::JoinType::Miter, 2.0);
                table[k].push_back(g.is_ok() && !g.value().empty() ? g.value().front() : base);
            } else {
                table[k].push_back(base);
            }
        }
    }
    std::vector<placement::InstanceRef> refs;
    for (const OTSInstance& in : instances) refs.push_back({in.part, in.copy});
    placement::BLFPlacerConfig bc;
    bc.spacing = config.spacing;
    bc.use_grid = true;
    bc.max_grid_cell = 50.0;
    bc.check_deadline = false;
    // The start keeps the scan's step-sized slack between pieces: the compression that follows
    // moves pieces more freely from it (measured on large jobs: 990-piece shirts 87.5 % against
    // 87.1 % when every start position slid into contact).
    bc.slide_to_contact = false;
    bc.single_rotation = false;
    // A shaped, holed or split region: what lies outside it within its box is kept clear.
    std::vector<Polygon> keep_out;
    if (!region_is_box_) {
        auto outside =
            polybool::difference_multi(box_polygon(bounds.expanded(1.0, 1.0)), region_pieces);
        if (outside.is_ok()) keep_out = std::move(outside).value();
    }
    placement::BLFPlacer placer;
    placer.configure(parts, refs, table, bounds, bc, keep_out.empty() ? nullptr : &keep_out);
    placer.set_cancel([this] { return stop_requested(); });
    std::vector<std::uint64_t> rot_all(angles.size());
    std::iota(rot_all.begin(), rot_all.end(), 0);
    for (std::uint64_t l : order) {
        if (l >= n || placed[l] || stop_requested()) continue;
        const OTSInstance& in = instances[l];
        const auto rl = rotation_list(l);
        auto best = placer.find_best_placement(in.part, rl, angles);
        if (!best.found) continue;
        res.state.positions[l] = best.position;
        res.state.rotations[l] = best.rotation_index;
        placed[l] = true;
        ++res.placed_count;
        tarsk::records::Placement out;
        placer.commit_placement(in.part, in.copy, best.position, best.rotation_index, angles, out);
    }
    // Unplaced instances go where they overlap the others least among a few random tries. That
    // shares the run's time limit (the greedy part above is sound and cheap, so it always
    // runs): piling a job far larger than the region costs seconds.
    const auto out_of_time = [this] { return stop_requested() || time_up(); };
    std::vector<std::size_t> present;
    for (std::size_t i = 0; i < n; ++i)
        if (placed[i]) present.push_back(i);
    for (std::size_t d = 0; d < n; ++d) {
        if (placed[d]) continue;
        // Cancelled or out of time: no more measuring; the instance stays out (multi_order_blf
        // drops it).
        if (out_of_time()) continue;
        double best = kInf;
        Vec2 bp{};
        std::uint64_t br = 0;
        const auto rl = rotation_list(d);
        for (std::uint64_t r : rl) {
            const PreparedShape& S = shapes[instances[d].part][r];
            for (int t = 0; t < 20; ++t) {
                const Vec2 p = random_fit_position(instances[d].part, r);
                double v = 0.0;
                bool fail = false;
                for (std::size_t k : present) {
                    v += shape_overlap_area(S, p, shape_of(k, res.state), res.state.positions[k],
                                            fail, best - v);
                    if (v >= best) break;
                }
                if (v < best) {
                    best = v;
                    bp = p;
                    br = r;
                }
                if (v < 0.01) break;
            }
            if (best < 0.01) break;
        }
        res.state.positions[d] = bp;
        res.state.rotations[d] = br;
        present.push_back(d);
    }
    res.placed = std::move(placed);
    for (std::size_t a = 0; a < present.size() && !out_of_time(); ++a) {
        for (std::size_t b = a + 1; b < present.size(); ++b) {
            bool fail = false;
            const std::size_t i = present[a], j = present[b];
            if (shape_overlap_area(shape_of(i, res.state), res.state.positions[i],
                                   shape_of(j, res.state), res.state.positions[j], fail) > 0.01)
                ++res.overlap_count;
        }
    }
    return res;
}

OTSState OTSOptimizer::multi_order_blf() {
    const std::size_t n = instances.size();
    if (config.initial_layout == 1) return grid_start();
    if (config.initial_layout == 2) return random_start();
    const int m = std::max(1, config.blf_orderings);
    std::vector<std::vector<std::uint64_t>> orders;
    std::vector<std::uint64_t> id(n);
    std::iota(id.begin(), id.end(), 0);
    auto by = [&](auto key, bool largest) {
        std::vector<std::uint64_t> o = id;
        std::stable_sort(o.begin(), o.end(), [&](std::uint64_t a, std::uint64_t b) {
            return largest ? key(a) > key(b) : key(a) < key(b);
        });
        return o;
    };
    auto net = [&](std::uint64_t i) { return shapes[instances[i].part][0].area; };
    auto boxa = [&](std::uint64_t i) {
        const BBox& b = shapes[instances[i].part][0].box;
        return b.width() * b.height();
    };
    auto perim = [&](std::uint64_t i) { return parts[instances[i].part].perimeter(); };
    auto fill = [&](std::uint64_t i) {
        const PreparedShape& s = shapes[instances[i].part][0];
        const double ba = s.box.width() * s.box.height();
        return (s.convex || !(ba > 0.0)) ? 1.0 : s.area / ba;
    };
    const std::uint32_t first = m > 1 ? 0 : start_order % 4;
    if (first == 0) orders.push_back(by(net, true));
    if (m > 1 || first == 1) orders.push_back(by(boxa, true));
    if (m > 2 || first == 2) orders.push_back(by(perim, true));
    if (m > 3 || first == 3) orders.push_back(by(fill, false));
    for (int k = 4; k < m; ++k) {
        std::vector<std::uint64_t> o = id;
        std::shuffle(o.begin(), o.end(), rng);
        orders.push_back(std::move(o));
    }
    BLFResult best;
    bool have = false;
    for (const auto& o : orders) {
        BLFResult r = run_blf_with_order(o);
        if (!have || r.placed_count > best.placed_count ||
            (r.placed_count == best.placed_count && r.overlap_count < best.overlap_count)) {
            best = std::move(r);
            have = true;
        }
        if (stop_requested() || time_up()) break;
    }
    if ((stop_requested() || time_up()) && have) {
        // Cancelled or out of time: the instances the greedy start did not place are left out
        // rather than piled up for a final check that would have to untangle them.
        for (std::size_t i = 0; i < best.placed.size() && i < dropped.size(); ++i)
            if (!best.placed[i]) dropped[i] = true;
    }
    if (m > 1)
        log("[OTS] Multi-ordering BLF: %d orderings, best placed %zu/%zu, overlaps=%zu\n", m,
            static_cast<std::size_t>(best.placed_count), n,
            static_cast<std::size_t>(best.overlap_count));
    return best.state;
}

// ---- moves ----------------------------------------------------------------------------------

void OTSOptimizer::move_rotate(OTSState& s, std::size_t i) {
    const std::size_t R = angles.size();
    if (R < 2) return;
    if (const std::vector<std::uint64_t>* row = allowed_row(i)) {
        const auto& list = *row;
        if (list.size() < 2) return;
        for (int tries = 0; tries < 64; ++tries) {
            const std::uint64_t r = list[uniform_index(rng, list.size())];
            if (r != s.rotations[i] && r < R) {
                s.rotations[i] = r;
                return;
            }
        }
        return;
    }
    for (;;) {
        const std::uint64_t r = uniform_index(rng, R);
        if (r != s.rotations[i]) {
            s.rotations[i] = r;
            return;
        }
    }
}

std::int64_t OTSOptimizer::move_swap(OTSState& s, std::size_t i) {
    const std::size_t n = instances.size();
    if (n < 2) return -1;
    std::size_t j = uniform_index(rng, n);
    for (std::size_t k = 0; k < 2 * n && (j == i || !is_active(j)); ++k) j = uniform_index(rng, n);
    if (j == i || !is_active(j)) return -1;
    std::swap(s.positions[i], s.positions[j]);
    // The rotations go with the positions only where each part may take the other's: a part
    // that may not turn, or one with a grain, must not inherit another part's angle.
    if (rotation_allowed(i, s.rotations[j]) && rotation_allowed(j, s.rotations[i]))
        std::swap(s.rotations[i], s.rotations[j]);
    return static_cast<std::int64_t>(j);
}

bool OTSOptimizer::rotation_allowed(std::size_t i, std::uint64_t r) const {
    const std::vector<std::uint64_t>* row = allowed_row(i);
    return row == nullptr || std::find(row->begin(), row->end(), r) != row->end();
}

void OTSOptimizer::move_out_of_overlap(OTSState& s, std::size_t i) {
    const PreparedShape& S = shape_of(i, s);
    const BBox A = moved_box(S.box, s.positions[i]);
    const BBox R = region_shape.box;
    Vec2 push{0.0, 0.0};
    bool pushed = false;
    // Worst partner from the pair cache.
    std::int64_t partner = -1;
    double worst = 0.0;
    if (caches_valid && i < pairs.size()) {
        for (const auto& [j, amount] : pairs[i]) {
            if (amount > worst) {
                worst = amount;
                partner = j;
            }
        }
    }
    if (partner >= 0) {
        const auto j = static_cast<std::size_t>(partner);
        // The pieces the two shapes share: i moves away from their centre of area, far enough
        // to clear their extent in that direction (a random share of it, plus the gap).
        const Polygon pi = shape_of(i, s).polygon.translated(s.positions[i]);
        const Polygon pj = shape_of(j, s).polygon.translated(s.positions[j]);
        auto common = polybool::intersection(pi, pj);
        if (common.is_ok() && !common.value().empty()) {
            double area = 0.0, cx = 0.0, cy = 0.0;
            BBox cb;
            for (const Polygon& piece : common.value()) {
                const double a = std::abs(piece.area());
                if (!(a > 0.0)) continue;
                const Vec2 c = piece.centroid();
                area += a;
                cx += c.x * a;
                cy += c.y * a;
                const BBox b = piece.bbox();
                cb.include({b.min_x, b.min_y});
                cb.include({b.max_x, b.max_y});
            }
            if (area > 0.0) {
                const Vec2 c{cx / area, cy / area};
                const Vec2 ci{(A.min_x + A.max_x) / 2, (A.min_y + A.max_y) / 2};
                double ux = ci.x - c.x, uy = ci.y - c.y;
                double len = std::hypot(ux, uy);
                if (len < 1e-9) {
                    const double t = uniform() * 6.283185307179586;
                    ux = std::cos(t);
                    uy = std::sin(t);
                    len = 1.0;
                }
                ux /= len;
                uy /= len;
                // Extent of the common pieces along the direction.
                const double extent = std::abs(ux) * cb.width() + std::abs(uy) * cb.height();
                const double f = 0.5 + 0.7 * uniform();
                const double d = extent * f + config.spacing * 0.5;
                push = {ux * d, uy * d};
                pushed = true;
            }
        }
    }
    if (partner >= 0 && !pushed) {
        const auto j = static_cast<std::size_t>(partner);
        const BBox B = moved_box(shape_of(j, s).box, s.positions[j]);
        // Smallest push that separates the two boxes, away from the partner, plus the gap.
        const double gap = config.spacing * 0.5;
        const double right = B.max_x - A.min_x + gap;  // push i to the right
        const double left = A.max_x - B.min_x + gap;   // push i to the left
        const double up = B.max_y - A.min_y + gap;
        const double down = A.max_y - B.min_y + gap;
        const double mx = std::min(right, left);
        const double my = std::min(up, down);
        // Penetration along an axis is at most the box overlap; take a random share of the
        // shorter axis so that the pair does not bounce between two fixed positions.
        const double f = 0.3 + 0.7 * uniform();
        if (mx <= my)
            push = {(right < left ? right : -left) * f, 0.0};
        else
            push = {0.0, (up < down ? up : -down) * f};
        pushed = true;
    }
    double dx = 0.0, dy = 0.0;
    if (A.min_x < R.min_x) dx += R.min_x - A.min_x;
    if (A.max_x > R.max_x) dx -= A.max_x - R.max_x;
    if (A.min_y < R.min_y) dy += R.min_y - A.min_y;
    if (A.max_y > R.max_y) dy -= A.max_y - R.max_y;
    if (pushed || dx * dx + dy * dy >= 1e-12) {
        Vec2 mv{(push.x + dx) * config.separation_step, (push.y + dy) * config.separation_step};
        const double len = std::hypot(mv.x, mv.y);
        const double J = config.separation_jitter;
        if (J > 0.0 && len > 1e-9) {
            mv.x += (uniform() * 2.0 - 1.0) * J * len;
            mv.y += (uniform() * 2.0 - 1.0) * J * len;
        }
        s.positions[i] = place_in_region(instances[i].part, s.rotations[i],
                                         {s.positions[i].x + mv.x, s.positions[i].y + mv.y});
    }
}

double OTSOptimizer::fit_slack() const {
    if (region_is_box_) return 0.0;
    const BBox& b = region_shape.box;
    return std::max(0.5, 1e-3 * std::max(b.width(), b.height()));
}

// ---- reinsertion ---------------------------------------------------------------------------

std::shared_ptr<const nfp::NFPResult> OTSOptimizer::contact_nfp(std::uint32_t fp, std::uint64_t fr,
                                                                std::uint32_t mp,
                                                                std::uint64_t mr) {
    const std::uint64_t key = (std::uint64_t(fp & 0xffff) << 48) | ((fr & 0xffff) << 32) |
                              (std::uint64_t(mp & 0xffff) << 16) | (mr & 0xffff);
    auto it = nfp_map_.find(key);
    if (it != nfp_map_.end()) return it->second;
    // The runs of one call share the polygons of the caller's parts whose outlines came from the
    // shared rotated-shape table (the first prepare's parts, the same in every run); a super
    // part is this run's own (another run may have built a different one under that index).
    auto from_table = [&](std::uint32_t p, std::uint64_t r) {
        return p < base_part_count && p < shared_shapes->size() && r < (*shared_shapes)[p].size();
    };
    OTSSharedNfps* const common = shared_nfps != nullptr && shared_shapes != nullptr &&
                                          shared_nfps->shapes() == shared_shapes.get() &&
                                          shared_nfps->spacing() == config.spacing &&
                                          from_table(fp, fr) && from_table(mp, mr)
                                      ? shared_nfps.get()
                                      : nullptr;
    if (common != nullptr) {
        std::shared_ptr<const nfp::NFPResult> found;
        if (common->find(key, found)) {
            if (nfp_map_.size() < OTSSharedNfps::kMaxEntries) nfp_map_.emplace(key, found);
            return found;
        }
    }
    // A no-fit polygon of two detailed outlines can take longer than a whole short budget: once
    // the run must stop, none is started (callers skip a missing one as they skip a failed one,
    // and nothing is cached, so a later run computes it).
    if (stop_requested() || time_up()) return nullptr;
    const double h = config.spacing * 0.5;
    const PreparedShape& fixed = shapes[fp][fr];
    const PreparedShape& moving =
        (h > 0.1 && !inflated[mp][mr].polygon.empty()) ? inflated[mp][mr] : shapes[mp][mr];
    std::shared_ptr<const nfp::NFPResult> out;
    ++nfp_computations;
    Result<nfp::NFPResult> r = [&] {
        // One such polygon may itself outlast the run: it is abandoned at the stop, and an
        // abandoned one is not remembered as missing.
        nfp::StopScope scope([this] { return stop_requested() || time_up(); });
        return nfp::compute_nfp(fixed.polygon, moving.polygon);
    }();
    if (!r.is_ok() && r.error_code() == ErrorCode::Cancelled) return nullptr;
    if (r.is_ok()) out = std::make_shared<const nfp::NFPResult>(std::move(r).value());
    if (common != nullptr) common->insert(key, out);
    if (nfp_map_.size() < OTSSharedNfps::kMaxEntries) nfp_map_.emplace(key, out);
    return out;
}

// ---- the region and the fit areas -----------------------------------------------------------

namespace {

// Boxes and sampling weights of the pieces (a piece of no area, such as the line left when a
// part is exactly as wide as the region, still gets a small share).
void finish_fit_area(OTSOptimizer::FitArea& f) {
    f.boxes.clear();
    f.weights.clear();
    double run = 0.0;
    for (const Polygon& q : f.pieces) {
        f.boxes.push_back(q.bbox());
        run += std::max(std::abs(q.area()), 1e-9);
        f.weights.push_back(run);
    }
}

}  // namespace

bool OTSOptimizer::FitArea::contains(Vec2 q) const {
    for (std::size_t k = 0; k < pieces.size(); ++k) {
        if (boxes[k].expanded(1e-7, 1e-7).contains(q) &&
            (plain || pieces[k].locate(q) != PointLocation::Outside)) {
            return true;
        }
    }
    return false;
}

void OTSOptimizer::set_region_pieces(std::vector<Polygon> pieces) {
    install_region(std::move(pieces));
    base_region_pieces = region_pieces;
    base_fit_map_.clear();
    region_cut_ = false;
}

void OTSOptimizer::install_region(std::vector<Polygon> pieces) {
    pieces.erase(std::remove_if(pieces.begin(), pieces.end(),
                                [](const Polygon& q) { return q.outer.size() < 3; }),
                 pieces.end());
    std::stable_sort(pieces.begin(), pieces.end(), [](const Polygon& a, const Polygon& b) {
        return std::abs(a.area()) > std::abs(b.area());
    });
    region_pieces = std::move(pieces);
    region = region_pieces.empty() ? Polygon{} : region_pieces.front();
    region_piece_shapes_.clear();
    if (region_pieces.size() <= 1) {
        region_shape = prepare_shape(region);
    } else {
        // One prepared shape over every piece: the outside measure clips against all of them.
        PreparedShape all;
        all.polygon = region;
        all.pieces_ok = true;
        for (const Polygon& q : region_pieces) {
            PreparedShape one = prepare_shape(q);
            all.box.include({one.box.min_x, one.box.min_y});
            all.box.include({one.box.max_x, one.box.max_y});
            all.area += one.area;
            all.has_holes = all.has_holes || one.has_holes;
            all.pieces_ok = all.pieces_ok && one.pieces_ok;
            all.pieces.insert(all.pieces.end(), one.pieces.begin(), one.pieces.end());
            region_piece_shapes_.push_back(std::move(one));
        }
        if (!all.pieces_ok) all.pieces.clear();
        region_shape = std::move(all);
    }
    const BBox& b = region_shape.box;
    region_is_box_ = region_pieces.size() == 1 && region.holes.empty() && region_shape.convex &&
                     std::abs(region_shape.area - b.width() * b.height()) <=
                         1e-9 * std::max(1.0, region_shape.area);
    fit_map_.clear();
    caches_valid = false;
}

void OTSOptimizer::cut_region_to(const BBox& box) {
    // The fit areas of the uncut region stay valid for every cut.
    if (!region_cut_)
        for (const auto& [k, f] : fit_map_) base_fit_map_.emplace(k, f);
    const Polygon rect = box_polygon(box);
    std::vector<Polygon> cut;
    for (const Polygon& q : base_region_pieces) {
        const BBox qb = q.bbox();
        if (box_within_frame(qb, box)) {
            cut.push_back(q);
            continue;
        }
        if (q.outer.size() == 4 && is_box(q)) {
            // A box: cut exactly.
            const BBox c(std::max(qb.min_x, box.min_x), std::max(qb.min_y, box.min_y),
                         std::min(qb.max_x, box.max_x), std::min(qb.max_y, box.max_y));
            if (c.max_x > c.min_x && c.max_y > c.min_y) cut.push_back(box_polygon(c));
            continue;
        }
        auto x = polybool::intersection(q, rect);
        if (x.is_ok())
            for (Polygon& piece : x.value())
                if (piece.outer.size() >= 3) cut.push_back(std::move(piece));
    }
    if (cut.empty()) cut.push_back(rect);
    install_region(std::move(cut));
    region_cut_ = true;
    region_cut_box_ = box;
}

void OTSOptimizer::uncut_region() {
    if (!region_cut_) return;
    install_region(std::vector<Polygon>(base_region_pieces));
    fit_map_ = base_fit_map_;
    region_cut_ = false;
}

std::shared_ptr<const OTSOptimizer::FitArea> OTSOptimizer::make_fit_area(
    const std::vector<Polygon>& pieces, std::uint32_t part, std::uint64_t r) {
    auto out = std::make_shared<FitArea>();
    const Polygon& shape = shapes[part][r].polygon;
    for (const Polygon& q : pieces) {
        // Through the process-wide cache: the concurrent runs of a call, and later solves on
        // the same sheet, trace each region once (a shaped region is traced on a raster).
        ++nfp_computations;
        auto res = nfp::cached_ifp(nfp::NFPCache::global(), q, shape);
        if (!res.is_ok() || !res.value().valid) continue;
        for (Polygon& piece : res.value().pieces()) out->pieces.push_back(std::move(piece));
    }
    finish_fit_area(*out);
    return out;
}

std::shared_ptr<const OTSOptimizer::FitArea> OTSOptimizer::fit_area(std::uint32_t part,
                                                                    std::uint64_t r) {
    const std::uint64_t key = (std::uint64_t(part) << 32) | r;
    auto it = fit_map_.find(key);
    if (it != fit_map_.end()) return it->second;
    // A shaped region is traced on a raster, which can outlast a short budget: once the run
    // must stop none is traced (callers read a missing area as "fits nowhere here").
    if (!region_is_box_ && (stop_requested() || time_up())) return nullptr;
    const BBox& S = shapes[part][r].box;
    std::shared_ptr<const FitArea> out;
    if (region_is_box_) {
        // The box clamp is the whole answer.
        auto f = std::make_shared<FitArea>();
        const BBox& T = region_shape.box;
        const double x0 = T.min_x - S.min_x, x1 = T.max_x - S.max_x;
        const double y0 = T.min_y - S.min_y, y1 = T.max_y - S.max_y;
        if (x1 >= x0 - 1e-9 && y1 >= y0 - 1e-9) {
            f->pieces.push_back(box_polygon(BBox(x0, y0, std::max(x0, x1), std::max(y0, y1))));
            f->plain = true;
        }
        finish_fit_area(*f);
        out = std::move(f);
    } else if (region_cut_) {
        // Inside the cut region exactly where inside the uncut region and inside the cut box.
        std::shared_ptr<const FitArea> base;
        auto b = base_fit_map_.find(key);
        if (b != base_fit_map_.end()) {
            base = b->second;
        } else {
            base = make_fit_area(base_region_pieces, part, r);
            base_fit_map_.emplace(key, base);
        }
        auto f = std::make_shared<FitArea>();
        const BBox& C = region_cut_box_;
        const BBox clip(C.min_x - S.min_x, C.min_y - S.min_y, C.max_x - S.max_x, C.max_y - S.max_y);
        if (clip.max_x >= clip.min_x && clip.max_y >= clip.min_y) {
            const Polygon rect = box_polygon(clip);
            for (std::size_t k = 0; k < base->pieces.size(); ++k) {
                if (box_within_frame(base->boxes[k], clip)) {
                    f->pieces.push_back(base->pieces[k]);
                    continue;
                }
                auto x = polybool::intersection(base->pieces[k], rect);
                if (x.is_ok())
                    for (Polygon& piece : x.value())
                        if (piece.outer.size() >= 3) f->pieces.push_back(std::move(piece));
            }
        }
        finish_fit_area(*f);
        out = std::move(f);
    } else {
        out = make_fit_area(region_pieces, part, r);
    }
    fit_map_.emplace(key, out);
    return out;
}

Vec2 OTSOptimizer::place_in_region(std::uint32_t part, std::uint64_t r, Vec2 p) {
    const Vec2 q = clamp_to_region(p, shapes[part][r].box, region_shape.box);
    if (region_is_box_) return q;
    auto f = fit_area(part, r);
    if (!f || f->plain || f->pieces.empty()) return q;
    for (std::size_t k = 0; k < f->pieces.size(); ++k)
        if (f->boxes[k].contains(q) && f->pieces[k].locate(q) != PointLocation::Outside) return q;
    Vec2 best = q;
    double best_d = kInf;
    for (const Polygon& piece : f->pieces) {
        const Vec2 c = closest_point_on_boundary(piece, q);
        const double d = std::hypot(c.x - q.x, c.y - q.y);
        if (d < best_d) {
            best_d = d;
            best = c;
        }
    }
    // A traced region may reach a hair past the box clamp.
    return clamp_to_region(best, shapes[part][r].box, region_shape.box);
}

Vec2 OTSOptimizer::random_fit_position(std::uint32_t part, std::uint64_t r) {
    const BBox& S = shapes[part][r].box;
    auto f = fit_area(part, r);
    if (!f || f->pieces.empty()) {
        const BBox& T = region_shape.box;
        const double u = uniform();
        const double v = uniform();
        return clamp_to_region({T.min_x - S.min_x + u * std::max(0.0, T.width() - S.width()),
                                T.min_y - S.min_y + v * std::max(0.0, T.height() - S.height())},
                               S, T);
    }
    std::size_t k = 0;
    if (f->pieces.size() > 1) {
        const double w = uniform() * f->weights.back();
        k = static_cast<std::size_t>(std::upper_bound(f->weights.begin(), f->weights.end(), w) -
                                     f->weights.begin());
        k = std::min(k, f->pieces.size() - 1);
    }
    const BBox& b = f->boxes[k];
    Vec2 p{};
    for (int t = 0; t < 16; ++t) {
        const double u = uniform();
        const double v = uniform();
        p = {b.min_x + u * b.width(), b.min_y + v * b.height()};
        if (f->plain) return p;
        // A traced region may reach a hair past the box clamp.
        p = clamp_to_region(p, S, region_shape.box);
        if (f->pieces[k].locate(p) != PointLocation::Outside) return p;
    }
    return clamp_to_region(closest_point_on_boundary(f->pieces[k], p), S, region_shape.box);
}

bool OTSOptimizer::in_fit_area(std::uint32_t part, std::uint64_t r, Vec2 p, double slack) {
    const Vec2 q = clamp_to_region(p, shapes[part][r].box, region_shape.box);
    const double box_slack = std::max(0.1, slack);
    if (std::abs(q.x - p.x) > box_slack || std::abs(q.y - p.y) > box_slack) return false;
    auto f = fit_area(part, r);
    if (!f || f->pieces.empty()) return false;
    if (f->plain) return true;
    for (std::size_t k = 0; k < f->pieces.size(); ++k) {
        if (!f->boxes[k].expanded(slack, slack).contains(p)) continue;
        if (f->pieces[k].locate(p) != PointLocation::Outside) return true;
        if (slack > 0.0) {
            const Vec2 c = closest_point_on_boundary(f->pieces[k], p);
            if (std::hypot(c.x - p.x, c.y - p.y) <= slack) return true;
        }
    }
    return false;
}

bool OTSOptimizer::position_clear(std::size_t i, const OTSState& s, double limit) const {
    const PreparedShape& S = shape_of(i, s);
    const BBox b = moved_box(S.box, s.positions[i]);
    const BBox& T = region_shape.box;
    if (b.min_x < T.min_x - 0.1 || b.min_y < T.min_y - 0.1 || b.max_x > T.max_x + 0.1 ||
        b.max_y > T.max_y + 0.1)
        return false;
    const double h = config.spacing * 0.5;
    const BBox q = b.expanded(h, h);
    auto& buf = const_cast<std::vector<std::uint32_t>&>(query_buf_);
    const_cast<Grid&>(grid_).query(q, buf);
    for (std::uint32_t k : buf) {
        if (k == i || !is_active(k) || !boxes_meet(boxes[k], q)) continue;
        bool fail = false;
        if (pair_amount(i, k, s, fail, limit) > limit || fail) return false;
    }
    return true;
}

bool OTSOptimizer::try_reinsert(std::size_t i, OTSState& s) {
    if (!caches_valid) rebuild_caches(s);
    const Vec2 old_p = s.positions[i];
    const std::uint64_t old_r = s.rotations[i];
    const BBox T = region_shape.box;
    const double W = T.width();
    const std::uint32_t part = instances[i].part;
    std::vector<Vec2> pts;
    for (std::uint64_t r : rotation_list(i)) {
        if (stop_requested()) break;
        auto fit = fit_area(part, r);
        if (!fit || fit->pieces.empty()) continue;  // fits nowhere at this rotation
        // Every piece of the fit area: its centre and its vertices.
        pts.clear();
        for (const Polygon& piece : fit->pieces) {
            const BBox b = piece.bbox();
            pts.push_back({(b.min_x + b.max_x) / 2, (b.min_y + b.max_y) / 2});
            for (const Vec2& v : piece.outer) pts.push_back(v);
            for (const auto& h : piece.holes)
                for (const Vec2& v : h) pts.push_back(v);
        }
        // Contact positions against every active instance: vertices of the no-fit polygons
        // (of the grown shape when the spacing asks for it).
        for (std::size_t k = 0; k < instances.size(); ++k) {
            if (k == i || !is_active(k)) continue;
            auto nf = contact_nfp(instances[k].part, s.rotations[k], part, r);
            if (!nf) continue;
            for (const Vec2& v : nf->nfp.outer)
                pts.push_back({v.x + s.positions[k].x, v.y + s.positions[k].y});
        }
        std::sort(pts.begin(), pts.end(),
                  [W](const Vec2& a, const Vec2& b) { return a.y * W + a.x < b.y * W + b.x; });
        for (const Vec2& p : pts) {
            if (stop_requested()) break;
            if (!in_fit_area(part, r, p, fit_slack())) continue;
            s.positions[i] = clamp_to_region(p, shapes[part][r].box, T);
            s.rotations[i] = r;
            if (!position_clear(i, s, kOtsPairMin)) continue;
            activate_instance(i, s);
            read_penalty_totals(s);
            if (s.feasible) return true;
            deactivate_instance(i);
            read_penalty_totals(s);
        }
    }
    s.positions[i] = old_p;
    s.rotations[i] = old_r;
    read_penalty_totals(s);
    return false;
}

std::uint64_t OTSOptimizer::reinsert_dropped(OTSState& s) {
    std::vector<std::size_t> list;
    for (std::size_t i = 0; i < instances.size(); ++i)
        if (!is_active(i)) list.push_back(i);
    std::stable_sort(list.begin(), list.end(), [&](std::size_t a, std::size_t b) {
        return shapes[instances[a].part][0].area > shapes[instances[b].part][0].area;
    });
    const int attempts = std::max(1, config.reinsert_attempts);
    if (attempts < 2 || list.size() < 2 || list.size() > 5) {
        std::uint64_t placed = 0;
        for (std::size_t i : list) {
            if (stop_requested() || time_up()) break;
            if (try_reinsert(i, s)) ++placed;
        }
        return placed;
    }
    const OTSState start = s;
    const std::vector<bool> start_dropped = dropped;
    OTSState best_s = s;
    std::vector<bool> best_d = dropped;
    std::uint64_t best = 0;
    for (int a = 0; a < attempts; ++a) {
        s = start;
        dropped = start_dropped;
        caches_valid = false;
        std::vector<std::size_t> order = list;
        if (a == 1) std::reverse(order.begin(), order.end());
        if (a >= 2) std::shuffle(order.begin(), order.end(), rng);
        std::uint64_t c = 0;
        for (std::size_t i : order)
            if (!is_active(i) && try_reinsert(i, s)) ++c;
        if (c > best) {
            best = c;
            best_s = s;
            best_d = dropped;
        }
    }
    s = best_s;
    dropped = best_d;
    caches_valid = false;
    evaluate_full(s);
    return best;
}

std::uint64_t OTSOptimizer::ruin(OTSState& s, std::int32_t count) {
    std::vector<std::size_t> act;
    for (std::size_t i = 0; i < instances.size(); ++i)
        if (is_active(i)) act.push_back(i);
    if (act.empty()) return 0;
    std::int64_t k = count;
    if (count < 1) {
        k = static_cast<std::int64_t>(act.size() / 5);
        if (k < 3) k = 2;
    }
    k = std::min<std::int64_t>(k, static_cast<std::int64_t>(act.size()) - 1);
    if (k < 1) return 0;
    const double W = region_shape.box.width();
    std::vector<double> w(act.size());
    double sum = 0.0;
    for (std::size_t a = 0; a < act.size(); ++a) {
        const Vec2 p = s.positions[act[a]];
        const double key = W * p.y + p.x;
        w[a] = key * key + 1.0;
        sum += w[a];
    }
    std::vector<bool> taken(act.size(), false);
    for (std::int64_t t = 0; t < k; ++t) {
        const double u = uniform() * sum;
        double run = 0.0;
        std::size_t pick = act.size();
        for (std::size_t a = 0; a < act.size(); ++a) {
            if (taken[a]) continue;
            run += w[a];
            if (run >= u) {
                pick = a;
                break;
            }
        }
        if (pick == act.size())
            for (std::size_t a = 0; a < act.size(); ++a)
                if (!taken[a]) {
                    pick = a;
                    break;
                }
        taken[pick] = true;
        sum -= w[pick];
        const std::size_t i = act[pick];
        dropped[i] = true;
        for (auto it = increments.begin(); it != increments.end();) {
            const std::size_t x = it->first >> 32, y = it->first & 0xffffffffu;
            it = (x == i || y == i) ? increments.erase(it) : std::next(it);
        }
    }
    caches_valid = false;
    return static_cast<std::uint64_t>(k);
}

// ---- squeeze and compaction -------------------------------------------------------------------

void OTSOptimizer::squeeze(OTSState& s) {
    if (!config.use_squeeze || active_count() < 2) return;
    rebuild_caches(s);
    read_penalty_totals(s);
    const BBox T = region_shape.box;
    const std::size_t n = instances.size();
    // With few instances each move may look for the tightest contact position: the inner-fit
    // region's vertices, the no-fit polygons' vertices around the other instances and the
    // crossings of their edges, free of every no-fit polygon.
    const bool nfp_mode = static_cast<std::int64_t>(active_count()) <=
                          static_cast<std::int64_t>(config.nfp_guided_max_parts);
    std::vector<std::shared_ptr<const FitArea>> fits(n);
    if (nfp_mode)
        for (std::size_t i = 0; i < n; ++i)
            if (is_active(i)) fits[i] = fit_area(instances[i].part, s.rotations[i]);
    InstanceSnapshot snap;
    auto try_at = [&](std::size_t i, Vec2 p) {
        const Vec2 p0 = s.positions[i];
        save_instance(snap, i);
        s.positions[i] = p;
        update_instance(i, s);
        read_penalty_totals(s);
        if (s.feasible) return true;
        s.positions[i] = p0;
        restore_instance(snap);
        read_penalty_totals(s);
        return false;
    };
    // Tightest contact point of i along the axis (0: least right edge, 1: least top edge),
    // strictly below `limit`; false when there is none.
    auto nfp_target = [&](std::size_t i, int axis, double limit, double cross_limit, Vec2& out) {
        const auto& fit = fits[i];
        if (!fit || fit->pieces.empty()) return false;
        const PreparedShape& S = shape_of(i, s);
        struct Obstacle {
            std::shared_ptr<const nfp::NFPResult> nfp;
            Vec2 at;
        };
        std::vector<Obstacle> obs;
        for (std::size_t k = 0; k < n; ++k) {
            if (k == i || !is_active(k)) continue;
            auto nf =
                contact_nfp(instances[k].part, s.rotations[k], instances[i].part, s.rotations[i]);
            if (nf && nf->nfp.outer.size() >= 3) obs.push_back({nf, s.positions[k]});
        }
        const std::vector<const std::vector<Vec2>*> rings = piece_rings(fit->pieces);
        std::vector<Vec2> pts;
        for (const auto* ring : rings) pts.insert(pts.end(), ring->begin(), ring->end());
        for (const Obstacle& o : obs)
            for (const Vec2& v : o.nfp->nfp.outer) pts.push_back({v.x + o.at.x, v.y + o.at.y});
        auto edges_of = [](const std::vector<Vec2>& ring, Vec2 d, std::size_t e) {
            const std::size_t m = ring.size();
            return std::pair<Vec2, Vec2>{{ring[e].x + d.x, ring[e].y + d.y},
                                         {ring[(e + 1) % m].x + d.x, ring[(e + 1) % m].y + d.y}};
        };
        const std::size_t cap = 20000;  // crossings examined at most
        std::size_t seen = 0;
        for (std::size_t u = 0; u < obs.size() && seen < cap; ++u) {
            const auto& ru = obs[u].nfp->nfp.outer;
            for (std::size_t eu = 0; eu < ru.size() && seen < cap; ++eu) {
                const auto [a1, a2] = edges_of(ru, obs[u].at, eu);
                for (const auto* ring : rings) {
                    if (ring->size() < 2) continue;
                    for (std::size_t e = 0; e < ring->size(); ++e, ++seen) {
                        const auto [b1, b2] = edges_of(*ring, Vec2{}, e);
                        if (auto x = segment_intersection(a1, a2, b1, b2)) pts.push_back(*x);
                    }
                }
                for (std::size_t w = u + 1; w < obs.size(); ++w) {
                    const auto& rw = obs[w].nfp->nfp.outer;
                    for (std::size_t ew = 0; ew < rw.size(); ++ew, ++seen) {
                        const auto [b1, b2] = edges_of(rw, obs[w].at, ew);
                        if (auto x = segment_intersection(a1, a2, b1, b2)) pts.push_back(*x);
                    }
                }
            }
        }
        const double hi = axis == 0 ? S.box.max_x : S.box.max_y;
        const double cross_hi = axis == 0 ? S.box.max_y : S.box.max_x;
        std::sort(pts.begin(), pts.end(), [axis](const Vec2& a, const Vec2& b) {
            return axis == 0 ? (a.x < b.x || (a.x == b.x && a.y < b.y))
                             : (a.y < b.y || (a.y == b.y && a.x < b.x));
        });
        for (const Vec2& p : pts) {
            const double edge = (axis == 0 ? p.x : p.y) + hi;
            if (!(edge < limit - 1e-9)) break;
            // Never past the envelope across the axis either: squeezing must not grow it.
            if ((axis == 0 ? p.y : p.x) + cross_hi > cross_limit + 1e-9) continue;
            if (!fit->contains(p)) continue;
            bool free = true;
            for (const Obstacle& o : obs)
                if (o.nfp->contains({p.x - o.at.x, p.y - o.at.y})) {
                    free = false;
                    break;
                }
            if (!free) continue;
            out = p;
            return true;
        }
        return false;
    };
    for (int axis = 0; axis < 2; ++axis) {
        for (int pass = 0; pass < std::max(0, config.squeeze_passes); ++pass) {
            if (stop_requested() || time_up()) break;
            BBox L;
            for (std::size_t i = 0; i < n; ++i)
                if (is_active(i)) {
                    L.include({boxes[i].min_x, boxes[i].min_y});
                    L.include({boxes[i].max_x, boxes[i].max_y});
                }
            std::vector<std::size_t> cand;
            for (std::size_t i = 0; i < n; ++i) {
                if (!is_active(i)) continue;
                if (axis == 0 ? boxes[i].max_x > L.max_x - 0.1 * L.width()
                              : boxes[i].max_y > L.max_y - 0.1 * L.height())
                    cand.push_back(i);
            }
            std::stable_sort(cand.begin(), cand.end(), [&](std::size_t a, std::size_t b) {
                return axis == 0 ? boxes[a].max_x > boxes[b].max_x
                                 : boxes[a].max_y > boxes[b].max_y;
            });
            bool moved = false;
            for (std::size_t i : cand) {
                const Vec2 p0 = s.positions[i];
                const double F = axis == 0 ? boxes[i].max_x : boxes[i].max_y;
                Vec2 q;
                const double cross = axis == 0 ? L.max_y : L.max_x;
                if (nfp_mode && nfp_target(i, axis, F, cross, q) && try_at(i, q)) {
                    moved = true;
                    continue;
                }
                const double step =
                    (axis == 0 ? (p0.x - T.min_x) : (p0.y - T.min_y)) * config.squeeze_step;
                if (step < 1.0) continue;
                Vec2 p = p0;
                if (axis == 0)
                    p.x -= step;
                else
                    p.y -= step;
                if (try_at(i, place_in_region(instances[i].part, s.rotations[i], p))) moved = true;
            }
            if (!moved) break;
        }
    }
    caches_valid = false;
}

void OTSOptimizer::local_search(OTSState& s) {
    if (!config.use_local_search) return;
    rebuild_caches(s);
    read_penalty_totals(s);
    if (!s.feasible) {
        caches_valid = false;
        return;
    }
    const BBox T = region_shape.box;
    const Vec2 c{T.min_x, T.min_y};
    InstanceSnapshot snap;
    std::vector<double> frac(instances.size(), 0.05);
    for (int pass = 0; pass < 15; ++pass) {
        if (stop_requested() || time_up()) break;
        std::vector<std::size_t> act;
        for (std::size_t i = 0; i < instances.size(); ++i)
            if (is_active(i)) act.push_back(i);
        const double W = T.width();
        std::stable_sort(act.begin(), act.end(), [&](std::size_t a, std::size_t b) {
            return W * s.positions[a].y + s.positions[a].x >
                   W * s.positions[b].y + s.positions[b].x;
        });
        bool improved = false;
        for (std::size_t i : act) {
            const Vec2 p0 = s.positions[i];
            const BBox b = boxes[i];
            const double d = std::hypot(b.min_x - c.x, b.min_y - c.y);
            if (d < 1.0) continue;
            const double hstep = std::min(d * frac[i], 2.0 * std::max(b.width(), b.height()));
            const Vec2 p{p0.x + (c.x - b.min_x) / d * hstep, p0.y + (c.y - b.min_y) / d * hstep};
            save_instance(snap, i);
            s.positions[i] = place_in_region(instances[i].part, s.rotations[i], p);
            update_instance(i, s);
            read_penalty_totals(s);
            if (s.feasible) {
                frac[i] = std::min(0.25, frac[i] * 1.5);
                improved = true;
            } else {
                s.positions[i] = p0;
                restore_instance(snap);
                read_penalty_totals(s);
                frac[i] = std::max(0.01, frac[i] * 0.5);
            }
        }
        if (!improved) break;
    }
    caches_valid = false;
}

// ---- result -----------------------------------------------------------------------------------

void OTSOptimizer::build_placements(OTSState& s) const {
    s.placements.clear();
    for (std::size_t i = 0; i < instances.size(); ++i) {
        if (!is_active(i)) continue;
        const OTSInstance& in = instances[i];
        bool fail = false;
        const double out = outside_amount(i, s, fail);
        if (out > 0.5 * shapes[in.part][0].area) continue;
        if (in.is_super) {
            append_member_placements(i, s, s.placements);
            continue;
        }
        const double th = angles[s.rotations[i]];
        const Vec2 c = centroids[in.part];
        const Vec2 p = s.positions[i];
        tarsk::records::Placement pl;
        pl.part_id = in.part;
        pl.instance = in.copy;
        if (std::abs(th) < 1e-9) {
            pl.position = p;
            pl.rotation = 0.0;
        } else {
            const double ct = std::cos(th), st = std::sin(th);
            pl.position = {p.x + c.x - (c.x * ct - c.y * st), p.y + c.y - (c.x * st + c.y * ct)};
            pl.rotation = th;
        }
        s.placements.push_back(pl);
    }
}

std::size_t keep_overlap_free(std::vector<tarsk::records::Placement>& placements,
                              const std::vector<Polygon>& parts, const Polygon& sheet,
                              const std::vector<Polygon>& obstacles) {
    const BBox frame = sheet.bbox();
    placement::Layout layout(frame);
    // The sheet's outside within its box (shaped sheets, holes) is a keep-out hazard.
    {
        Polygon box_poly({{frame.min_x - 1, frame.min_y - 1},
                          {frame.max_x + 1, frame.min_y - 1},
                          {frame.max_x + 1, frame.max_y + 1},
                          {frame.min_x - 1, frame.max_y + 1}});
        auto outside = polybool::difference(box_poly, sheet);
        if (outside.is_ok())
            for (Polygon& p : outside.value())
                layout.add(std::move(p), placement::HazardKind::KeepOut);
    }
    for (const Polygon& o : obstacles)
        if (o.outer.size() >= 3) layout.add(o, placement::HazardKind::Obstacle);
    // A shaped or holed sheet: the outside of every kept copy is measured exactly too (the
    // overlap rule lets a sliver below its limit stick out).
    const bool box_sheet = sheet.is_convex() && is_box(sheet);
    auto leaves_sheet = [&](const Polygon& shape) {
        return !box_sheet && !placement::inside_sheet(shape, sheet);
    };
    std::vector<tarsk::records::Placement> kept;
    std::size_t removed = 0;
    for (const auto& pl : placements) {
        if (pl.part_id >= parts.size()) {
            ++removed;
            continue;
        }
        Polygon shape = pl.placed_polygon(parts[pl.part_id]);
        if (!layout.inside_frame(shape) || layout.collides(shape) || leaves_sheet(shape)) {
            ++removed;
            continue;
        }
        layout.add(std::move(shape), placement::HazardKind::Placed, kept.size());
        kept.push_back(pl);
    }
    placements = std::move(kept);
    return removed;
}

// ---- layouts shared between runs ----------------------------------------------------------------

void OTSSharedBest::offer(double length, const std::vector<std::uint32_t>& instance_parts,
                          const OTSState& layout) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (have_ && !(length < length_)) return;
    have_ = true;
    length_ = length;
    parts_ = instance_parts;
    positions_ = layout.positions;
    rotations_ = layout.rotations;
}

bool OTSSharedBest::take_if_shorter(double& length, double margin,
                                    const std::vector<std::uint32_t>& instance_parts,
                                    OTSState& layout) const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!have_ || !(length_ < length * (1.0 - margin)) || parts_ != instance_parts) return false;
    length = length_;
    layout.positions = positions_;
    layout.rotations = rotations_;
    return true;
}

// ---- the run ------------------------------------------------------------------------------------

// What one run carries from step to step: the layout being annealed, the best feasible layout
// (by the objective), the layout of lowest penalty (kept for when nothing feasible is found),
// the annealing schedule and the result being filled in.
struct OTSOptimizer::RunRecord {
    OTSResult result;
    const Polygon* sheet = nullptr;
    std::size_t n = 0;  // instances
    OTSState cur;
    OTSState best;
    bool have_best = false;
    double best_obj = kInf;
    std::vector<bool> best_dropped;
    OTSState lowest;
    double lowest_pen = kInf;
    std::vector<bool> lowest_dropped;
    // Annealing schedule.
    double temperature = 0.0;
    std::uint64_t cool = 0;
    std::uint64_t stagnation = 0;
    std::uint64_t cycles = 0;  // ruin-and-recreate cycles
    bool delayed_done = false;
    std::uint64_t history = 1;  // iterations between two penalty history entries
    BBox target_box;
    // Reused by every iteration's incremental evaluation.
    InstanceSnapshot snap_a;
    InstanceSnapshot snap_b;
};

OTSResult OTSOptimizer::optimize(const std::vector<Polygon>& in_parts,
                                 const std::vector<std::uint32_t>& in_quantities,
                                 const std::vector<double>& rotations, const Polygon& sheet) {
    RunRecord run;
    run.sheet = &sheet;
    if (!prepare_run(in_parts, in_quantities, rotations, sheet)) {
        // Cancelled while preparing (the shapes may be incomplete): nothing placed.
        run.result.stop_reason = kStopCancel;
        run.result.elapsed_ms = seconds_since(start_) * 1000.0;
        return std::move(run.result);
    }
    run.n = instances.size();
    if (run.n == 0) return std::move(run.result);
    if (!start_layout(run)) {
        // Cancelled during the start: no penalty evaluation (on large outlines it costs seconds
        // when the start left instances piled up); the final check keeps what lies clear.
        run.result.stop_reason = kStopCancel;
        finish_run(run, run.cur, false);
        return std::move(run.result);
    }
    const bool skip_loop = drop_until_feasible_at_start(run);
    anneal(run, skip_loop);
    late_drop(run);
    OTSState w = settle_best(run);
    finish_run(run, w, true);
    return std::move(run.result);
}

bool OTSOptimizer::prepare_run(const std::vector<Polygon>& in_parts,
                               const std::vector<std::uint32_t>& in_quantities,
                               const std::vector<double>& rotations, const Polygon& sheet) {
    start_ = std::chrono::steady_clock::now();
    if (deadline != std::chrono::steady_clock::time_point::max()) {
        const double left = std::chrono::duration<double>(deadline - start_).count();
        config.time_limit = std::min(config.time_limit, std::max(0.0, left));
    }
    // A shared table was made over the list as given (the allowed rows index it).
    const std::vector<double> kept_angles =
        shared_shapes ? rotations : tarsk::records::downsample_angles(rotations, 24);
    log("[OTS] optimize() called: %zu parts, %zu rotations (clamped from %zu), "
        "max_iter=%zu, time=%.1fs\n",
        in_parts.size(), kept_angles.size(), rotations.size(),
        static_cast<std::size_t>(config.max_iterations), config.time_limit);
    Polygon target = sheet;
    if (config.strip_mode) {
        const BBox b = sheet.bbox();
        const double x1 = b.min_x + b.width() * config.strip_length_factor;
        target = Polygon({{b.min_x, b.min_y}, {x1, b.min_y}, {x1, b.max_y}, {b.min_x, b.max_y}});
    }
    // Keep-out areas are cut out of the target: holes of it, or cuts that leave it in several
    // pieces (each piece takes parts). Should the cut fail, the final check alone keeps the
    // layout clear of them.
    std::vector<Polygon> target_pieces{target};
    if (!obstacles.empty()) {
        auto rest = polybool::difference_multi(target, obstacles);
        if (rest.is_ok() && !rest.value().empty()) target_pieces = std::move(rest).value();
    }
    std::stable_sort(
        target_pieces.begin(), target_pieces.end(),
        [](const Polygon& a, const Polygon& b) { return std::abs(a.area()) > std::abs(b.area()); });
    prepare_with_super_parts(in_parts, in_quantities, kept_angles, target_pieces.front());
    if (target_pieces.size() > 1) {
        set_region_pieces(target_pieces);
        const double ta = std::max(0.0, region_shape.box.width() * region_shape.box.height());
        scale = std::sqrt(ta / 1e6);
    }
    return !stop_requested();
}

void OTSOptimizer::finish_run(RunRecord& run, OTSState& w, bool measure) {
    OTSResult& result = run.result;
    const Polygon& sheet = *run.sheet;
    if (measure) evaluate_full(w);
    build_placements(w);
    const std::size_t built = w.placements.size();
    result.removed_by_check = keep_overlap_free(w.placements, parts, sheet, obstacles);
    log("[OTS] Final check: %zu of %zu placements kept\n", w.placements.size(), built);
    result.layout = w;
    result.sheet.sheet_id = 0;
    result.sheet.sheet_index = 0;
    result.sheet.placements = w.placements;
    if (config.improvement_sink != nullptr)
        config.improvement_sink->on_improvement(w.placements.size(), w.placements);
    const double sa = std::abs(sheet.area());
    double placed_area = 0.0;
    double max_x = -kInf;
    for (const auto& pl : w.placements) {
        if (pl.part_id >= parts.size()) continue;
        placed_area += std::abs(parts[pl.part_id].area());
        if (config.strip_mode)
            max_x = std::max(max_x, pl.placed_polygon(parts[pl.part_id]).bbox().max_x);
    }
    result.utilization = sa > 0.0 ? placed_area / sa : 0.0;
    if (config.strip_mode && !w.placements.empty())
        result.strip_length = max_x - sheet.bbox().min_x;
    std::size_t in_parts_total = 0;
    for (std::size_t i = 0; i < run.n; ++i) in_parts_total += members_of(i);
    result.dropped = in_parts_total - w.placements.size();
    result.elapsed_ms = seconds_since(start_) * 1000.0;
}

void OTSOptimizer::record_best(RunRecord& run, const OTSState& s, double objective) {
    run.best = s;
    run.best_dropped = dropped;
    run.best_obj = objective;
    run.have_best = true;
    ++run.result.improvements;
}

void OTSOptimizer::record_lowest(RunRecord& run, const OTSState& s) {
    run.lowest = s;
    run.lowest_pen = s.penalty;
    run.lowest_dropped = dropped;
}

bool OTSOptimizer::start_layout(RunRecord& run) {
    run.cur = multi_order_blf();
    if (stop_requested()) return false;
    evaluate_full(run.cur);
    run.best_dropped = dropped;
    record_lowest(run, run.cur);
    if (run.cur.feasible) record_best(run, run.cur, kInf);
    return true;
}

bool OTSOptimizer::drop_until_feasible_at_start(RunRecord& run) {
    OTSState& cur = run.cur;
    bool stopped = false;
    if (config.drop_parts && !cur.feasible && !config.delayed_drop) {
        while (active_count() >= 2 && !cur.feasible) {
            if (time_up() || stop_requested()) {
                run.result.stop_reason = kStopTime;
                stopped = true;
                break;
            }
            if (drop_worst(cur) < 0) break;
        }
        if (!stopped) {
            record_lowest(run, cur);
            if (cur.feasible) record_best(run, cur, kInf);
        }
    }
    if (!stopped && config.drop_parts && run.have_best && !config.delayed_drop && !time_up()) {
        reinsert_dropped(cur);
        evaluate_full(cur);
        if (cur.feasible) {
            record_best(run, cur, kInf);
            record_lowest(run, cur);
            if (config.improvement_sink != nullptr) {
                OTSState copy = cur;
                build_placements(copy);
                keep_overlap_free(copy.placements, parts, *run.sheet, obstacles);
                config.improvement_sink->on_improvement(copy.placements.size(), copy.placements);
            }
        }
    }
    bool skip_loop = stopped || stop_requested();
    if (!skip_loop && run.have_best && !config.strip_mode && active_count() == run.n) {
        run.result.stop_reason = kStopTarget;
        log("[OTS] All %zu parts placed feasibly — skipping SA loop\n", run.n);
        skip_loop = true;
    }
    return skip_loop;
}

void OTSOptimizer::anneal(RunRecord& run, bool skip_loop) {
    run.temperature = config.initial_temperature;
    run.history = std::max<std::uint64_t>(1, config.max_iterations / 500);
    rebuild_caches(run.cur);
    read_penalty_totals(run.cur);
    if (run.have_best)
        run.best_obj = std::min(run.best_obj, run.cur.feasible ? layout_objective() : kInf);
    run.target_box = region_shape.box;
    for (std::uint64_t l = 0; !skip_loop && l < config.max_iterations; ++l) {
        if (stop_requested()) {
            run.result.stop_reason = kStopCancel;
            break;
        }
        run.result.iterations = l + 1;
        const std::size_t i = pick_instance();
        if (!is_active(i)) continue;
        if (!caches_valid) {
            rebuild_caches(run.cur);
            read_penalty_totals(run.cur);
        }
        anneal_move(run, i);
        periodic_work(run, l);
        if (run.stagnation < config.stagnation_limit ||
            (config.ruin_recreate && run.cycles < config.max_ruin_cycles)) {
            if (time_up()) {
                run.result.stop_reason = kStopTime;
                break;
            }
        } else {
            run.result.stop_reason = kStopStagnate;
            break;
        }
    }
    log("[OTS] SA done: %zu iters, %s, %zu/%zu active, feasible=%d, penalty=%.2f\n",
        static_cast<std::size_t>(run.result.iterations),
        ots_stop_reason_name(run.result.stop_reason), active_count(), run.n, run.have_best ? 1 : 0,
        run.lowest_pen);
}

std::int64_t OTSOptimizer::propose_move(RunRecord& run, std::size_t i, bool pull) {
    OTSState& cur = run.cur;
    const BBox& TB = run.target_box;
    const double u = uniform();
    double p1 = config.move_prob_shift, p2 = config.move_prob_rotate, p3 = config.move_prob_swap;
    if (config.adaptive_moves) {
        if (pull) {
            p1 = 0.15;
            p2 = 0.35;
            p3 = 0.3;
        } else {
            p1 = 0.6;
            p2 = 0.15;
            p3 = 0.1;
        }
    }
    if (u < p1) {
        if (pull) {
            // Feasible with a best in hand: a step towards the region's lower-left corner.
            const double dx = TB.min_x - cur.positions[i].x;
            const double dy = TB.min_y - cur.positions[i].y;
            const double d = std::hypot(dx, dy);
            if (d > 1.0) {
                const double st = (0.02 + 0.13 * uniform()) * d;
                cur.positions[i] = place_in_region(
                    instances[i].part, cur.rotations[i],
                    {cur.positions[i].x + st * dx / d, cur.positions[i].y + st * dy / d});
            }
        } else {
            move_out_of_overlap(cur, i);
        }
        return -1;
    }
    if (u < p1 + p2) {
        move_rotate(cur, i);
        cur.positions[i] = place_in_region(instances[i].part, cur.rotations[i], cur.positions[i]);
        return -1;
    }
    if (u < p1 + p2 + p3) return move_swap(cur, i);
    const double rho = std::min(TB.width(), TB.height()) * (pull ? 0.2 : 0.1);
    const double dy = (uniform() * 2.0 - 1.0) * rho;
    const double dx = (uniform() * 2.0 - 1.0) * rho;
    cur.positions[i] = place_in_region(instances[i].part, cur.rotations[i],
                                       {cur.positions[i].x + dx, cur.positions[i].y + dy});
    return -1;
}

void OTSOptimizer::anneal_move(RunRecord& run, std::size_t i) {
    OTSState& cur = run.cur;
    const Vec2 old_p = cur.positions[i];
    const std::uint64_t old_r = cur.rotations[i];
    const double P0 = cur.penalty;
    const bool F0 = cur.feasible;
    const double O0 = (run.have_best && F0) ? layout_objective() : 0.0;
    const std::int64_t j = propose_move(run, i, run.have_best && F0);
    // After a swap i holds j's old position, and j's old rotation too unless the two kept their
    // own (then i's rotation is unchanged; when both were equal either reading is right).
    const Vec2 old_pj = j >= 0 ? cur.positions[i] : Vec2{};
    const std::uint64_t old_rj = j < 0 ? 0
                                 : cur.rotations[i] != old_r
                                     ? cur.rotations[i]
                                     : cur.rotations[static_cast<std::size_t>(j)];
    // Incremental evaluation.
    save_instance(run.snap_a, i);
    if (j >= 0) save_instance(run.snap_b, static_cast<std::size_t>(j));
    update_instance(i, cur);
    if (j >= 0) update_instance(static_cast<std::size_t>(j), cur);
    read_penalty_totals(cur);
    const double S = cur.penalty;
    const bool F1 = cur.feasible;
    const double O1 = (run.have_best && F1) ? layout_objective() : 0.0;
    bool accept;
    if (run.have_best && F0 && !F1) {
        accept = false;
    } else {
        const bool by_objective = run.have_best && F0 && F1;
        const double oldv = by_objective ? O0 : P0;
        const double newv = by_objective ? O1 : S;
        if (newv <= oldv)
            accept = true;
        else if (run.temperature < 1e-12)
            accept = false;
        else
            accept = std::exp(-(newv - oldv) / run.temperature) > uniform();
    }
    if (!accept) {
        cur.positions[i] = old_p;
        cur.rotations[i] = old_r;
        if (j >= 0) {
            cur.positions[static_cast<std::size_t>(j)] = old_pj;
            cur.rotations[static_cast<std::size_t>(j)] = old_rj;
            restore_instance(run.snap_b);
        }
        restore_instance(run.snap_a);
        read_penalty_totals(cur);
        ++run.stagnation;
        return;
    }
    const bool improvement =
        (run.have_best && F1) ? (O1 < run.best_obj - 1e-6) : (S < run.lowest_pen);
    run.stagnation = improvement ? 0 : run.stagnation + 1;
    if (S < run.lowest_pen) record_lowest(run, cur);
    if (F1 && (!run.have_best || O1 < run.best_obj - 1e-6))
        record_best(run, cur, layout_objective());
}

void OTSOptimizer::periodic_work(RunRecord& run, std::uint64_t l) {
    OTSState& cur = run.cur;
    if (config.weight_update_interval > 0 && (l + 1) % config.weight_update_interval == 0) {
        learn_pair_weight_cached();
        read_penalty_totals(cur);
    }
    if ((l + 1) % 5000 == 0) evaluate_full(cur);
    if (config.probe_interval > 0 && (l + 1) % config.probe_interval == 0 && run.have_best &&
        cur.feasible && run.stagnation >= config.probe_interval / 2 && active_count() < run.n)
        probe_reinsert(run, l);
    if (++run.cool >= config.cooling_interval) {
        run.temperature = std::max(config.min_temperature, run.temperature * config.cooling_factor);
        run.cool = 0;
    }
    if (l % run.history == 0) run.result.penalty_history.push_back(run.lowest_pen);
    if (config.delayed_drop && !run.have_best && !run.delayed_done &&
        (run.stagnation >= config.delayed_drop_iterations ||
         seconds_since(start_) >= config.delayed_drop_time_fraction * config.time_limit))
        delayed_drop(run, l);
    if (config.ruin_recreate && run.have_best && run.stagnation >= config.ruin_stagnation &&
        run.cycles < config.max_ruin_cycles)
        ruin_and_recreate(run);
}

void OTSOptimizer::probe_reinsert(RunRecord& run, std::uint64_t l) {
    OTSState& cur = run.cur;
    std::vector<std::size_t> dl;
    for (std::size_t k = 0; k < run.n; ++k)
        if (!is_active(k)) dl.push_back(k);
    std::stable_sort(dl.begin(), dl.end(), [&](std::size_t a, std::size_t b) {
        return shapes[instances[a].part][0].area < shapes[instances[b].part][0].area;
    });
    for (std::size_t k : dl) {
        if (try_reinsert(k, cur)) {
            record_best(run, cur, layout_objective());
            run.stagnation = 0;
            log("[OTS] SA probe reinserted part %zu at iter %zu (%zu/%zu active)\n", k,
                static_cast<std::size_t>(l), active_count(), run.n);
            break;
        }
        if (time_up()) break;
    }
    rebuild_caches(cur);
    read_penalty_totals(cur);
}

void OTSOptimizer::delayed_drop(RunRecord& run, std::uint64_t l) {
    // The overlap resolution had its share: drop the worst offenders until the rest
    // separates, then put back what fits.
    OTSState& cur = run.cur;
    log("[OTS] Overlap resolution done (%.1fs, %zu iters, penalty=%.1f). Dropping...\n",
        seconds_since(start_), static_cast<std::size_t>(l), cur.penalty);
    evaluate_full(cur);
    while (active_count() >= 2 && !cur.feasible && !stop_requested())
        if (drop_worst(cur) < 0) break;
    if (cur.feasible) {
        reinsert_dropped(cur);
        evaluate_full(cur);
        if (cur.feasible) record_best(run, cur, layout_objective());
    }
    record_lowest(run, cur);
    run.delayed_done = true;
    rebuild_caches(cur);
    read_penalty_totals(cur);
    run.stagnation = 0;
    run.temperature = config.reheat_factor * config.initial_temperature;
    log("[OTS] After delayed drop: %zu/%zu active, feasible=%d\n", active_count(), run.n,
        cur.feasible ? 1 : 0);
}

void OTSOptimizer::ruin_and_recreate(RunRecord& run) {
    OTSState& cur = run.cur;
    cur = run.best;
    dropped = run.best_dropped;
    caches_valid = false;
    const std::size_t b_active = active_count();
    const std::uint64_t r = ruin(cur, config.ruin_count);
    if (r > 0) {
        evaluate_full(cur);
        local_search(cur);
        squeeze(cur);
        std::uint64_t c = reinsert_dropped(cur);
        local_search(cur);
        squeeze(cur);
        c += reinsert_dropped(cur);
        evaluate_full(cur);
        const std::size_t a = active_count();
        if (cur.feasible &&
            (a > b_active || (a == b_active && layout_objective() < run.best_obj - 1e-6)))
            record_best(run, cur, layout_objective());
        if (cur.penalty < run.lowest_pen) record_lowest(run, cur);
        run.temperature = config.reheat_factor * config.initial_temperature;
        run.cool = 0;
        log("[OTS] Ruin-recreate cycle %zu: ruined %zu, reinserted %zu, active %zu/%zu\n",
            static_cast<std::size_t>(run.cycles + 1), static_cast<std::size_t>(r),
            static_cast<std::size_t>(c), active_count(), run.n);
    }
    ++run.cycles;
    run.stagnation = 0;
}

void OTSOptimizer::late_drop(RunRecord& run) {
    // Only when nothing feasible was found and dropping was held back.
    if (run.have_best || config.drop_parts || !config.late_drop) return;
    OTSState& cur = run.cur;
    cur = run.lowest;
    dropped = run.lowest_dropped;
    caches_valid = false;
    evaluate_full(cur);
    log("[OTS] Late-drop: SA ended infeasible (penalty=%.1f, overlaps=%zu). Dropping "
        "worst-overlapping parts...\n",
        cur.penalty, static_cast<std::size_t>(cur.overlap_pairs));
    std::size_t drops = 0;
    while (active_count() >= 2 && !cur.feasible && !stop_requested()) {
        if (drop_worst(cur) < 0) break;
        ++drops;
    }
    if (cur.feasible) {
        record_best(run, cur, layout_objective());
        const std::uint64_t back = reinsert_dropped(cur);
        evaluate_full(cur);
        record_best(run, cur, layout_objective());
        log("[OTS] Late-drop: dropped %zu, reinserted %zu, now %zu/%zu active, feasible=%d\n",
            drops, static_cast<std::size_t>(back), active_count(), run.n, cur.feasible ? 1 : 0);
    }
}

OTSState OTSOptimizer::settle_best(RunRecord& run) {
    const std::size_t n = run.n;
    OTSState W = run.have_best ? run.best : run.lowest;
    dropped = run.have_best ? run.best_dropped : run.lowest_dropped;
    caches_valid = false;
    if (run.have_best && !config.strip_mode && active_count() == n && !time_up() &&
        !stop_requested()) {
        const std::uint64_t wins =
            compress(W, std::max<std::uint64_t>(20, config.max_iterations / 5));
        log("[OTS] Compression: %zu successful cuts\n", static_cast<std::size_t>(wins));
        caches_valid = false;
    }
    if (run.have_best) {
        if (config.drop_parts && !time_up() && !stop_requested() && active_count() < n) {
            const std::uint64_t back = reinsert_dropped(W);
            if (back > 0)
                log("[OTS] Post-SA recovery: reinserted %zu, now %zu/%zu active\n",
                    static_cast<std::size_t>(back), active_count(), n);
        }
        for (int pass = 0; pass < config.polish_passes; ++pass) {
            if (time_up() || stop_requested()) break;
            const std::size_t a0 = active_count();
            local_search(W);
            squeeze(W);
            if (config.drop_parts) reinsert_dropped(W);
            if (pass > 0 && a0 == active_count()) break;
        }
    }
    run.result.best_penalty = run.have_best ? 0.0 : run.lowest_pen;
    if (!run.have_best && !stop_requested()) {
        // No feasible layout: what is handed out must still be sound. Drop the worst offenders
        // until the rest separates (the final check guards the rest). Cancelled: the final
        // check alone leaves out what collides, so the answer comes now.
        evaluate_full(W);
        while (!W.feasible && active_count() >= 1 && !stop_requested())
            if (drop_worst(W) < 0) break;
    }
    return W;
}

// ---- driver -------------------------------------------------------------------------------------

OTSResult overlap_then_separate_optimize(const std::vector<Polygon>& parts,
                                         const std::vector<std::uint32_t>& quantities,
                                         const std::vector<double>& rotations, const Polygon& sheet,
                                         const OTSConfig& config,
                                         const std::vector<Polygon>& obstacles,
                                         const RunShare& share) {
    // Never more concurrent runs than processors the process may use: each run searches for
    // the whole time limit, so extra runs only slice the same cores thinner and every run ends
    // weaker (990 instances pinned to 3 cores: 87.0-87.3 % with 4 runs, 87.5 % with 3).
    const std::uint64_t count =
        ots_run_count(config.runs, static_cast<unsigned>(tasks::hardware_threads()));
    // One angle list and one rotated-shape table for every run: the solve's, else one made here.
    std::shared_ptr<const PreparedShapes> prepared = share.shapes_for(parts.size());
    if (prepared == nullptr) {
        prepared = prepare_shapes(parts, tarsk::records::downsample_angles(rotations, 24));
    }
    const std::shared_ptr<const RotatedShapeTable> table(prepared, &prepared->shapes);
    const std::vector<double>& angles = prepared->angles;
    if (count < 2) {
        OTSOptimizer opt(config);
        opt.obstacles = obstacles;
        opt.shared_shapes = table;
        opt.deadline = share.deadline;
        return opt.optimize(parts, quantities, angles, sheet);
    }
    const auto board = std::make_shared<OTSSharedBest>();
    // Every run turns the parts by one table with one spacing: what one computes, all may use.
    const auto nfps = std::make_shared<OTSSharedNfps>(table, config.spacing);
    auto body = [&parts, &quantities, &angles, &sheet, &config, &obstacles, &share, table, board,
                 nfps](std::uint64_t r) {
        OTSConfig c = config;
        c.runs = 1;
        c.seed = config.seed + static_cast<std::uint32_t>(r);
        OTSOptimizer opt(c);
        opt.obstacles = obstacles;
        opt.shared_shapes = table;
        opt.deadline = share.deadline;
        opt.shared_best = board;
        opt.shared_nfps = nfps;
        opt.start_order = static_cast<std::uint32_t>(r);
        return opt.optimize(parts, quantities, angles, sheet);
    };
    // Every run searches until the deadline, so all of them run at once.
    std::vector<OTSResult> results(static_cast<std::size_t>(count));
    tarsk::tasks::run_indexed(results.size(), [&](std::size_t r) { results[r] = body(r); });
    std::size_t best = 0;
    auto box_area = [&](const OTSResult& r) {
        const BBox b = tarsk::records::placements_bbox(r.sheet, parts);
        return b.is_empty() ? 0.0 : b.width() * b.height();
    };
    for (std::size_t k = 1; k < results.size(); ++k) {
        const OTSResult& a = results[best];
        const OTSResult& b = results[k];
        const std::size_t na = a.layout.placements.size(), nb = b.layout.placements.size();
        // Equal counts and utilization: the smaller placement box wins. (A 5 % margin here
        // would keep the first run's layout over a later one that is plainly tighter.)
        if (nb > na || (nb == na && b.utilization > a.utilization + 1e-6) ||
            (nb == na && std::abs(b.utilization - a.utilization) <= 1e-6 &&
             box_area(b) < box_area(a) * (1.0 - 1e-9)))
            best = k;
    }
    return results[best];
}

}  // namespace tarsk::optimizers

// ---- compression --------------------------------------------------------------------------------

namespace tarsk::optimizers {

double OTSOptimizer::instance_cost(std::size_t i, const OTSState& s, double bound) {
    bool fail = false;
    double cost = config.outside_weight * outside_amount(i, s, fail);
    if (cost >= bound) return cost;
    const double h = config.spacing * 0.5;
    const BBox b = moved_box(shape_of(i, s).box, s.positions[i]).expanded(h, h);
    grid_.query(b, query_buf_);
    const bool bounded = bound < kInf;
    for (std::uint32_t v : query_buf_) {
        if (v == i || !is_active(v) || !boxes_meet(boxes[v], b)) continue;
        double inc = 0.0;
        if (!increments.empty()) {
            auto it = increments.find((std::uint64_t(std::min<std::size_t>(i, v)) << 32) |
                                      std::max<std::size_t>(i, v));
            if (it != increments.end()) inc = it->second;
        }
        const double w = config.pair_weight_base + inc;
        // Past the bound the exact amount does not matter: the measure may stop there.
        const double enough =
            bounded && w > 0.0 ? (bound - cost) / w : std::numeric_limits<double>::infinity();
        const double amount = pair_amount(i, v, s, fail, enough);
        if (amount > kOtsPairMin) {
            cost += w * amount;
            if (cost >= bound) return cost;
        }
    }
    if (fail) cost += 1e9;
    return cost;
}

std::size_t OTSOptimizer::deepest_partner(std::size_t i, const OTSState& s) {
    const double h = config.spacing * 0.5;
    const BBox b = moved_box(shape_of(i, s).box, s.positions[i]).expanded(h, h);
    grid_.query(b, query_buf_);
    std::size_t deepest = instances.size();
    double most = kOtsPairMin;
    bool fail = false;
    for (std::uint32_t v : query_buf_) {
        if (v == i || !is_active(v) || !boxes_meet(boxes[v], b)) continue;
        const double amount = pair_amount(i, v, s, fail);
        if (amount > most) {
            most = amount;
            deepest = v;
        }
    }
    return deepest;
}

double OTSOptimizer::circle_cost(std::size_t i, const OTSState& s) {
    const std::vector<CoverCircle>& ci = covers[instances[i].part][s.rotations[i]];
    const double h = config.spacing * 0.5;
    const BBox b = moved_box(shape_of(i, s).box, s.positions[i]).expanded(h, h);
    grid_.query(b, query_buf_);
    double cost = 0.0;
    for (std::uint32_t v : query_buf_) {
        if (v == i || !is_active(v) || !boxes_meet(boxes[v], b)) continue;
        const double amount = circle_overlap_penalty(
            ci, s.positions[i], covers[instances[v].part][s.rotations[v]], s.positions[v]);
        if (amount <= 0.0) continue;
        auto it = increments.find((std::uint64_t(std::min<std::size_t>(i, v)) << 32) |
                                  std::max<std::size_t>(i, v));
        cost += (config.pair_weight_base + (it == increments.end() ? 0.0 : it->second)) * amount;
    }
    return cost;
}

bool OTSOptimizer::sample_move(OTSState& s, std::size_t i, bool global) {
    const Vec2 p0 = s.positions[i];
    const std::uint64_t r0 = s.rotations[i];
    double best = instance_cost(i, s, kInf);
    if (best <= 0.0) return false;
    Vec2 bp = p0;
    std::uint64_t br = r0;
    // Exact contact positions first: i projected onto the boundary of the no-fit polygon of
    // each partner it overlaps (the smallest translation that clears that pair).
    if (i < pairs.size()) {
        const auto partners = pairs[i];
        std::size_t tried = 0;
        for (const auto& [first, amount] : partners) {
            if (++tried > 8 || best <= 0.0) break;
            // A contact with one partner often lands in the next one: projecting from there
            // onto that partner's no-fit polygon walks towards a spot touching both (a corner
            // between them), where parts of whole sizes lock in without a gap.
            std::size_t j = first;
            Vec2 from = p0;
            for (int hop = 0; hop < 3; ++hop) {
                auto nf = contact_nfp(instances[j].part, s.rotations[j], instances[i].part, r0);
                if (!nf || nf->nfp.outer.size() < 3) break;
                const Vec2 pj = s.positions[j];
                const Vec2 d{from.x - pj.x, from.y - pj.y};
                Vec2 q = closest_point_on_boundary(nf->nfp, d);
                // Step a hair outward so that the contact does not count as overlap.
                const double dx = q.x - d.x, dy = q.y - d.y;
                const double len = std::hypot(dx, dy);
                if (len > 1e-12) q = {q.x + dx / len * 1e-4, q.y + dy / len * 1e-4};
                const Vec2 p = place_in_region(instances[i].part, r0, {pj.x + q.x, pj.y + q.y});
                s.positions[i] = p;
                const double c = instance_cost(i, s, best);
                if (c < best) {
                    best = c;
                    bp = p;
                }
                if (c <= 0.0 || hop == 2) break;
                const std::size_t next = deepest_partner(i, s);
                if (next == j || next >= instances.size()) break;
                j = next;
                from = p;
            }
        }
        s.positions[i] = p0;
    }
    if (config.flush_moves && best > 0.0) flush_moves(s, i, best, bp);
    const auto rl = rotation_list(i);
    const int n_global = global ? 40 : 10;
    const int n_local = 40;
    const bool screen =
        config.circle_screen && !covers.empty() && !covers[instances[i].part].empty() && best > 0.0;
    if (screen) {
        // The positions drawn anywhere in the region mostly land deep in other instances:
        // ranked by the circle sets (cheap), only the best few are measured exactly. The
        // samples near the best position stay exact (there the outlines' detail decides).
        screen_buf_.clear();
        for (int k = 0; k < n_global; ++k) {
            std::uint64_t r = r0;
            if (rl.size() > 1 && uniform() < 0.3) r = rl[uniform_index(rng, rl.size())];
            s.positions[i] = random_fit_position(instances[i].part, r);
            s.rotations[i] = r;
            screen_buf_.push_back({circle_cost(i, s), s.positions[i], r});
        }
        const std::size_t keep =
            std::min<std::size_t>(screen_buf_.size(), std::max(1, config.screen_keep));
        std::partial_sort(
            screen_buf_.begin(), screen_buf_.begin() + static_cast<std::ptrdiff_t>(keep),
            screen_buf_.end(),
            [](const ScreenedSample& a, const ScreenedSample& b) { return a.cost < b.cost; });
        for (std::size_t k = 0; k < keep && best > 0.0; ++k) {
            s.positions[i] = screen_buf_[k].position;
            s.rotations[i] = screen_buf_[k].rotation;
            const double c = instance_cost(i, s, best);
            if (c < best) {
                best = c;
                bp = screen_buf_[k].position;
                br = screen_buf_[k].rotation;
            }
        }
    }
    for (int k = screen ? n_global : 0; k < n_global + n_local && best > 0.0; ++k) {
        std::uint64_t r = r0;
        if (rl.size() > 1 && uniform() < 0.3) r = rl[uniform_index(rng, rl.size())];
        const BBox& sb = shapes[instances[i].part][r].box;
        Vec2 p;
        if (k < n_global) {
            p = random_fit_position(instances[i].part, r);
        } else {
            const double sx = std::max(sb.width(), 1e-6) * (k % 2 ? 0.1 : 0.5);
            const double sy = std::max(sb.height(), 1e-6) * (k % 2 ? 0.1 : 0.5);
            p = {bp.x + (uniform() * 2 - 1) * sx, bp.y + (uniform() * 2 - 1) * sy};
            p = place_in_region(instances[i].part, r, p);
        }
        s.positions[i] = p;
        s.rotations[i] = r;
        const double c = instance_cost(i, s, best);
        if (c < best) {
            best = c;
            bp = p;
            br = r;
            if (c <= 0.0) break;
        }
    }
    // A few refining steps around the best sample.
    for (int k = 0; k < 12 && best > 0.0; ++k) {
        const BBox& sb = shapes[instances[i].part][br].box;
        const double f = 0.05 * std::pow(0.7, k);
        Vec2 p{bp.x + (uniform() * 2 - 1) * sb.width() * f,
               bp.y + (uniform() * 2 - 1) * sb.height() * f};
        p = place_in_region(instances[i].part, br, p);
        s.positions[i] = p;
        s.rotations[i] = br;
        const double c = instance_cost(i, s, best);
        if (c < best) {
            best = c;
            bp = p;
        }
    }
    s.positions[i] = bp;
    s.rotations[i] = br;
    if (bp.x == p0.x && bp.y == p0.y && br == r0) return false;
    update_instance(i, s);
    return true;
}

void OTSOptimizer::flush_moves(OTSState& s, std::size_t i, double& best, Vec2& position) {
    // Edge pairs looked at per partner: outlines of many short edges rarely have opposite
    // ones, and there the look would cost more than the sampled positions it competes with.
    constexpr std::size_t kMaxEdgePairs = 4096;
    constexpr std::size_t kMeasured = 8;  // candidates measured exactly per hop, nearest first
    constexpr int kHops = 3;
    if (i >= pairs.size() || pairs[i].empty()) return;
    const PreparedShape& si = shape_of(i, s);
    const double reach = 0.6 * std::max(si.box.width(), si.box.height());
    const double parallel = 1e-9;
    std::vector<FlushShift>& shifts = flush_shifts_;
    std::vector<Vec2>& measured = flush_measured_;
    auto collect = [&](std::size_t j, Vec2 from) {
        const PreparedShape& sj = shape_of(j, s);
        if (si.edges.size() * sj.edges.size() > kMaxEdgePairs) return;
        const Vec2 pj = s.positions[j];
        for (const OutlineEdge& b : sj.edges) {
            const Vec2 b0{b.a.x + pj.x, b.a.y + pj.y};
            const Vec2 b1{b.b.x + pj.x, b.b.y + pj.y};
            const Vec2 u{-b.normal.y, b.normal.x};  // along the edge
            const double b_lo = std::min(b0.dot(u), b1.dot(u));
            const double b_hi = std::max(b0.dot(u), b1.dot(u));
            for (const OutlineEdge& a : si.edges) {
                if (std::abs(a.normal.cross(b.normal)) > parallel || a.normal.dot(b.normal) > 0.0)
                    continue;
                const Vec2 a0{a.a.x + from.x, a.a.y + from.y};
                const Vec2 a1{a.b.x + from.x, a.b.y + from.y};
                // The shift along the partner's normal leaves the extents along the edge as
                // they are: the edges must share a stretch of their line to touch.
                const double a_lo = std::min(a0.dot(u), a1.dot(u));
                const double a_hi = std::max(a0.dot(u), a1.dot(u));
                if (std::min(a_hi, b_hi) - std::max(a_lo, b_lo) <= 1e-9 * reach) continue;
                // The optimizer's own spacing (when it has one) is kept as a gap.
                const double t = Vec2{b0.x - a0.x, b0.y - a0.y}.dot(b.normal) + config.spacing;
                if (std::abs(t) > reach || std::abs(t) < 1e-12) continue;
                shifts.push_back({t, b.normal});
            }
        }
    };
    const Vec2 p0 = s.positions[i];
    Vec2 from = p0;
    std::size_t j = instances.size();
    for (int hop = 0; hop < kHops && best > 0.0; ++hop) {
        shifts.clear();
        if (hop == 0) {
            std::size_t tried = 0;
            for (const auto& entry : pairs[i]) {
                if (++tried > 4) break;
                collect(entry.first, from);
            }
        } else {
            collect(j, from);
        }
        if (shifts.empty()) break;
        std::sort(shifts.begin(), shifts.end(), [](const FlushShift& x, const FlushShift& y) {
            return std::abs(x.t) < std::abs(y.t);
        });
        bool moved = false;
        Vec2 hop_best = from;
        measured.assign(1, from);  // a shift the region's clamp undoes measures nothing new
        for (const FlushShift& sh : shifts) {
            if (measured.size() > kMeasured || best <= 0.0) break;
            const Vec2 p = place_in_region(instances[i].part, s.rotations[i],
                                           {from.x + sh.n.x * sh.t, from.y + sh.n.y * sh.t});
            // Collinear edges give one shift several times.
            const double same = 1e-9 * reach;
            if (std::any_of(measured.begin(), measured.end(), [&](Vec2 q) {
                    return std::abs(q.x - p.x) <= same && std::abs(q.y - p.y) <= same;
                }))
                continue;
            measured.push_back(p);
            s.positions[i] = p;
            const double c = instance_cost(i, s, best);
            if (c < best) {
                best = c;
                position = p;
                hop_best = p;
                moved = true;
            }
        }
        if (!moved || best <= 0.0) break;
        s.positions[i] = hop_best;
        const std::size_t next = deepest_partner(i, s);
        if (next >= instances.size()) break;
        j = next;
        from = hop_best;
    }
    s.positions[i] = p0;
}

bool OTSOptimizer::separate(OTSState& s, std::uint64_t sweeps) {
    if (!caches_valid) rebuild_caches(s);
    read_penalty_totals(s);
    double best_total = pair_total + outside_total;
    std::uint64_t idle = 0;
    const bool contacts = use_exact_contacts();
    for (std::uint64_t sweep = 0; sweep < sweeps && !s.feasible; ++sweep) {
        if (stop_requested() || time_up()) return false;
        std::vector<std::size_t> bad;
        for (std::size_t i = 0; i < instances.size(); ++i)
            if (is_active(i) && (pair_pen[i] > 0.0 || outside_pen[i] > 0.0 || failed[i]))
                bad.push_back(i);
        std::shuffle(bad.begin(), bad.end(), rng);
        for (std::size_t i : bad) {
            if (pair_pen[i] <= 0.0 && outside_pen[i] <= 0.0) continue;
            sample_move(s, i, idle > 5);
            if (contacts && pair_pen[i] > 0.0) contact_candidate_move(s, i);
        }
        read_penalty_totals(s);
        if (s.feasible) break;
        // Guided weights: every pair still overlapping weighs more next time, the most
        // overlapping ones most; pairs that came apart slowly lose their extra weight.
        // An increment that has decayed to nothing is dropped: it no longer changes a weight,
        // and a map of every pair that ever overlapped slows every look-up of a large job.
        for (auto it = increments.begin(); it != increments.end();) {
            it->second *= 0.95;
            it = it->second < kIncrementFloor ? increments.erase(it) : std::next(it);
        }
        double top = 0.0;
        for (std::size_t i = 0; i < pairs.size(); ++i)
            for (const auto& [j, amount] : pairs[i]) top = std::max(top, amount);
        for (std::size_t i = 0; i < pairs.size(); ++i) {
            for (const auto& [j, amount] : pairs[i]) {
                if (j <= i) continue;
                double& inc = increments[(std::uint64_t(i) << 32) | j];
                const double m = 1.2 + 0.6 * (top > 0.0 ? amount / top : 0.0);
                inc = std::min(config.pair_weight_max * 10.0, inc / 0.95 * m + 0.2);
            }
        }
        reweigh_pairs();  // weights changed, amounts did not
        read_penalty_totals(s);
        // Progress in raw overlap (the weights grow on purpose and say nothing about it).
        double total = outside_total;
        for (std::size_t i = 0; i < pairs.size(); ++i)
            for (const auto& [j, amount] : pairs[i])
                if (j > i) total += amount;
        if (total < best_total * 0.98) {
            best_total = total;
            idle = 0;
        } else if (++idle > 60) {
            return false;
        }
    }
    return s.feasible;
}

std::size_t OTSOptimizer::rebuild_band(OTSState& s, bool along_y, double from) {
    if (!caches_valid) rebuild_caches(s);
    const std::size_t n = instances.size();
    std::vector<std::size_t> band;
    for (std::size_t i = 0; i < n; ++i)
        if (is_active(i) && (along_y ? boxes[i].max_y : boxes[i].max_x) > from) band.push_back(i);
    if (band.empty()) return 0;
    // Largest first (they have the fewest places to go); equal sizes in a random order.
    std::shuffle(band.begin(), band.end(), rng);
    std::stable_sort(band.begin(), band.end(), [&](std::size_t a, std::size_t b) {
        return shapes[instances[a].part][0].area > shapes[instances[b].part][0].area;
    });
    for (std::size_t i : band) deactivate_instance(i);
    auto end_of = [&](std::size_t i, Vec2 p, std::uint64_t r) {
        const BBox& b = shapes[instances[i].part][r].box;
        return along_y ? p.y + b.max_y : p.x + b.max_x;
    };
    for (std::size_t i : band) {
        const std::uint32_t part = instances[i].part;
        const auto rl = rotation_list(i);
        double best = kInf;
        double best_end = kInf;
        Vec2 bp = s.positions[i];
        std::uint64_t br = s.rotations[i];
        auto consider = [&](Vec2 p, std::uint64_t r) {
            s.positions[i] = p;
            s.rotations[i] = r;
            // A free spot only has to beat the best one by lying nearer the start.
            const double c = instance_cost(i, s, best > 0.0 ? best : 1e-12);
            const double e = end_of(i, p, r);
            if (c < best || (c <= 0.0 && best <= 0.0 && e < best_end)) {
                best = std::max(0.0, c);
                best_end = e;
                bp = p;
                br = r;
            }
        };
        for (int k = 0; k < 60; ++k) {
            const std::uint64_t r = rl[uniform_index(rng, rl.size())];
            consider(random_fit_position(part, r), r);
        }
        for (int k = 0; k < 30; ++k) {
            const BBox& sb = shapes[part][br].box;
            const double f = 0.3 * std::pow(0.85, k);
            const Vec2 p{bp.x + (uniform() * 2 - 1) * sb.width() * f,
                         bp.y + (uniform() * 2 - 1) * sb.height() * f};
            consider(place_in_region(part, br, p), br);
        }
        s.positions[i] = bp;
        s.rotations[i] = br;
        activate_instance(i, s);
        // From the least-overlap spot, the contact moves often clear it entirely.
        if (pair_pen[i] > 0.0) sample_move(s, i, false);
        if (use_exact_contacts() && pair_pen[i] > 0.0) contact_candidate_move(s, i);
    }
    read_penalty_totals(s);
    return band.size();
}

std::uint64_t OTSOptimizer::compress(OTSState& s, std::uint64_t attempts) {
    // Cuts keep the region's shape (its holes, its outline) and clip it to a box.
    const BBox F = region_shape.box;
    const bool along_y = F.height() >= F.width();
    shaped_overlap = true;
    rebuild_caches(s);
    read_penalty_totals(s);
    if (!s.feasible) {
        // Slivers the raw measure lets pass count here: separate them first, or leave.
        const OTSState start = s;
        if (!separate(s, 200)) {
            shaped_overlap = false;
            increments.clear();
            s = start;
            evaluate_full(s);
            return 0;
        }
    }
    auto extent = [&]() {
        double m = along_y ? F.min_y : F.min_x;
        for (std::size_t i = 0; i < instances.size(); ++i)
            if (is_active(i)) m = std::max(m, along_y ? boxes[i].max_y : boxes[i].max_x);
        return m - (along_y ? F.min_y : F.min_x);
    };
    auto cut_box = [&](double len) {
        return along_y ? BBox(F.min_x, F.min_y, F.max_x, F.min_y + len)
                       : BBox(F.min_x, F.min_y, F.min_x + len, F.max_y);
    };
    // Swaps two active instances of different parts (a jolt out of a local optimum that the
    // separation could not leave); positions stay inside the region.
    auto disrupt = [&](OTSState& st) {
        std::vector<std::size_t> act;
        for (std::size_t i = 0; i < instances.size(); ++i)
            if (is_active(i)) act.push_back(i);
        if (act.size() < 2) return;
        for (int t = 0; t < 20; ++t) {
            const std::size_t x = act[uniform_index(rng, act.size())];
            const std::size_t y = act[uniform_index(rng, act.size())];
            if (x == y || instances[x].part == instances[y].part) continue;
            const BBox bx = shape_of(x, st).box, by = shape_of(y, st).box;
            const Vec2 cx{st.positions[x].x + (bx.min_x + bx.max_x) / 2,
                          st.positions[x].y + (bx.min_y + bx.max_y) / 2};
            const Vec2 cy{st.positions[y].x + (by.min_x + by.max_x) / 2,
                          st.positions[y].y + (by.min_y + by.max_y) / 2};
            st.positions[x] = place_in_region(
                instances[x].part, st.rotations[x],
                {cy.x - (bx.min_x + bx.max_x) / 2, cy.y - (bx.min_y + bx.max_y) / 2});
            st.positions[y] = place_in_region(
                instances[y].part, st.rotations[y],
                {cx.x - (by.min_x + by.max_x) / 2, cx.y - (by.min_y + by.max_y) / 2});
            return;
        }
    };
    OTSState best = s;
    double best_len = extent();
    std::vector<std::uint32_t> instance_parts;
    for (const OTSInstance& in : instances) instance_parts.push_back(in.part);
    if (shared_best != nullptr) shared_best->offer(best_len, instance_parts, best);
    double ratio = 0.005;
    std::uint64_t wins = 0;
    OTSState cur;
    bool carry = false;  // go on from the last failed layout (weights kept)
    int strikes = 0;
    // Small cuts that keep failing mean the layout is locked (parts of whole sizes stacked
    // edge to edge end exactly at one length, and no small shift opens room). An excursion
    // then cuts deep, and each time it fails it lets the cut out a little while keeping the
    // overlapping layout, so the parts rearrange instead of going back to the locked one.
    // Excursions seldom succeed, so each one that fails doubles the failed small cuts before
    // the next: where small cuts still succeed now and then they keep most of the time.
    int locked_cuts = 40;
    int stale = 0;  // failed cuts since the last shorter layout
    constexpr int kExcursionCycles = 3;
    bool exploring = false;
    double explore_len = 0.0;
    int excursion_cycles = 0;
    const double finish_phase = config.time_limit * 0.8;  // then only small cuts
    // When an excursion fails too, the layout is locked. If what it took to get there fits
    // into the time left to the finish several times, the compression starts over from
    // a layout of another make-up (every part put back where it overlaps least, in a region a
    // little longer than the shortest) and shortens that; the shortest layout is kept. Runs on
    // parts of whole sizes reach their lock within seconds, and a new start often locks shorter.
    bool restart_due = false;
    bool restarted = false;  // the shortest layout is then kept in `champion`
    OTSState champion;
    double champion_len = kInf;
    int restart_failures = 0;
    double phase_start = seconds_since(start_);  // this start layout's compression
    double phase_best_at = phase_start;          // when it last got shorter
    // Every part moved into the region as it is cut now.
    auto into_region = [&](OTSState& st) {
        for (std::size_t i = 0; i < instances.size(); ++i)
            st.positions[i] = place_in_region(instances[i].part, st.rotations[i], st.positions[i]);
    };
    for (std::uint64_t a = 0; a < attempts; ++a) {
        if (stop_requested() || time_up()) break;
        const bool late = seconds_since(start_) > finish_phase;
        if (late) ratio = std::min(ratio, 0.002);
        double len = exploring ? explore_len : best_len * (1.0 - ratio);
        if (carry && exploring) cut_region_to(cut_box(len));
        if (!carry && restart_due) {
            restart_due = false;
            if (best_len < champion_len) {
                champion = best;
                champion_len = best_len;
            }
            const double room = champion_len * 1.06;
            cut_region_to(cut_box(room));
            cur = best;
            into_region(cur);
            increments.clear();
            rebuild_caches(cur);
            rebuild_band(cur, along_y, -kInf);
            const bool ok = separate(cur, 3000);
            log("[OTS] restart in %.1f: %s (pairs %zu, t=%.1fs)\n", room,
                ok ? "separated" : "failed", static_cast<std::size_t>(pair_count),
                seconds_since(start_));
            if (ok) {
                best = cur;
                best_len = extent();
                restarted = true;
                restart_failures = 0;
                ratio = 0.005;
                strikes = 0;
                stale = 0;
                locked_cuts = 40;
                phase_start = phase_best_at = seconds_since(start_);
            } else {
                // Another make-up, a few times over; then the best layout goes on as it was.
                restart_due = ++restart_failures < 8;
            }
            continue;
        }
        if (!carry) {
            // Behind the other runs: go on from the shortest layout any of them reached (not
            // after a restart: its own layout is longer on purpose).
            if (shared_best != nullptr && !restarted &&
                shared_best->take_if_shorter(best_len, 0.001, instance_parts, best)) {
                len = best_len * (1.0 - ratio);
                strikes = 0;
                stale = 0;
                exploring = false;
            }
            if (!exploring && stale >= locked_cuts) {
                exploring = true;
                excursion_cycles = 0;
                explore_len = best_len * (1.0 - (0.02 + 0.03 * uniform()));
                len = explore_len;
            }
            cut_region_to(cut_box(len));
            cur = best;
            if (strikes > 0) disrupt(cur);
            into_region(cur);
            increments.clear();  // a fresh start from the best layout learns anew
        }
        rebuild_caches(cur);
        const bool ok = separate(cur, 600);
        log("[OTS] cut %.4f of %.1f%s: %s (pairs %zu, t=%.1fs)\n",
            exploring ? 1.0 - len / best_len : ratio, best_len, exploring ? " (excursion)" : "",
            ok ? "separated" : "failed", static_cast<std::size_t>(pair_count),
            seconds_since(start_));
        if (ok) {
            best = cur;
            best_len = extent();
            phase_best_at = seconds_since(start_);
            if (shared_best != nullptr) shared_best->offer(best_len, instance_parts, best);
            ++wins;
            carry = false;
            strikes = 0;
            stale = 0;
            exploring = false;
            locked_cuts = 40;
            ratio = std::min(late ? 0.002 : 0.02, ratio * 1.2);
        } else if (exploring) {
            // Let the cut out by a part of what is left to the best length, from the layout as
            // it stands; let out all the way, it cuts deep again from there, a few times over.
            explore_len += (best_len - explore_len) * 0.3;
            carry = true;
            if (explore_len >= best_len * (1.0 - 0.001)) {
                // A compression that locked quickly against the time left restarts after one
                // failed cycle. One that took long gets every cycle and no restart: its lock
                // breaks more often than a new start gets past it (on 99 instances of shirts
                // the excursions went on shortening for most of the time).
                const double left = finish_phase - seconds_since(start_);
                const bool restart = left > 4.0 * (phase_best_at - phase_start);
                if (++excursion_cycles < (restart ? 1 : kExcursionCycles)) {
                    explore_len = best_len * (1.0 - (0.02 + 0.03 * uniform()));
                    cut_region_to(cut_box(explore_len));
                    into_region(cur);
                } else {
                    carry = false;
                    exploring = false;
                    stale = 0;
                    locked_cuts *= 2;
                    restart_due = restart;
                }
            }
        } else {
            ++stale;
            // Another round from where the separation stopped, every third time back to the
            // best layout, jolted.
            carry = ++strikes % 3 != 0;
            if (!carry) ratio = std::max(0.0005, ratio * 0.7);
        }
    }
    uncut_region();
    increments.clear();
    shaped_overlap = false;
    s = best_len <= champion_len ? best : champion;
    evaluate_full(s);
    return wins;
}

}  // namespace tarsk::optimizers
