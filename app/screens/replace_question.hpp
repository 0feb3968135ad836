// Saving over an existing file: the check and the question that asks before it is replaced.
#pragma once

#include <string>

#include "zentra/core/context.hpp"

namespace voskel::ui {

// A path the save would replace: anything there that is not a folder (a folder makes the
// write fail with its own message).
bool would_replace(const std::string& path);

enum class ReplaceAnswer { Pending, Keep, Replace };

// "Replace File?" over the whole w x h window (layer 2): the file's name, Cancel and Replace.
// The ids name its two buttons.
ReplaceAnswer replace_question(zentra::Context& ctx, float w, float h, const std::string& path,
                               const char* keep_id, const char* replace_id);

}  // namespace voskel::ui
