#pragma once

// Open-addressing hash map from widget identifiers to per-widget records.

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "zentra/config.hpp"
#include "zentra/core/id.hpp"

namespace zentra {

// Map keyed by WidgetId (by hash) with linear probing and Robin Hood displacement. The slot
// count is a power of two (16 at construction) and is doubled before an insertion would take
// the load above three quarters. Entries are never removed.
//
// operator[] may grow the table, so references into the map are valid only until the next
// operator[]; find never grows it. GUI thread only.
template <class V>
class IdMap {
  public:
    struct Slot {
        WidgetId key = kNoneSlotId;
        V value{};
        std::uint64_t hash = 0;  // the key's hash, widened
        std::uint32_t dist = 0;  // probe distance from the home slot, counted from 1
        bool occupied = false;
    };

    static constexpr std::size_t kInitialSlots = 16;

    IdMap() : slots_(kInitialSlots), mask_(kInitialSlots - 1) {}

    // Finds or inserts the key's value (default-constructed when new).
    V& operator[](const WidgetId& key) {
        if ((slots_.size() * 3) / 4 < count_ + 1) grow();
        return *insert(key, V{});
    }

    // The key's value, or null; never inserts or grows.
    V* find(const WidgetId& key) {
        const std::size_t i = locate(key.hash, nullptr);
        return i == kNotFound ? nullptr : &slots_[i].value;
    }
    const V* find(const WidgetId& key) const {
        const std::size_t i = locate(key.hash, nullptr);
        return i == kNotFound ? nullptr : &slots_[i].value;
    }

    // Number of slots `find` looks at for the key (for diagnostics and tests).
    std::size_t probe_length(const WidgetId& key) const {
        std::size_t probes = 0;
        locate(key.hash, &probes);
        return probes;
    }

    std::size_t size() const { return count_; }
    std::size_t slot_count() const { return slots_.size(); }
    std::uint64_t mask() const { return mask_; }
    const std::vector<Slot>& slots() const { return slots_; }

    // Walks the occupied slots in slot order.
    template <class MapT, class SlotT>
    class Iter {
      public:
        Iter(MapT* map, std::size_t index) : map_(map), index_(index) { skip(); }
        SlotT& operator*() const { return map_->slots_[index_]; }
        SlotT* operator->() const { return &map_->slots_[index_]; }
        Iter& operator++() {
            ++index_;
            skip();
            return *this;
        }
        bool operator==(const Iter& o) const { return index_ == o.index_; }
        std::size_t slot_index() const { return index_; }

      private:
        void skip() {
            while (index_ < map_->slots_.size() && !map_->slots_[index_].occupied) ++index_;
        }
        MapT* map_;
        std::size_t index_;
    };
    using iterator = Iter<IdMap, Slot>;
    using const_iterator = Iter<const IdMap, const Slot>;

    iterator begin() { return iterator(this, 0); }
    iterator end() { return iterator(this, slots_.size()); }
    const_iterator begin() const { return const_iterator(this, 0); }
    const_iterator end() const { return const_iterator(this, slots_.size()); }

    // Checks the invariants: load, and every entry at dist - 1 steps after its home slot.
    bool check_invariants() const {
        std::size_t n = 0;
        for (std::size_t i = 0; i < slots_.size(); ++i) {
            const Slot& s = slots_[i];
            if (!s.occupied) continue;
            ++n;
            if (s.dist == 0 || ((s.hash & mask_) + s.dist - 1) % slots_.size() != i) return false;
        }
        return n == count_ && count_ <= (slots_.size() * 3) / 4;
    }

  private:
    static constexpr std::size_t kNotFound = static_cast<std::size_t>(-1);

    std::size_t locate(std::uint64_t h, std::size_t* probes) const {
        std::size_t i = static_cast<std::size_t>(h & mask_);
        for (std::uint32_t d = 1;; ++d) {
            if (probes) ++*probes;
            const Slot& s = slots_[i];
            // Robin Hood order: once a slot's entry is closer to home than we are, the key
            // cannot lie further on.
            if (!s.occupied || s.dist < d) return kNotFound;
            if (s.hash == h && s.key.hash == h) return i;
            i = (i + 1) & mask_;
        }
    }

    // Places key (with value when new) and returns the key's value.
    V* insert(const WidgetId& key, V&& value) {
        const std::uint64_t h = key.hash;
        std::size_t i = static_cast<std::size_t>(h & mask_);
        for (std::uint32_t d = 1;; ++d) {
            Slot& s = slots_[i];
            if (!s.occupied) {
                s.key = key;
                s.value = std::move(value);
                s.hash = h;
                s.dist = d;
                s.occupied = true;
                ++count_;
                return &s.value;
            }
            if (s.hash == h && s.key.hash == h) return &s.value;
            if (s.dist < d) {
                // Take the slot; carry the displaced entry on to the first free slot.
                Slot carried = std::move(s);
                s.key = key;
                s.value = std::move(value);
                s.hash = h;
                s.dist = d;
                ++count_;
                carry(std::move(carried), (i + 1) & mask_);
                return &s.value;
            }
            i = (i + 1) & mask_;
        }
    }

    void carry(Slot carried, std::size_t i) {
        ++carried.dist;
        for (;; i = (i + 1) & mask_, ++carried.dist) {
            Slot& s = slots_[i];
            if (!s.occupied) {
                s = std::move(carried);
                return;
            }
            if (s.dist < carried.dist) std::swap(s, carried);
        }
    }

    void grow() {
        std::vector<Slot> old = std::move(slots_);
        slots_ = std::vector<Slot>(old.size() * 2);
        mask_ = slots_.size() - 1;
        count_ = 0;
        for (Slot& s : old)
            if (s.occupied) insert(s.key, std::move(s.value));
        ZENTRA_ASSERT(check_invariants());
    }

    std::vector<Slot> slots_;
    std::uint64_t mask_;
    std::size_t count_ = 0;
};

}  // namespace zentra
