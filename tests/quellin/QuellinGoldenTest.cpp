// Every NAME.cir under tests/data/quellin converts to NAME.out and reports the messages of NAME.msg, the
// panel's lines followed by the dialogs. No simulator installation is found, so every parameter extraction
// fails with its dialog.
#include "quellin/QuellinBackEnd.h"
#include "standins/host/StandInHost.h"
#include "standins/host/StandInNetlist.h"
#include "support/Utf16.h"
#include "tests/TestSupport.h"
#include "tests/simulator/SimulatorTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace corvane {
namespace {

namespace fs = std::filesystem;

// The expected decks are stored with LF line breaks and a final one; the converter writes CR LF and none.
std::string ToStoredForm(const std::string& converted) {
    std::string text;
    for (std::size_t i = 0; i < converted.size(); ++i) {
        if (converted[i] == '\r' && i + 1 < converted.size() && converted[i + 1] == '\n') continue;
        text += converted[i];
    }
    return converted.empty() ? text : text + "\n";
}

std::vector<fs::path> GoldenDecks() {
    std::vector<fs::path> decks;
    for (const auto& entry : fs::directory_iterator(fs::path(CORVANE_TEST_DATA) / "quellin"))
        if (entry.path().extension() == ".cir") decks.push_back(entry.path());
    std::sort(decks.begin(), decks.end());
    return decks;
}

TEST(QuellinGolden, EveryDeckConvertsToItsExpectedDeckAndMessages) {
    const std::vector<fs::path> decks = GoldenDecks();
    ASSERT_FALSE(decks.empty());
    const testing::PrivateEnvironment environment;
    for (const fs::path& deck : decks) {
        SCOPED_TRACE(deck.filename().string());
        standin::TStandInHost host;
        host.LoadSimServer()->Options->DisplayGraphs = true;
        const std::string text = testing_support::ReadFileBytes(deck);
        // Every top-level device card has its schematic part, so device messages carry their designator.
        const auto netlist = standin::BuildNetlistFromDeck(text, "Sheet1.SchDoc");
        const ComPtr<TQuellinBackEnd> backEnd = TQuellinBackEnd::Create();
        WideString converted;
        ASSERT_EQ(backEnd->ConvertDeck(Utf8ToWide(text), netlist.Get(), converted), kOk);
        fs::path expected = deck;
        EXPECT_EQ(ToStoredForm(WideToUtf8(converted)),
                  testing_support::ReadFileBytes(expected.replace_extension(".out")));
        std::ostringstream messages;
        host.Workspace->Panel->Print(messages);
        for (const standin::TDialogRecord& dialog : host.Dialogs.Dialogs)
            messages << "[Dialog] " << dialog.Caption << ": " << dialog.Text << "\n";
        EXPECT_EQ(messages.str(), testing_support::ReadFileBytes(expected.replace_extension(".msg")));
    }
}

} // namespace
} // namespace corvane
