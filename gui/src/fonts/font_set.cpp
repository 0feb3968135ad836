// The renderer's font slots and the UTF-8 decoder.

#include <algorithm>

#include "zentra/paint/font_atlas.hpp"

namespace zentra::paint {

// Returns the code point and the number of bytes used. Malformed input gives U+FFFD and 1, so a
// caller can step on one byte and resynchronise; only empty or null input gives 0, where a loop
// has to stop.
Utf8Decoded utf8_decode(const std::uint8_t* data, std::size_t length) {
    if (!data || length == 0) return {0xFFFD, 0};
    const std::uint8_t lead = data[0];
    if (lead < 0x80) return {lead, 1};
    std::uint32_t value = 0;
    std::size_t needed = 0;
    std::uint32_t minimum = 0;
    if ((lead & 0xE0) == 0xC0) {
        needed = 2;
        value = lead & 0x1F;
        minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        needed = 3;
        value = lead & 0x0F;
        minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        needed = 4;
        value = lead & 0x07;
        minimum = 0x10000;
    } else {
        return {0xFFFD, 1};
    }
    if (length < needed) return {0xFFFD, 1};
    for (std::size_t i = 1; i < needed; ++i) {
        if ((data[i] & 0xC0) != 0x80) return {0xFFFD, 1};
        // For E2 82 AC the value goes 0x02, 0x82, 0x20AC.
        value = (value << 6) | (data[i] & 0x3F);
    }
    // The minimum for each length rejects overlong forms: C0 80 decodes to 0, below 0x80.
    // Surrogates and values past U+10FFFF are refused too.
    if (value < minimum || (value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF)
        return {0xFFFD, 1};
    return {value, static_cast<std::uint8_t>(needed)};
}

bool FontSet::LoadSlot(std::uint8_t slot, const char* path, float size, std::uint32_t atlas_size) {
    if (slot >= kSlotCount) return false;
    auto atlas = std::make_unique<FontAtlas>();
    // The new atlas is loaded before the slot is touched, so a failure leaves the old font in
    // place.
    if (!atlas->LoadFont(path, size, atlas_size, atlas_size, 6)) return false;
    if (!slots_[slot]) ++font_count_;
    slots_[slot] = std::move(atlas);
    return true;
}

bool FontSet::SetSlot(std::uint8_t slot, std::unique_ptr<FontAtlas> atlas) {
    if (slot >= kSlotCount || !atlas) return false;
    // Only filling an empty slot raises the count. Replacing a font destroys the old atlas, and
    // pointers to it from GetFont dangle from then on.
    if (!slots_[slot]) ++font_count_;
    slots_[slot] = std::move(atlas);
    return true;
}

int FontSet::GetLayerCount() const {
    int layers = 0;
    for (const auto& s : slots_)
        if (s) layers += static_cast<int>(std::max<std::uint32_t>(s->page_count, 1));
    return layers;
}

FontAtlas* FontSet::GetFont(std::uint8_t slot) const {
    return slot < kSlotCount ? slots_[slot].get() : nullptr;
}

// Sums the layers before this slot, counted as in GetLayerCount so that the two agree. With 2
// pages in slot 0, slot 1 empty and slot 2 filled, slot 2 starts at layer 2. An empty slot gives
// -1.
int FontSet::GetLayerIndex(std::uint8_t slot) const {
    if (slot >= kSlotCount || !slots_[slot]) return -1;
    int layer = 0;
    for (std::uint8_t i = 0; i < slot; ++i)
        if (slots_[i]) layer += static_cast<int>(std::max<std::uint32_t>(slots_[i]->page_count, 1));
    return layer;
}

int FontSet::GetMaxAtlasWidth() const {
    std::uint32_t w = 0;
    for (const auto& s : slots_)
        if (s) w = std::max(w, s->atlas_width);
    return static_cast<int>(w);
}

int FontSet::GetMaxAtlasHeight() const {
    std::uint32_t h = 0;
    for (const auto& s : slots_)
        if (s) h = std::max(h, s->atlas_height);
    return static_cast<int>(h);
}

float FontSet::MeasureText(std::string_view text, std::uint8_t slot, float size) const {
    if (slot < kSlotCount && slots_[slot]) return slots_[slot]->MeasureTextWidth(text, size);
    if (slots_[0]) return slots_[0]->MeasureTextWidth(text, size);
    // With no font to measure by, the width is estimated from bytes, not characters: 4 bytes at
    // size 10 give 24.
    return static_cast<float>(text.size()) * size * 0.6f;
}

void FontSet::SetStyleMap(std::uint8_t slot, const FontStyleMap& map) {
    if (slot < kSlotCount) styles_[slot] = map;
}

}  // namespace zentra::paint
