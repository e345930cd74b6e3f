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

// An empty regular file of ours under the name: left as it is when there is one, else made afresh.
void KeepEmptyFile(const std::string& path);

// The whole of a regular file of at most limit bytes; raises std::system_error for anything else (a FIFO or a
// device would hold the reader, or never end).
std::string ReadRegularFile(const std::string& path, std::size_t limit);

// Writes all of text to the descriptor; raises std::system_error.
void WriteAll(int fd, std::string_view text);

} // namespace corvane::standin
