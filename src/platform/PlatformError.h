// Failures of operating-system services, carrying the system's own message.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace corvane::platform {

class EPlatformError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Throws EPlatformError with what + ": " + the text of the calling thread's last system error.
[[noreturn]] void ThrowLastSystemError(std::string_view what);
// Same, for an error code already taken (errno on POSIX, GetLastError on Windows).
[[noreturn]] void ThrowSystemError(std::string_view what, int code);

} // namespace corvane::platform
