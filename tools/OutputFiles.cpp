/*
 * Writes output files so that each name holds either its old content or all the new bytes.
 * WriteOutputFile does this by writing a temporary file beside the target and renaming it over the
 * target. ResultsOutputs lists the results document, its viewer page and the numbered chart images
 * beside it.
 */
#include "tools/OutputFiles.h"

#include "standins/wavora/DocumentFiles.h"
#include "standins/wavora/Wavora.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

namespace corvane::tools {
namespace {

std::string Reason(const std::string& path) {
    return "cannot write " + path + ": " + std::strerror(errno);
}

} // namespace

void WriteOutputFile(const std::string& path, std::string_view bytes) {
    std::string temporary;
    const int fd = standin::CreateTemporaryBeside(path, temporary);
    if (fd < 0) throw EOutput{Reason(path)};
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        // A write interrupted by a signal is retried; any other failure leaves bytes non-empty,
        // which fails the check below.
        if (written < 0 && errno == EINTR) continue;
        if (written < 0) break;
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    // Rename runs only after a clean close and a complete write. On any failure the reason is
    // taken before unlink can change errno.
    if (::close(fd) != 0 || !bytes.empty() || ::rename(temporary.c_str(), path.c_str()) != 0) {
        const std::string reason = Reason(path);
        ::unlink(temporary.c_str());
        throw EOutput{reason};
    }
}

std::vector<std::string> ResultsOutputs(const std::string& resultsPath) {
    const std::filesystem::path results(resultsPath);
    const std::string prefix = results.filename().string() + ".";
    std::vector<std::string> outputs{resultsPath, standin::ViewerPagePath(resultsPath)};
    std::error_code error;
    // If the folder cannot be read, the error_code overload yields no entries, so only the two
    // fixed paths are returned.
    for (const auto& entry : std::filesystem::directory_iterator(results.parent_path(), error)) {
        const std::string name = entry.path().filename().string();
        if (!name.starts_with(prefix) || !name.ends_with(".svg")) continue;
        // Subtracting 4 drops ".svg". For "out.html", "out.html.12.svg" gives "12" and is kept,
        // while "out.html.x.svg" is skipped.
        const std::string_view number =
            std::string_view(name).substr(prefix.size(), name.size() - prefix.size() - 4);
        if (!number.empty() &&
            std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; }))
            outputs.push_back(entry.path().string());
    }
    return outputs;
}

} // namespace corvane::tools
