// Files the stand-in writes, in its private directory and beside the user's netlists: never through a link or
// into a file someone else planted under the name.
#pragma once

#include <string>
#include <string_view>

namespace corvane::standin {

// Removes any old entry of that name, then creates the file with O_CREAT|O_EXCL|O_NOFOLLOW and mode 0600.
// Gives the descriptor (close-on-exec, open for writing, with the extra open flags) or raises
// std::system_error.
int CreateFreshFile(const std::string& path, int flags = 0);

// The whole file replaced by text, created as CreateFreshFile does.
void WriteFreshFile(const std::string& path, std::string_view text);

// Adds text at the end of an existing regular file (never through a link); a missing file is created fresh.
void AppendToFile(const std::string& path, std::string_view text);

// Writes all of text to the descriptor; raises std::system_error.
void WriteAll(int fd, std::string_view text);

} // namespace corvane::standin
