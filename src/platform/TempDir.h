// Where temporary files of this user go.
#pragma once

#include <string>

namespace corvane::platform {

// The system's temporary directory for this user, without a trailing separator.
std::string UserTempDirectory();

// A directory that only this user can reach, for files other users must not plant or read: on POSIX
// "corvane-<uid>" inside $XDG_RUNTIME_DIR when that is set to a folder, else inside UserTempDirectory,
// created with mode 0700; one of ours that others could reach is replaced by a fresh one; a link, a file or
// another user's entry under the name is refused with a message that names it, its owner and the way out. On
// Windows the temporary directory, which is per user already. Without a trailing separator. Raises
// EPlatformError when the directory cannot be made safe.
std::string PrivateTempDirectory();

} // namespace corvane::platform
