#include "tarsk/optimizers/shape_classes.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "tarsk/kernel.hpp"

namespace tarsk::optimizers {

namespace {

// A hole-free outline moved to put its box's low corner at the origin.
struct Normalised {
    std::vector<Vec2> ring;
    double w = 0.0, h = 0.0;
    double tol = 0.0;
    bool usable = false;
};

Normalised normalise(const Polygon& p) {
    Normalised n;
    if (!p.holes.empty() || p.outer.size() < 3 || !is_finite(p)) return n;
    const BBox b = p.bbox();
    n.w = b.width();
    n.h = b.height();
    // Turned copies differ by rounding of the turn (sin(pi) is not 0): far below a micrometre
    // on outlines of any size, and far below any real difference of two parts.
    n.tol = 1e-7 * std::max({1.0, n.w, n.h});
    n.ring.reserve(p.outer.size());
    for (const Vec2& v : p.outer) n.ring.push_back({v.x - b.min_x, v.y - b.min_y});
    n.usable = true;
    return n;
}

bool close(const Vec2& a, const Vec2& b, double tol) {
    return std::fabs(a.x - b.x) <= tol && std::fabs(a.y - b.y) <= tol;
}

// The same ring up to where it starts.
bool congruent(const Normalised& a, const Normalised& b) {
    if (!a.usable || !b.usable || a.ring.size() != b.ring.size()) return false;
    const double tol = std::max(a.tol, b.tol);
    if (std::fabs(a.w - b.w) > tol || std::fabs(a.h - b.h) > tol) return false;
    const std::size_t n = a.ring.size();
    for (std::size_t shift = 0; shift < n; ++shift) {
        if (!close(a.ring[0], b.ring[shift], tol)) continue;
        bool same = true;
        for (std::size_t i = 1; i < n && same; ++i) {
            same = close(a.ring[i], b.ring[(i + shift) % n], tol);
        }
        if (same) return true;
    }
    return false;
}

// The class of order entry `idx` (an instance index) at its rotation, or nothing when the
// entry lies outside the tables.
std::optional<std::uint32_t> entry_class(std::uint32_t idx,
                                         const std::vector<std::uint64_t>& rotations,
                                         const std::vector<placement::InstanceRef>& instances,
                                         const std::vector<std::vector<std::uint32_t>>& classes) {
    if (idx >= instances.size() || idx >= rotations.size()) return std::nullopt;
    const std::uint32_t p = instances[idx].part;
    const std::uint64_t r = rotations[idx];
    if (p >= classes.size() || r >= classes[p].size()) return std::nullopt;
    return classes[p][r];
}

}  // namespace

std::vector<std::vector<std::uint32_t>> congruent_shape_classes(
    const std::vector<std::vector<Polygon>>& shapes) {
    std::vector<std::vector<std::uint32_t>> classes(shapes.size());
    // One representative per class; a new shape is compared with each (the lists are short: a
    // few parts times a few angles, most of them told apart by their box or vertex count).
    std::vector<Normalised> reps;
    for (std::size_t p = 0; p < shapes.size(); ++p) {
        classes[p].resize(shapes[p].size());
        for (std::size_t r = 0; r < shapes[p].size(); ++r) {
            Normalised n = normalise(shapes[p][r]);
            std::uint32_t found = static_cast<std::uint32_t>(reps.size());
            if (n.usable) {
                for (std::size_t k = 0; k < reps.size(); ++k) {
                    if (congruent(reps[k], n)) {
                        found = static_cast<std::uint32_t>(k);
                        break;
                    }
                }
            }
            if (found == reps.size()) reps.push_back(std::move(n));
            classes[p][r] = found;
        }
    }
    return classes;
}

void order_classes(const std::vector<std::uint32_t>& order,
                   const std::vector<std::uint64_t>& rotations,
                   const std::vector<placement::InstanceRef>& instances,
                   const std::vector<std::vector<std::uint32_t>>& classes,
                   std::vector<std::uint32_t>& out) {
    out.resize(order.size());
    constexpr std::uint32_t kOwn = std::numeric_limits<std::uint32_t>::max() / 2;
    for (std::size_t k = 0; k < order.size(); ++k) {
        const std::uint32_t idx = order[k];
        out[k] = entry_class(idx, rotations, instances, classes).value_or(kOwn + idx % kOwn);
    }
}

bool same_order_classes(const std::vector<std::uint32_t>& order_a,
                        const std::vector<std::uint64_t>& rotations_a,
                        const std::vector<std::uint32_t>& order_b,
                        const std::vector<std::uint64_t>& rotations_b,
                        const std::vector<placement::InstanceRef>& instances,
                        const std::vector<std::vector<std::uint32_t>>& classes) {
    if (order_a.size() != order_b.size()) return false;
    // An entry outside the tables only matches itself.
    for (std::size_t k = 0; k < order_a.size(); ++k) {
        const std::uint32_t x = order_a[k];
        const std::uint32_t y = order_b[k];
        const auto cx = entry_class(x, rotations_a, instances, classes);
        const auto cy = entry_class(y, rotations_b, instances, classes);
        if (cx && cy) {
            if (*cx != *cy) return false;
        } else if (cx || cy || x != y) {
            return false;
        }
    }
    return true;
}

}  // namespace tarsk::optimizers
