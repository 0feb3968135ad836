/*
 * Stores boxes with their indexes in an R-tree and finds those that overlap a given box. An
 * insertion descends to a leaf, splits it when it overflows, and then walks back up to refresh the
 * boxes and pass on any split, adding a new root if the old one splits. Each node is owned by the
 * entry that refers to it, or by the tree if it is the root, while the parent link is a plain
 * pointer that must be reset whenever an entry changes node.
 */
#include "tarsk/placement/box_tree.hpp"

#include <cfloat>
#include <cmath>
#include <utility>

namespace tarsk::placement {

namespace {

// An empty box counts as zero, so inverted limits never enter the growth sums.
double area(const BBox& b) { return b.is_empty() ? 0.0 : b.width() * b.height(); }

// An empty box is neutral here, so a union can be built up starting from one.
BBox unite(const BBox& a, const BBox& b) {
    if (a.is_empty()) return b;
    if (b.is_empty()) return a;
    BBox u;
    u.min_x = std::min(a.min_x, b.min_x);
    u.min_y = std::min(a.min_y, b.min_y);
    u.max_x = std::max(a.max_x, b.max_x);
    u.max_y = std::max(a.max_y, b.max_y);
    return u;
}

// Boxes that merely touch count as overlapping; an empty box overlaps nothing.
bool overlaps_closed(const BBox& a, const BBox& b) {
    if (a.is_empty() || b.is_empty()) return false;
    return a.min_x <= b.max_x && b.min_x <= a.max_x && a.min_y <= b.max_y && b.min_y <= a.max_y;
}

// Finds the pair that would waste the largest area if kept together, by trying each pair. Needs at
// least two entries. Waste can be negative, as for two identical 10 by 10 boxes (100 - 200 =
// -100), so the search starts from the lowest double.
std::pair<std::size_t, std::size_t> pick_seeds(const std::vector<BoxTree::Entry>& entries) {
    std::size_t si = 0, sj = 1;
    double worst = -DBL_MAX;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        for (std::size_t j = i + 1; j < entries.size(); ++j) {
            const double waste = area(unite(entries[i].box, entries[j].box)) -
                                 area(entries[i].box) - area(entries[j].box);
            if (waste > worst) {
                worst = waste;
                si = i;
                sj = j;
            }
        }
    }
    return {si, sj};
}

// Moves an entry into a node and redirects its child's parent link. Without that, adjust_tree
// would climb from the child into the node it has left.
void adopt(BoxTree::Node& node, BoxTree::Entry&& e) {
    if (e.child) e.child->parent = &node;
    node.entries.push_back(std::move(e));
}

bool check_node(const BoxTree::Node& n, const BoxTree::Node* parent) {
    if (n.parent != parent || n.entries.size() > BoxTree::kMaxEntries) return false;
    for (const BoxTree::Entry& e : n.entries) {
        if (n.leaf != (e.child == nullptr)) return false;
        if (e.child) {
            if (!(e.box == BoxTree::node_bbox(*e.child))) return false;
            if (!check_node(*e.child, &n)) return false;
        }
    }
    return true;
}

}  // namespace

// Starts from an inverted box so that the first entry sets all four limits.
BBox BoxTree::node_bbox(const Node& node) {
    BBox b{DBL_MAX, DBL_MAX, -DBL_MAX, -DBL_MAX};
    for (const Entry& e : node.entries) b = unite(b, e.box);
    return b;
}

void BoxTree::insert(std::uint32_t index, const BBox& box) {
    if (!root_) root_ = std::make_unique<Node>();
    Node* n = root_.get();
    while (!n->leaf) {
        std::size_t best = 0;
        double best_growth = DBL_MAX, best_area = DBL_MAX;
        for (std::size_t i = 0; i < n->entries.size(); ++i) {
            const double a = area(n->entries[i].box);
            // Takes the child whose box needs the least extra area and, on equal growth, the
            // smaller one. This keeps boxes tight, so queries visit fewer branches.
            const double growth = area(unite(n->entries[i].box, box)) - a;
            if (growth < best_growth || (growth == best_growth && a < best_area)) {
                best = i;
                best_growth = growth;
                best_area = a;
            }
        }
        n = n->entries[best].child.get();
    }
    n->entries.push_back(Entry{box, index, nullptr});
    ++count_;
    std::unique_ptr<Node> sibling;
    // The leaf may hold one entry too many until this point. The half split off is not in the tree
    // yet; adjust_tree links it.
    if (n->entries.size() > kMaxEntries) sibling = split_node(*n);
    adjust_tree(n, std::move(sibling));
}

// Keeps one group in n and returns the other as a new node. The caller must give that node an
// entry in the parent, or its contents are lost.
std::unique_ptr<BoxTree::Node> BoxTree::split_node(Node& n) {
    auto sibling = std::make_unique<Node>();
    sibling->leaf = n.leaf;
    sibling->parent = n.parent;
    const auto [i, j] = pick_seeds(n.entries);
    std::vector<Entry> rest = std::move(n.entries);
    n.entries.clear();
    n.entries.reserve(kMaxEntries + 1);
    BBox g1 = rest[i].box, g2 = rest[j].box;
    adopt(n, std::move(rest[i]));
    adopt(*sibling, std::move(rest[j]));
    std::vector<Entry> unassigned;
    unassigned.reserve(rest.size());
    for (std::size_t k = 0; k < rest.size(); ++k) {
        if (k != i && k != j) unassigned.push_back(std::move(rest[k]));
    }
    while (!unassigned.empty()) {
        // When a group can reach the minimum only by taking everything left, it does so: with a
        // minimum of 3, one entry held and two left, both go here.
        if (n.entries.size() + unassigned.size() <= kMinEntries) {
            for (Entry& e : unassigned) adopt(n, std::move(e));
            break;
        }
        if (sibling->entries.size() + unassigned.size() <= kMinEntries) {
            for (Entry& e : unassigned) adopt(*sibling, std::move(e));
            break;
        }
        std::size_t pick = 0;
        // Picks the entry for which the choice of group matters the most, leaving indifferent ones
        // until later. Starting at -1 lets a difference of zero be picked too.
        double best = -1.0, pe1 = 0.0, pe2 = 0.0;
        for (std::size_t k = 0; k < unassigned.size(); ++k) {
            const double e1 = area(unite(g1, unassigned[k].box)) - area(g1);
            const double e2 = area(unite(g2, unassigned[k].box)) - area(g2);
            const double d = std::fabs(e1 - e2);
            if (d > best) {
                best = d;
                pick = k;
                pe1 = e1;
                pe2 = e2;
            }
        }
        Entry e = std::move(unassigned[pick]);
        unassigned.erase(unassigned.begin() + static_cast<std::ptrdiff_t>(pick));
        bool to_n;
        // Less growth wins, then the smaller area, then the group with fewer entries; a full tie
        // goes to the sibling.
        if (pe1 < pe2) {
            to_n = true;
        } else if (pe2 < pe1) {
            to_n = false;
        } else if (area(g1) != area(g2)) {
            to_n = area(g1) < area(g2);
        } else if (n.entries.size() != sibling->entries.size()) {
            to_n = n.entries.size() < sibling->entries.size();
        } else {
            to_n = false;
        }
        if (to_n) {
            g1 = unite(g1, e.box);
            adopt(n, std::move(e));
        } else {
            g2 = unite(g2, e.box);
            adopt(*sibling, std::move(e));
        }
    }
    return sibling;
}

void BoxTree::adjust_tree(Node* n, std::unique_ptr<Node> sibling) {
    while (n != root_.get()) {
        Node* p = n->parent;
        for (Entry& e : p->entries) {
            if (e.child.get() == n) {
                // Needed even without a split, because the new box may have enlarged n; after a
                // split n may have shrunk.
                e.box = node_bbox(*n);
                break;
            }
        }
        if (sibling) {
            sibling->parent = p;
            const BBox sb = node_bbox(*sibling);
            p->entries.push_back(Entry{sb, 0, std::move(sibling)});
            // The push above left sibling null, so it carries a node to the next level only if
            // this parent splits as well.
            if (p->entries.size() > kMaxEntries) sibling = split_node(*p);
        }
        n = p;
    }
    // The root itself was split. Growing the tree at the top adds one level above every leaf, so
    // all leaves stay at the same depth. Both boxes are computed before the nodes are moved into
    // their entries.
    if (sibling) {
        auto new_root = std::make_unique<Node>();
        new_root->leaf = false;
        std::unique_ptr<Node> old_root = std::move(root_);
        const BBox ob = node_bbox(*old_root);
        const BBox sb = node_bbox(*sibling);
        old_root->parent = new_root.get();
        sibling->parent = new_root.get();
        new_root->entries.push_back(Entry{ob, 0, std::move(old_root)});
        new_root->entries.push_back(Entry{sb, 0, std::move(sibling)});
        root_ = std::move(new_root);
    }
}

// Appends to out without clearing it, so results of several queries can be collected in one list.
void BoxTree::query(const BBox& box, std::vector<std::uint32_t>& out) const {
    if (!root_) return;
    std::vector<const Node*> stack{root_.get()};
    // Depth first, entries in order: push children in reverse so the first is visited first.
    while (!stack.empty()) {
        const Node* n = stack.back();
        stack.pop_back();
        if (n->leaf) {
            for (const Entry& e : n->entries) {
                if (overlaps_closed(e.box, box)) out.push_back(e.index);
            }
            continue;
        }
        for (auto it = n->entries.rbegin(); it != n->entries.rend(); ++it) {
            if (overlaps_closed(it->box, box)) stack.push_back(it->child.get());
        }
    }
}

// A tree without a root must have a count of zero. Otherwise the walk starts at the root, whose
// parent link must be null.
bool BoxTree::check_invariants() const {
    if (!root_) return count_ == 0;
    return check_node(*root_, nullptr);
}

}  // namespace tarsk::placement
