// Real decks and hostile input: every conversion must answer success, without deep recursion or quadratic
// work.
#include "quellin/QuellinBackEnd.h"
#include "standins/host/StandInHost.h"
#include "support/Utf16.h"
#include "tests/TestSupport.h"
#include "tests/simulator/SimulatorTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace corvane {
namespace {

namespace fs = std::filesystem;

// A fresh back end per call keeps node numbering from carrying over between decks. The null
// netlist means no cross-probes.
HResult ConvertText(const std::string& deck, WideString& converted) {
    const ComPtr<TQuellinBackEnd> backEnd = TQuellinBackEnd::Create();
    return backEnd->ConvertDeck(Utf8ToWide(deck), nullptr, converted);
}

TEST(QuellinCorpus, EveryNgspiceDeckConverts) {
    const std::vector<std::string> paths = testing_support::CorpusPaths();
    CORVANE_END_WITHOUT_CORPUS(paths);
    // More than 100 entries guards against a truncated corpus index passing silently.
    ASSERT_GT(paths.size(), 100u) << "corpus index incomplete at "
                                  << testing_support::CorpusFolder().string();
    // No simulator installation: every parameter extraction fails at once, its dialog recorded by the host.
    const testing::PrivateEnvironment environment;
    // One host serves every deck in the loop, so its recorded dialogs accumulate.
    const standin::TStandInHost host;
    for (const std::string& path : paths) {
        const fs::path file = testing_support::CorpusFile(path);
        SCOPED_TRACE(path + " (" + file.string() + ")");
        WideString converted;
        EXPECT_EQ(ConvertText(testing_support::ReadFileBytes(file), converted), kOk);
    }
}

std::string Repeat(std::string_view text, std::size_t count) {
    std::string result;
    result.reserve(text.size() * count);
    for (std::size_t i = 0; i < count; ++i) result += text;
    return result;
}

// Each case stresses one dimension: 100000 nested parentheses or braces, 100000 unary minus signs,
// 500000 PWL pairs, 400000 options, 100000 plot terms, 200000 parameter tokens, or a
// 3000000-character inductor name.
TEST(QuellinPathological, HostileCardsConvertWithoutOverflowOrQuadraticWork) {
    constexpr std::size_t kDeep = 100000;
    const std::string nested = Repeat("(", kDeep) + "V(x)" + Repeat(")", kDeep);
    const std::string cases[] = {
        "B1 a 0 V=" + nested,
        "B2 a 0 V=" + Repeat("-", kDeep) + "V(x)",
        "B3 a 0 I={" + nested + "}",
        "R1 a b {" + nested + "}",
        "R2 a b " + Repeat("{", kDeep) + "1" + Repeat("}", kDeep),
        "V1 a 0 PWL(" + Repeat("1u 5 ", 500000) + ")",
        "R3 a b 1k" + Repeat(" TC=1", 400000),
        "*PLOT tran p q " + Repeat("R1[i] ", 100000),
        ".PARAM " + Repeat("A 1 ", 200000),
        "K1 " + Repeat("L", 3000000) + " L2 0.5",
    };
    for (const std::string& deck : cases) {
        // Only the first 20 characters go into the trace, because the cases run to megabytes.
        SCOPED_TRACE(deck.substr(0, 20));
        WideString converted;
        EXPECT_EQ(ConvertText(deck, converted), kOk);
        EXPECT_FALSE(converted.empty());
    }
}

TEST(QuellinPathological, ManyLinesWithManyNodesConvert) {
    std::string deck;
    for (int i = 0; i < 200000; ++i)
        deck += "R" + std::to_string(i) + " n" + std::to_string(i) + " n" + std::to_string(i + 1) + " 1k\n";
    const ComPtr<TQuellinBackEnd> backEnd = TQuellinBackEnd::Create();
    const std::string converted = backEnd->Convert(deck, nullptr);
    // Names n0 through n200000 are 200001 entries. The table also starts with one entry of its own
    // (a fresh table counts 1), giving 200002.
    EXPECT_EQ(backEnd->NodeTable.Count(), 200002);
    // n0 took number 1, so R199999's nodes n199999 and n200000 become 200000 and 200001.
    EXPECT_TRUE(converted.ends_with("R199999 200000 200001 1k"));
}

} // namespace
} // namespace corvane
