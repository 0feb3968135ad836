/*
 * Gives equal strings one 32-bit id and turns an id back into its text. The strings live in a
 * deque and the lookup keys are views into them, while ids are deque positions in order of first
 * use. The constructor and Clear both enter the empty string first, so it holds id 0.
 */
#include "dravik/string_pool.hpp"

namespace Dravik {

std::uint64_t Fnv1a64(const void* bytes, std::size_t count) noexcept {
    const auto* p = static_cast<const unsigned char*>(bytes);
    std::uint64_t hash = 14695981039346656037ull;
    for (std::size_t i = 0; i < count; ++i) {
        hash ^= p[i];
        hash *= 1099511628211ull;
    }
    return hash;
}

StringPool::StringPool() {
    lookup_.max_load_factor(1.0f);
    lookup_.rehash(8);
    Intern({});
}

std::uint32_t StringPool::Intern(std::string_view text) {
    if (const auto it = lookup_.find(text); it != lookup_.end()) return it->second;
    const auto id = static_cast<std::uint32_t>(strings_.size());
    // Deque elements never move, so the view entered in the lookup stays valid.
    const std::string& stored = strings_.emplace_back(text);
    lookup_.emplace(std::string_view(stored), id);
    return id;
}

std::string_view StringPool::Get(std::uint32_t id) const noexcept {
    // Id 0 and an id past the end both read as empty.
    if (id == 0 || id >= strings_.size()) return {};
    return strings_[id];
}

std::uint32_t StringPool::Count() const noexcept {
    return strings_.empty() ? 0 : static_cast<std::uint32_t>(strings_.size() - 1);
}

void StringPool::Clear() {
    // The keys view strings_, so they go first; ids handed out earlier no longer hold.
    lookup_.clear();
    strings_.clear();
    Intern({});
}

void StringPool::Reserve(std::size_t n) { lookup_.reserve(n); }

}  // namespace Dravik
