#pragma once

// The DXF library's single exception type and its numbered codes.

#include <cstdint>
#include <stdexcept>
#include <string>

namespace Dravik {

// Why a reading operation failed; travels with the message of every `Exception`.
enum class ErrorCode : std::int32_t {
    InvalidArgument = 1,
    FileOpenFailed = 2,
    LimitExceeded = 3,
    InvalidFormat = 5,
    TruncatedData = 6,
    ParseError = 7,
    IndexOutOfRange = 10,
    EntityLimitExceeded = 13,
    ReaderClosed = 14,
};

// Every failure of the DXF reader. `what()` is the (often multi-line) text shown to the user;
// Code() says which kind of failure it was. Thrown by value, caught by reference; copyable.
class Exception : public std::runtime_error {
  public:
    Exception(ErrorCode code, const std::string& message)
        : std::runtime_error(message), code_(static_cast<std::int32_t>(code)) {}

    ErrorCode Code() const noexcept { return static_cast<ErrorCode>(code_); }
    std::int32_t CodeValue() const noexcept { return code_; }

  private:
    std::int32_t code_;
};

}  // namespace Dravik
