// Decks nobody here wrote: every file of the corpus converts, and so does its converted text; every file also
// goes through the front end.
#include "corvane/CorvaneBackEnd.h"
#include "corvane/CorvaneFrontEnd.h"
#include "support/Utf16.h"
#include "tests/FrontEndTesting.h"
#include "tests/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace corvane {
namespace {

namespace fs = std::filesystem;

using namespace testing_support;

// Each corpus file converts once, then its converted text converts again. Failures are gathered
// rather than asserted, so one run names every bad file with its path.
TEST(CorvaneCorpus, EveryDeckConvertsTwice) {
    const std::vector<std::string> paths = CorpusPaths();
    CORVANE_END_WITHOUT_CORPUS(paths);
    // Fewer than 101 paths points to a missing index, and the message names where it was looked
    // for.
    ASSERT_GT(paths.size(), 100u) << "no corpus index at " << (CorpusFolder() / "INDEX.tsv");
    std::vector<std::string> failures;
    for (const std::string& path : paths) {
        const fs::path file = CorpusFile(path);
        // A listed file that is absent counts as a failure, and the loop goes on to the next path.
        if (!fs::is_regular_file(file)) {
            failures.push_back(path + ": missing at " + file.string());
            continue;
        }
        WideString once, twice;
        // Each conversion gets a new back end, so a GMIN option read from one deck cannot change
        // the switch models of the next. The second conversion only runs when the first returned
        // kOk.
        if (CreateCorvaneBackEnd()->ConvertDeck(Utf8ToWide(ReadFileBytes(file)), nullptr, once) != kOk)
            failures.push_back(path + ": conversion failed (" + file.string() + ")");
        else if (CreateCorvaneBackEnd()->ConvertDeck(once, nullptr, twice) != kOk)
            failures.push_back(path + ": converting the converted deck failed (" + file.string() + ")");
    }
    // Joins the failures one per line. They are printed only when the expectation fails.
    std::string report;
    for (const std::string& failure : failures) report += failure + "\n";
    EXPECT_TRUE(failures.empty()) << failures.size() << " of " << paths.size() << " files:\n" << report;
}

TEST(CorvaneModelCorpus, EveryFileConvertsThroughTheFrontEnd) {
    // The pre-processor always reports failure, so the front end never needs the simulator. A VARS
    // subcircuit then comes out as empty text with success.
    ExpectCorpusConverts([] { return CreateCorvaneFrontEnd([](TLineList&) { return false; }); });
}

} // namespace
} // namespace corvane
