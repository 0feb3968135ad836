#include "contour_nesting.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "tarsk/import/outline_chaining.hpp"

namespace tarsk::import::detail {

using tarsk::Vec2;

namespace {

// Uniform grid over the contours' boxes for the enclosure search: a contour that contains
// another one's box covers that box's lower-left corner, so only the contours listed in that
// corner's cell (and the few large ones kept apart) need the exact tests.
class BoxIndex {
  public:
    explicit BoxIndex(const std::vector<Contour>& contours) {
        for (const Contour& c : contours) {
            min_x_ = std::min(min_x_, c.bbox[0]);
            min_y_ = std::min(min_y_, c.bbox[1]);
            max_x_ = std::max(max_x_, c.bbox[2]);
            max_y_ = std::max(max_y_, c.bbox[3]);
        }
        const double w = max_x_ - min_x_;
        const double h = max_y_ - min_y_;
        usable_ = std::isfinite(w) && std::isfinite(h) && w > 0.0 && h > 0.0;
        if (usable_) {
            const double side = std::ceil(std::sqrt(static_cast<double>(contours.size())));
            cells_per_side_ = static_cast<int>(std::clamp(side, 1.0, 1024.0));
            cells_.resize(static_cast<std::size_t>(cells_per_side_) *
                          static_cast<std::size_t>(cells_per_side_));
        }
        for (std::size_t i = 0; i < contours.size(); ++i) {
            const auto& b = contours[i].bbox;
            const int i_index = static_cast<int>(i);
            if (!usable_) {
                large_.push_back(i_index);
                continue;
            }
            const int x0 = cell_x(b[0]), x1 = cell_x(b[2]);
            const int y0 = cell_y(b[1]), y1 = cell_y(b[3]);
            const long long covered = static_cast<long long>(x1 - x0 + 1) * (y1 - y0 + 1);
            if (covered > kMaxCellsPerBox) {
                large_.push_back(i_index);
                continue;
            }
            for (int y = y0; y <= y1; ++y) {
                for (int x = x0; x <= x1; ++x) cells_[cell(x, y)].push_back(i_index);
            }
        }
    }

    // Calls f(index) for every contour whose box may contain the point.
    template <class F>
    void for_candidates(Vec2 corner, F&& f) const {
        for (int i : large_) f(i);
        if (!usable_) return;
        for (int i : cells_[cell(cell_x(corner.x), cell_y(corner.y))]) f(i);
    }

  private:
    static constexpr long long kMaxCellsPerBox = 64;

    int cell_x(double x) const { return to_cell((x - min_x_) / (max_x_ - min_x_)); }
    int cell_y(double y) const { return to_cell((y - min_y_) / (max_y_ - min_y_)); }
    int to_cell(double t) const {
        const double c = std::floor(t * cells_per_side_);
        if (!(c > 0.0)) return 0;
        return c >= cells_per_side_ - 1 ? cells_per_side_ - 1 : static_cast<int>(c);
    }
    std::size_t cell(int x, int y) const {
        return static_cast<std::size_t>(y) * static_cast<std::size_t>(cells_per_side_) +
               static_cast<std::size_t>(x);
    }

    double min_x_ = DBL_MAX, min_y_ = DBL_MAX, max_x_ = -DBL_MAX, max_y_ = -DBL_MAX;
    bool usable_ = false;
    int cells_per_side_ = 1;
    std::vector<std::vector<int>> cells_;
    std::vector<int> large_;
};

}  // namespace

// Every contour's parent is the smallest contour (first in the sorted order among equals)
// that is larger or equal, contains its box and contains its probe point. Depth counts the
// enclosing levels; hole lists are ordered by decreasing area.
void assign_parents(std::vector<Contour>& contours) {
    const std::size_t n = contours.size();
    std::vector<int> order(n);
    for (std::size_t i = 0; i < n; ++i) order[i] = static_cast<int>(i);
    // Areas are finite here; the index breaks ties, so the order is total.
    std::sort(order.begin(), order.end(), [&](int a, int b) {
        if (contours[a].area != contours[b].area) return contours[a].area > contours[b].area;
        return a < b;
    });
    std::vector<int> rank(n);
    for (std::size_t k = 0; k < n; ++k) rank[order[k]] = static_cast<int>(k);

    const BoxIndex index(contours);
    for (std::size_t k = 0; k < n; ++k) {
        Contour& c = contours[order[k]];
        int best = -1;
        index.for_candidates({c.bbox[0], c.bbox[1]}, [&](int o) {
            if (rank[o] >= static_cast<int>(k)) return;
            const Contour& other = contours[o];
            if (best >= 0) {
                const Contour& present = contours[best];
                if (other.area > present.area) return;
                if (other.area == present.area && rank[o] > rank[best]) return;
            }
            const auto& cb = c.bbox;
            const auto& ob = other.bbox;
            if (!(cb[0] >= ob[0] && ob[2] >= cb[2] && cb[1] >= ob[1] && ob[3] >= cb[3])) return;
            if (!point_in_contour(c.probe, other.points)) return;
            best = o;
        });
        c.parent = best;
        if (best >= 0) {
            c.depth = contours[best].depth + 1;
            contours[best].holes.push_back(order[k]);
        }
    }
}

}  // namespace tarsk::import::detail
