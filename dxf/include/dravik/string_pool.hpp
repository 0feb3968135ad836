#pragma once

// Interned layer and type names of one reader.

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>

namespace Dravik {

// 64-bit FNV-1a over bytes.
std::uint64_t Fnv1a64(const void* bytes, std::size_t count) noexcept;

// Owned copies of strings, each with a stable id (its position). Id 0 is always the empty
// string. Views returned by Get stay valid until Clear or destruction.
class StringPool {
  public:
    StringPool();
    StringPool(const StringPool&) = delete;
    StringPool& operator=(const StringPool&) = delete;

    // The id of `text`, adding a copy when it is new.
    std::uint32_t Intern(std::string_view text);
    // The string of `id`; empty for 0 and for unknown ids.
    std::string_view Get(std::uint32_t id) const noexcept;
    // Number of strings besides the empty one.
    std::uint32_t Count() const noexcept;
    void Clear();
    // Prepares the lookup for `n` entries.
    void Reserve(std::size_t n);

  private:
    struct Hash {
        std::size_t operator()(std::string_view s) const noexcept {
            return static_cast<std::size_t>(Fnv1a64(s.data(), s.size()));
        }
    };
    std::deque<std::string> strings_;
    std::unordered_map<std::string_view, std::uint32_t, Hash> lookup_;
};

}  // namespace Dravik
