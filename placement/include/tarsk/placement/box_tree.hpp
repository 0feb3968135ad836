// R-tree of boxes with the quadratic split: the broad phase of a sheet with many placed parts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "tarsk/types.hpp"

namespace tarsk::placement {

// Indices with their boxes, inserted one by one and queried by box overlap (closed boxes:
// touching counts). There is no removal: the owner drops and rebuilds the tree when its
// entries change. Single-threaded. Destroying the tree frees every node.
class BoxTree {
  public:
    static constexpr std::size_t kMaxEntries = 16;  // a node reaching 17 entries is split
    static constexpr std::size_t kMinEntries = 4;   // each side of a split gets at least this

    struct Node;
    struct Entry {
        BBox box;
        std::uint32_t index = 0;      // placement index (0 in inner entries)
        std::unique_ptr<Node> child;  // null in leaf entries
    };
    struct Node {
        std::vector<Entry> entries;
        bool leaf = true;
        Node* parent = nullptr;  // null at the root
        Node() { entries.reserve(kMaxEntries + 1); }
    };

    BoxTree() = default;
    BoxTree(const BoxTree&) = delete;
    BoxTree& operator=(const BoxTree&) = delete;
    BoxTree(BoxTree&&) noexcept = default;
    BoxTree& operator=(BoxTree&&) noexcept = default;

    void insert(std::uint32_t index, const BBox& box);
    // Appends the index of every entry whose box overlaps `box` (closed); an entry with an
    // empty box never comes back.
    void query(const BBox& box, std::vector<std::uint32_t>& out) const;
    std::uint64_t count() const { return count_; }

    // Read access for checks: the root (null while empty).
    const Node* root() const { return root_.get(); }
    // True when every inner entry's box is the union of its child's boxes, every child's
    // parent is the node holding its entry, and no node holds more than kMaxEntries entries.
    bool check_invariants() const;

    static BBox node_bbox(const Node& node);

  private:
    std::unique_ptr<Node> split_node(Node& n);
    void adjust_tree(Node* n, std::unique_ptr<Node> sibling);

    std::unique_ptr<Node> root_;
    std::uint64_t count_ = 0;
};

}  // namespace tarsk::placement
