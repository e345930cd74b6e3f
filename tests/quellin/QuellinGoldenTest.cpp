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

TEST(QuellinGolden, EveryDeckConvertsToItsExpectedDeckAndMessages) {
    const std::vector<fs::path> decks =
        testing_support::FilesWithExtension(fs::path(CORVANE_TEST_DATA) / "quellin", ".cir");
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
        EXPECT_EQ(testing_support::ToStoredForm(WideToUtf8(converted)),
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
