// The files lumora-host writes beside the deck. Each is written to a new temporary file in its folder and
// renamed over its name when complete, so a name holds the old file or the whole new one, never a part; and
// each gets the user's umask, as the files of any editor do.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace corvane::tools {

// A write that failed: the text names the file and the reason.
struct EOutput {
    std::string Message;
};
// The user stopped the writing of the results.
struct ECancelled {};

// Writes bytes into a temporary file beside path and renames it over path. Raises EOutput.
void WriteOutputFile(const std::string& path, std::string_view bytes);

// The results document's path, its viewer page and the chart images of every earlier run beside it
// ("<path>.<n>.svg").
std::vector<std::string> ResultsOutputs(const std::string& resultsPath);

} // namespace corvane::tools
