#include "zentra/core/accessibility.hpp"

#include <cstdio>

namespace zentra {

AccessibilityInfo AccessibilityInfo::slider(std::string_view label, float value, float min,
                                            float max) {
    AccessibilityInfo info(label, AccessibilityRole::Slider);
    info.value_min = min;
    info.value_max = max;
    info.value_now = value;
    char text[64];
    std::snprintf(text, sizeof text, "%f", static_cast<double>(value));
    info.value = text;
    return info;
}

AccessibilityInfo AccessibilityInfo::textbox(std::string_view label, std::string_view value) {
    AccessibilityInfo info(label, AccessibilityRole::Textbox);
    info.value = value;
    return info;
}

}  // namespace zentra
