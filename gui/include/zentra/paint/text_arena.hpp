#pragma once

// Per-frame storage for the text of recorded draw commands.

#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

namespace zentra::paint {

// Byte storage for one frame's text. Text is stored in fixed chunks that never move, so a
// pointer handed out by `store` stays valid until `reset`, however much text follows it. After
// a frame that needed several chunks, `reset` merges them into one chunk of their joint size, so
// the steady state is one chunk and no allocation per frame.
class TextArena {
  public:
    // Reserves one chunk of `reserve` bytes (at least 1).
    explicit TextArena(std::size_t reserve = 16384);

    TextArena(const TextArena&) = delete;
    TextArena& operator=(const TextArena&) = delete;
    TextArena(TextArena&&) noexcept = default;
    TextArena& operator=(TextArena&&) noexcept = default;

    // Copies the bytes (no terminator) and returns a view of the copy, valid until `reset`.
    // Empty text gives an empty view with a non-null pointer.
    std::string_view store(std::string_view text);

    // Forgets every stored text; the storage is kept for the next frame.
    void reset();

    // Bytes stored since the last reset.
    std::size_t size() const { return size_; }

    // Bytes of storage held (all chunks).
    std::size_t capacity() const;

    // Number of chunks currently held.
    std::size_t chunk_count() const { return chunks_.size(); }

    // True when p points into storage handed out since the last reset.
    bool owns(const char* p) const;

  private:
    struct Chunk {
        std::unique_ptr<char[]> data;
        std::size_t capacity = 0;
        std::size_t used = 0;
    };

    std::vector<Chunk> chunks_;
    std::size_t current_ = 0;  // chunk being filled
    std::size_t size_ = 0;
};

}  // namespace zentra::paint
