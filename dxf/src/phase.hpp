#pragma once

// The reading phases of the reader and how each turns an unexpected standard exception into a
// Dravik::Exception with a message the user can act on.

#include <cstdint>
#include <exception>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include "dravik/error.hpp"

namespace Dravik::detail {

enum class Phase {
    SectionScan,
    HeaderLoad,
    TablesParse,
    BlocksIndex,
    EntityIndex,
    IndexBuildFromCache,
    IndexBuild,
};

// What a phase message reports besides the inner error.
struct PhaseContext {
    std::uint64_t entities_indexed = 0;  // entity index
    std::uint64_t file_size = 0;         // index build
    std::string_view path;               // index build
};

// "heading\n" and one bullet line ("  • text\n") per item.
std::string BulletList(std::string_view heading, std::initializer_list<std::string_view> items,
                       std::string_view bullet = "  \xE2\x80\xA2 ");

// The code-7 message of `phase` around the inner exception's text.
std::string PhaseMessage(Phase phase, std::string_view inner, const PhaseContext& context);

// Runs `body` as `phase`: a Dravik::Exception passes unchanged, any other standard exception
// becomes code 7 with the phase's message. `context` is read only after a failure.
template <typename Body>
void RunPhase(Phase phase, const PhaseContext& context, Body&& body) {
    try {
        std::forward<Body>(body)();
    } catch (const Exception&) {
        throw;
    } catch (const std::exception& e) {
        throw Exception(ErrorCode::ParseError, PhaseMessage(phase, e.what(), context));
    }
}

}  // namespace Dravik::detail
