// Decks nobody here wrote: every file of the corpus converts, and so does its converted text.
#include "corvane/CorvaneBackEnd.h"
#include "host/api/Text.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace corvane {
namespace {

namespace fs = std::filesystem;

fs::path CorpusFolder() {
    return fs::path(CORVANE_CORPUS) / "ngspice";
}

// Index paths are UTF-8 (some folders are not ASCII); a plain string would be read in the ANSI code page on
// Windows.
fs::path CorpusFile(const std::string& path) {
    return CorpusFolder() / fs::path(std::u8string(path.begin(), path.end()));
}

std::string ReadBytes(const fs::path& path) {
    std::ifstream stream(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << stream.rdbuf();
    return bytes.str();
}

std::vector<std::string> SplitTabs(const std::string& line) {
    std::vector<std::string> fields;
    std::istringstream stream(line);
    for (std::string field; std::getline(stream, field, '\t');) fields.push_back(field);
    return fields;
}

// The "path" column of INDEX.tsv.
std::vector<std::string> CorpusPaths() {
    std::ifstream index(CorpusFolder() / "INDEX.tsv");
    std::string line;
    if (!std::getline(index, line)) return {};
    const std::vector<std::string> header = SplitTabs(line);
    const auto column =
        static_cast<std::size_t>(std::find(header.begin(), header.end(), "path") - header.begin());
    std::vector<std::string> paths;
    while (std::getline(index, line)) {
        const std::vector<std::string> fields = SplitTabs(line);
        if (column < fields.size() && !fields[column].empty()) paths.push_back(fields[column]);
    }
    return paths;
}

TEST(CorvaneCorpus, EveryDeckConvertsTwice) {
    const std::vector<std::string> paths = CorpusPaths();
    ASSERT_GT(paths.size(), 100u) << "no corpus index at " << (CorpusFolder() / "INDEX.tsv");
    std::vector<std::string> failures;
    for (const std::string& path : paths) {
        const fs::path file = CorpusFile(path);
        if (!fs::is_regular_file(file)) {
            failures.push_back(path + ": missing");
            continue;
        }
        WideString once, twice;
        if (CreateCorvaneBackEnd()->ConvertDeck(Utf8ToWide(ReadBytes(file)), nullptr, once) != kOk)
            failures.push_back(path + ": conversion failed");
        else if (CreateCorvaneBackEnd()->ConvertDeck(once, nullptr, twice) != kOk)
            failures.push_back(path + ": converting the converted deck failed");
    }
    std::string report;
    for (const std::string& failure : failures) report += failure + "\n";
    EXPECT_TRUE(failures.empty()) << failures.size() << " of " << paths.size() << " files:\n" << report;
}

} // namespace
} // namespace corvane
