// What the tests of both front ends check: golden files and the corpus.
#pragma once

#include "host/api/SimConverters.h"
#include "netlist/LineHelpers.h"
#include "support/Utf16.h"
#include "tests/TestSupport.h"

#include <gtest/gtest.h>

namespace corvane::testing_support {

// A pre-processor that must not be reached.
inline bool NoPreProcessor(TLineList&) {
    ADD_FAILURE() << "pre-processor started";
    return false;
}

// A fresh front end converts each library; no library of a golden folder needs the pre-processor.
template <typename TCreateFrontEnd>
void ExpectGoldenLibraries(const std::string& folder, TCreateFrontEnd create) {
    const std::vector<std::filesystem::path> libraries =
        FilesWithExtension(std::filesystem::path(CORVANE_TEST_DATA) / folder, ".lib");
    ASSERT_FALSE(libraries.empty()) << folder;
    for (const std::filesystem::path& library : libraries) {
        SCOPED_TRACE(library.filename().string());
        const ComPtr<ISimFrontEnd> frontEnd = create();
        WideString converted;
        ASSERT_EQ(frontEnd->ConvertModel(Utf8ToWide(ReadFileBytes(library)), u"", u"", converted), kOk);
        std::filesystem::path expected = library;
        EXPECT_EQ(ToStoredForm(WideToUtf8(converted)), ReadFileBytes(expected.replace_extension(".out")));
    }
}

// Every file of the corpus through a fresh front end: the library files (.lib, .mod, .sub) first, then the
// decks. Skips without the corpus, or fails where it is required; a text that needs the pre-processor finds
// none installed.
template <typename TCreateFrontEnd> void ExpectCorpusConverts(TCreateFrontEnd create) {
    std::vector<std::string> paths = CorpusPaths();
    CORVANE_END_WITHOUT_CORPUS(paths);
    const auto isLibrary = [](const std::string& path) {
        const std::string extension = std::filesystem::path(path).extension().string();
        return extension == ".lib" || extension == ".LIB" || extension == ".mod" || extension == ".sub";
    };
    std::stable_partition(paths.begin(), paths.end(), isLibrary);
    std::string failures;
    for (const std::string& path : paths) {
        const std::filesystem::path file = CorpusFile(path);
        if (!std::filesystem::is_regular_file(file)) {
            failures += path + ": missing\n";
            continue;
        }
        WideString converted;
        if (create()->ConvertModel(Utf8ToWide(ReadFileBytes(file)), u"NAME", u"", converted) != kOk)
            failures += path + ": conversion failed\n";
    }
    EXPECT_TRUE(failures.empty()) << failures;
}

} // namespace corvane::testing_support
