// The files lumora-host writes beside the deck. Each is written to a new temporary file in its folder and
// renamed over its name when complete, so a name holds the old file or the whole new one, never a part; and
// each gets the user's umask, as the files of any editor do.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::tools {

// A write that failed: the text names the file and the reason.
struct EOutput {
    std::string Message;
};
// The write was given up because Cancelled said so.
struct ECancelled {};

class TOutputBatch {
public:
    // Asked between pieces of a long write.
    explicit TOutputBatch(std::function<bool()> cancelled = {}) : cancelled_(std::move(cancelled)) {}
    TOutputBatch(const TOutputBatch&) = delete;
    TOutputBatch& operator=(const TOutputBatch&) = delete;
    // Removes the temporary files not renamed into place.
    ~TOutputBatch();

    // Writes bytes into a temporary file for path. Raises EOutput, or ECancelled.
    void Add(const std::string& path, std::string_view bytes);
    // Renames every file into place; the paths, in the order added. Raises EOutput.
    std::vector<std::string> Commit();

private:
    struct TPending {
        std::string Temporary;
        std::string Path;
    };
    std::function<bool()> cancelled_;
    std::vector<TPending> pending_;
};

// Writes one file the same way.
void WriteOutputFile(const std::string& path, std::string_view bytes);

// The results document's path, its viewer page and the chart images of every earlier run beside it
// ("<path>.<n>.svg").
std::vector<std::string> ResultsOutputs(const std::string& resultsPath);

} // namespace corvane::tools
