#include "zentra/paint/text_arena.hpp"

#include <algorithm>
#include <cstring>
#include <functional>

namespace zentra::paint {

TextArena::TextArena(std::size_t reserve) {
    Chunk c;
    c.capacity = std::max<std::size_t>(reserve, 1);
    c.data = std::make_unique<char[]>(c.capacity);
    chunks_.push_back(std::move(c));
}

std::string_view TextArena::store(std::string_view text) {
    Chunk* chunk = &chunks_[current_];
    if (chunk->capacity - chunk->used < text.size()) {
        // Start a new chunk; bytes already handed out never move. (After a reset there is one
        // chunk, so the chunk being filled is always the last one.)
        Chunk c;
        c.capacity = std::max(text.size(), chunks_.back().capacity * 2);
        c.data = std::make_unique<char[]>(c.capacity);
        chunks_.push_back(std::move(c));
        current_ = chunks_.size() - 1;
        chunk = &chunks_[current_];
    }
    char* dst = chunk->data.get() + chunk->used;
    if (!text.empty()) std::memcpy(dst, text.data(), text.size());
    chunk->used += text.size();
    size_ += text.size();
    return {dst, text.size()};
}

void TextArena::reset() {
    if (chunks_.size() > 1) {
        // Merge into one chunk that holds what the busiest frame so far needed.
        Chunk c;
        c.capacity = capacity();
        c.data = std::make_unique<char[]>(c.capacity);
        chunks_.clear();
        chunks_.push_back(std::move(c));
    }
    chunks_[0].used = 0;
    current_ = 0;
    size_ = 0;
}

std::size_t TextArena::capacity() const {
    std::size_t total = 0;
    for (const Chunk& c : chunks_) total += c.capacity;
    return total;
}

bool TextArena::owns(const char* p) const {
    for (std::size_t i = 0; i <= current_ && i < chunks_.size(); ++i) {
        const char* begin = chunks_[i].data.get();
        if (std::less_equal<const char*>()(begin, p) &&
            std::less<const char*>()(p, begin + chunks_[i].used))
            return true;
    }
    return false;
}

}  // namespace zentra::paint
