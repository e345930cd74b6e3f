/*
 * Turns errno values into EPlatformError, whose message is the caller's text, a colon and
 * strerror's text.
 */
#include "platform/PlatformError.h"

#include <cerrno>
#include <cstring>

namespace corvane::platform {

void ThrowSystemError(std::string_view what, int code) {
    throw EPlatformError(std::string(what) + ": " + std::strerror(code));
}

void ThrowLastSystemError(std::string_view what) {
    ThrowSystemError(what, errno);
}

} // namespace corvane::platform
