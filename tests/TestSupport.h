// Small helpers shared by the test programs: whole-file reads and the corpus of real decks.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace corvane::testing_support {

inline std::string ReadFileBytes(const std::filesystem::path& path) {
    std::ifstream stream(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << stream.rdbuf();
    return bytes.str();
}

// The files of folder whose extension is extension (".lib"), sorted.
inline std::vector<std::filesystem::path> FilesWithExtension(const std::filesystem::path& folder,
                                                             const std::string& extension) {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().extension() == extension) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

// The engines an example runs in: the words after "* Engines:" on a comment line of it; without such a line
// "corvane" alone.
inline std::vector<std::string> ExampleEngines(const std::filesystem::path& example) {
    std::ifstream file(example);
    for (std::string line; std::getline(file, line);) {
        if (!line.starts_with("* Engines:")) continue;
        std::istringstream words(line.substr(10));
        std::vector<std::string> engines;
        for (std::string engine; words >> engine;) engines.push_back(engine);
        return engines;
    }
    return {"corvane"};
}

// The converted text in the form golden files store it: LF line breaks, and one at the end of a non-empty
// text.
inline std::string ToStoredForm(const std::string& converted) {
    std::string text;
    for (std::size_t i = 0; i < converted.size(); ++i)
        if (!(converted[i] == '\r' && i + 1 < converted.size() && converted[i + 1] == '\n'))
            text += converted[i];
    return text.empty() ? text : text + "\n";
}

inline std::filesystem::path CorpusFolder() {
    return std::filesystem::path(CORVANE_CORPUS) / "ngspice";
}

// Index paths are UTF-8 (some folders are not ASCII); a plain string would be read in the ANSI code page on
// Windows.
inline std::filesystem::path CorpusFile(const std::string& path) {
    return CorpusFolder() / std::filesystem::path(std::u8string(path.begin(), path.end()));
}

// The "path" column of the corpus index; empty when the index is missing.
inline std::vector<std::string> CorpusPaths() {
    const auto splitTabs = [](const std::string& line) {
        std::vector<std::string> fields;
        std::istringstream stream(line);
        for (std::string field; std::getline(stream, field, '\t');) fields.push_back(field);
        return fields;
    };
    std::ifstream index(CorpusFolder() / "INDEX.tsv");
    std::string line;
    if (!std::getline(index, line)) return {};
    const std::vector<std::string> header = splitTabs(line);
    const auto column =
        static_cast<std::size_t>(std::find(header.begin(), header.end(), "path") - header.begin());
    std::vector<std::string> paths;
    while (std::getline(index, line)) {
        const std::vector<std::string> fields = splitTabs(line);
        if (column < fields.size() && !fields[column].empty()) paths.push_back(fields[column]);
    }
    return paths;
}

// Why a corpus test cannot run: the folder it looked in and how to name another.
inline std::string CorpusMissing() {
    return "no corpus at " + CorpusFolder().string() +
           " (set the CMake cache variable CORVANE_CORPUS to the corpus folder)";
}

inline constexpr bool kRequireCorpus = CORVANE_REQUIRE_CORPUS;

} // namespace corvane::testing_support

// Ends a corpus test when paths is empty: skipped, or failed where CORVANE_REQUIRE_CORPUS is ON.
#define CORVANE_END_WITHOUT_CORPUS(paths)                                                                    \
    if ((paths).empty()) {                                                                                   \
        if (corvane::testing_support::kRequireCorpus) FAIL() << corvane::testing_support::CorpusMissing();   \
        GTEST_SKIP() << corvane::testing_support::CorpusMissing();                                           \
    }
