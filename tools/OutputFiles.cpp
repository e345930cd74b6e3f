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

TOutputBatch::~TOutputBatch() {
    for (const TPending& file : pending_) ::unlink(file.Temporary.c_str());
}

void TOutputBatch::Add(const std::string& path, std::string_view bytes) {
    std::string temporary;
    const int fd = standin::CreateTemporaryBeside(path, temporary);
    if (fd < 0) throw EOutput{Reason(path)};
    pending_.push_back({temporary, path});
    constexpr std::size_t kPiece = std::size_t{1} << 20;
    while (!bytes.empty()) {
        if (cancelled_ && cancelled_()) {
            ::close(fd);
            throw ECancelled{};
        }
        const ssize_t written = ::write(fd, bytes.data(), std::min(bytes.size(), kPiece));
        if (written < 0 && errno == EINTR) continue;
        if (written < 0) {
            const std::string reason = Reason(path);
            ::close(fd);
            throw EOutput{reason};
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    if (::close(fd) != 0) throw EOutput{Reason(path)};
}

std::vector<std::string> TOutputBatch::Commit() {
    std::vector<std::string> paths;
    for (const TPending& file : pending_) {
        if (::rename(file.Temporary.c_str(), file.Path.c_str()) != 0) throw EOutput{Reason(file.Path)};
        paths.push_back(file.Path);
    }
    pending_.clear();
    return paths;
}

void WriteOutputFile(const std::string& path, std::string_view bytes) {
    TOutputBatch batch;
    batch.Add(path, bytes);
    batch.Commit();
}

std::vector<std::string> ResultsOutputs(const std::string& resultsPath) {
    const std::filesystem::path results(resultsPath);
    const std::string prefix = results.filename().string() + ".";
    std::vector<std::string> outputs{resultsPath, standin::ViewerPagePath(resultsPath)};
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(results.parent_path(), error)) {
        const std::string name = entry.path().filename().string();
        if (!name.starts_with(prefix) || !name.ends_with(".svg")) continue;
        const std::string_view number =
            std::string_view(name).substr(prefix.size(), name.size() - prefix.size() - 4);
        if (!number.empty() &&
            std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; }))
            outputs.push_back(entry.path().string());
    }
    return outputs;
}

} // namespace corvane::tools
