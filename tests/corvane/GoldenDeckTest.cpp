// Every NAME.cir under tests/data/corvane converts to NAME.out (stored with LF line breaks).
#include "corvane/CorvaneBackEnd.h"
#include "support/Utf16.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace corvane {
namespace {

namespace fs = std::filesystem;

// The golden inputs and outputs sit side by side in one folder.
fs::path GoldenFolder() {
    return fs::path(CORVANE_TEST_DATA) / "corvane";
}

// Binary mode keeps CR bytes, so line breaks reach the comparison unchanged.
std::string ReadBytes(const fs::path& path) {
    std::ifstream stream(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << stream.rdbuf();
    return bytes.str();
}

// Sorted, so the order and names of the instantiated tests do not depend on directory order.
std::vector<std::string> GoldenNames() {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(GoldenFolder()))
        if (entry.path().extension() == ".cir") names.push_back(entry.path().stem().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Drops only a CR directly followed by LF; lone CRs stay. For example "a\r\nb\r" becomes "a\nb\r".
std::string WithLineFeeds(const std::string& text) {
    std::string result;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) result += text[i];
    return result;
}

class GoldenDeck : public testing::TestWithParam<std::string> {};

TEST_P(GoldenDeck, ConvertsToExpectedText) {
    const fs::path input = GoldenFolder() / (GetParam() + ".cir");
    const fs::path expectedPath = GoldenFolder() / (GetParam() + ".out");
    ASSERT_TRUE(fs::exists(expectedPath)) << expectedPath;
    std::string expected = ReadBytes(expectedPath);
    // The conversion never ends with a line break, so one final LF of the stored file is removed.
    if (!expected.empty() && expected.back() == '\n') expected.pop_back();

    const ComPtr<ISimBackEnd> backEnd = CreateCorvaneBackEnd();
    WideString converted;
    ASSERT_EQ(backEnd->ConvertDeck(Utf8ToWide(ReadBytes(input)), nullptr, converted), kOk);
    EXPECT_EQ(WithLineFeeds(WideToUtf8(converted)), expected);
}

// Each test is named after its file stem, which gtest accepts only if it is made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Corvane, GoldenDeck, testing::ValuesIn(GoldenNames()),
                         [](const testing::TestParamInfo<std::string>& golden) { return golden.param; });

} // namespace
} // namespace corvane
