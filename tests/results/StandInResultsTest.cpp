// The results import against the real stand-ins: the stand-in simulator runs converted decks, the stand-in
// results library reads its groups over the socket, the waveform viewer module receives the charts.
#include "corvane/CorvaneBackEnd.h"
#include "results/CorvaneInterface.h"
#include "simulator/Installation.h"
#include "simulator/SimulationScripts.h"
#include "standins/host/StandInHost.h"
#include "standins/host/StandInNetlist.h"
#include "standins/simulator/Channel.h"
#include "support/Utf16.h"
#include "tests/TestSupport.h"
#include "tests/simulator/SimulatorTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

namespace corvane {
namespace {

using namespace std::chrono_literals;
using standin::TChart;
using standin::TChartCollection;

class StandInResults : public ::testing::Test {
protected:
    StandInResults() {
        host_.LoadSimServer()->Options->InstallPath = CORVANE_STANDIN_SIM_DIR;
        SetSimulatorProcessFilter([](int id) { return id == testing::StandInProcessId(); });
        FreeResultsLibrary();
    }
    ~StandInResults() override {
        FreeResultsLibrary();
        testing::StopStandIn();
        SetSimulatorProcessFilter({});
    }

    // Converts an example deck into the test's folder and runs it; the netlist's path.
    std::string Run(const std::string& example) {
        // The deck is read as bytes and converted by the back end. The result is written as UTF-8
        // into the test's folder and run, with errors going to a file beside it.
        const std::string bytes =
            testing_support::ReadFileBytes(std::filesystem::path(CORVANE_EXAMPLES) / example);
        WideString converted;
        const auto netlist = standin::BuildNetlistFromDeck(bytes, example);
        EXPECT_EQ(CreateCorvaneBackEnd()->ConvertDeck(Utf8ToWide(bytes), netlist.Get(), converted), kOk);
        const std::string path = environment_.Path() + "/" + example + ".net";
        // Binary mode writes the converted line endings unchanged.
        std::ofstream(path, std::ios::binary) << WideToUtf8(converted);
        TRunSimulation_Corvane run(path, path + ".err");
        run.EndTimeout = 60;
        // ErrorText is streamed only when the run fails.
        EXPECT_TRUE(run.Run()) << run.ErrorText;
        EXPECT_EQ(run.Status, TSimulatorStatus::Complete);
        return path;
    }

    std::vector<std::string> Groups() {
        std::vector<std::string> groups;
        TcvInterfaceWrapper wrapper(nullptr);
        // A failed connection yields an empty list instead of failing the test here.
        if (wrapper.Connect()) wrapper.ListGroups(groups);
        return groups;
    }

    // Loads into a document at the netlist's path with the extension sdf; the error text, "" on success.
    std::string Load(const std::string& netlist, const std::vector<std::string>& before) {
        const std::string document = netlist + ".sdf";
        ComPtr<IHostDocument> opened;
        // The viewer document is opened first, so the import has a document at that path to load
        // into; Document() then reads the last opened waveform collection.
        Check(host_.Client->OpenDocument(u"Wavedat", Utf8ToWide(document), opened.Put()));
        TcvInterfaceWrapper wrapper(nullptr);
        if (!wrapper.Connect()) return "not connected";
        std::string error;
        // Groups named in before are skipped, which is how a second run's import leaves out the
        // first run's groups.
        const bool loaded = wrapper.LoadNewResults(document, netlist, error, before);
        return loaded ? "" : "failed: " + error;
    }
    const TChartCollection& Document() const { return *host_.Client->Waveforms.back().Get(); }

    // The simulator's own values of a vector, asked for over its socket.
    std::vector<double> SimulatorValues(const std::string& group, const std::string& vector) const {
        // The request is the word Data, the group and the vector, tab-separated.
        const auto reply =
            standin::SendRequest(standin::GetStandInPaths().socket, "Data " + group + "\t" + vector);
        if (!reply) return {};
        // The first line of the reply is skipped and the rest is read as raw doubles. If there is
        // no newline, find gives npos, npos + 1 wraps to 0, and the whole reply is read as the
        // body.
        const std::string body = reply->substr(reply->find('\n') + 1);
        // Integer division drops a trailing partial value: a body of 20 bytes yields 2 doubles.
        std::vector<double> values(body.size() / sizeof(double));
        std::memcpy(values.data(), body.data(), values.size() * sizeof(double));
        return values;
    }

    testing::PrivateEnvironment environment_;
    standin::TStandInHost host_;
};

// Returns the first wave with that name, or null when none has it.
const standin::TWave* FindWave(const TChart& chart, std::string_view name) {
    for (const auto& wave : chart.Waves)
        if (wave->Name == name) return wave.Get();
    return nullptr;
}

TEST_F(StandInResults, WithoutASimulatorTheConnectionFails) {
    TcvInterfaceWrapper wrapper(nullptr);
    EXPECT_FALSE(wrapper.Connect());
    // An empty panel means the library loaded and initialised; only the connection to a simulator
    // failed.
    EXPECT_TRUE(host_.Workspace->Panel->Records.empty()) << "the library itself loaded and initialised";
}

TEST_F(StandInResults, ACorvaneRunLoadsOneChartPerAnalysisWithTheSimulatorsValues) {
    const std::string netlist = Run("rc-filter-ac.cir");
    EXPECT_EQ(Load(netlist, {}), "");
    const TChartCollection& document = Document();
    ASSERT_EQ(document.Charts.size(), 2u);
    // The two charts may come in either order, so the AC chart is found by its title.
    const bool acFirst = document.Charts[0]->Title == "Corvane AC Analysis";
    const TChart& tran = *document.Charts[acFirst ? 1 : 0].Get();
    const TChart& ac = *document.Charts[acFirst ? 0 : 1].Get();
    EXPECT_EQ(tran.Title, "Corvane Transient Analysis");
    EXPECT_EQ(ac.Title, "Corvane AC Analysis");
    EXPECT_EQ(tran.XUnit, "s");
    EXPECT_FALSE(tran.XLogarithmic);
    EXPECT_EQ(tran.XMinimum, 0);
    EXPECT_NEAR(tran.XMaximum, 300e-6, 1e-9);
    EXPECT_EQ(ac.XUnit, "Hz");
    EXPECT_TRUE(ac.XLogarithmic);

    for (const auto& [name, unit] : {std::pair{"in", "V"}, {"out", "V"}, {"R2[i]", "A"}}) {
        const standin::TWave* wave = FindWave(tran, name);
        ASSERT_TRUE(wave) << name;
        EXPECT_FALSE(wave->Hidden) << name;
        EXPECT_EQ(wave->Unit, unit) << name;
    }
    // Labels belong to vector names, whatever analysis asked for them: mid is plotted in AC.
    for (const auto& wave : tran.Waves) {
        const bool labelled =
            wave->Name == "in" || wave->Name == "out" || wave->Name == "R2[i]" || wave->Name == "mid";
        EXPECT_EQ(wave->Hidden, !labelled) << wave->Name;
    }
    // The x-axis vector is also a wave of the chart, kept hidden.
    EXPECT_TRUE(FindWave(tran, tran.XName)->Hidden);

    const std::vector<double> out = SimulatorValues("tran1", "out");
    const standin::TWave& outWave = *FindWave(tran, "out");
    ASSERT_EQ(outWave.Points.size(), out.size());
    ASSERT_GT(out.size(), 100u);
    // Index 2 of each point holds the real value, compared exactly, so the imported values must
    // match the simulator's bit for bit.
    for (std::size_t i = 0; i < out.size(); ++i) ASSERT_EQ(outWave.Points[i][2], out[i]) << i;

    const standin::TWave* acOut = FindWave(ac, "out");
    ASSERT_TRUE(acOut);
    EXPECT_TRUE(acOut->Complex);
    EXPECT_FALSE(acOut->Hidden);
    const std::vector<double> complexOut = SimulatorValues("ac1", "out");
    // Complex data interleave real and imaginary parts, so point 5 is at indices 10 and 11.
    ASSERT_EQ(complexOut.size(), 2 * acOut->Points.size());
    EXPECT_EQ(acOut->Points[5][2], complexOut[10]);
    EXPECT_EQ(acOut->Points[5][3], complexOut[11]);
    // The selected group is that of the second chart in the collection: tran1 when AC comes first,
    // ac1 otherwise.
    EXPECT_EQ(Document().SelectedGroups, std::vector<std::string>{acFirst ? "tran1" : "ac1"});

    // Saved, the document and its images are there for people.
    const std::vector<std::string> images = Document().Save();
    ASSERT_EQ(images.size(), 2u);
    // The image saved for the AC chart carries the magnitude axis label.
    EXPECT_NE(testing_support::ReadFileBytes(images[acFirst ? 0 : 1]).find("Magnitude (dBV)"),
              std::string::npos);
}

TEST_F(StandInResults, GroupsOfEarlierRunsAreNotLoadedAgain) {
    Run("rc-filter-ac.cir");
    const std::vector<std::string> before = Groups();
    // One run yields two groups, one per analysis.
    EXPECT_EQ(before.size(), 2u);
    const std::string second = Run("rc-filter-ac.cir");
    const std::vector<std::string> after = Groups();
    EXPECT_EQ(Load(second, before), "");
    ASSERT_EQ(Document().Charts.size(), 2u);
    // Only the newest group is selected, since the first run's groups were passed as already
    // present.
    EXPECT_EQ(Document().SelectedGroups, std::vector<std::string>{after.back()});
    // When every group is already present, the load fails with this text.
    EXPECT_EQ(Load(second, Groups()), "failed: No new Corvane/Quellin simulation results available");
}

TEST_F(StandInResults, TheLibraryReportsASimulatorThatWentAway) {
    Run("rc-filter-ac.cir");
    const srd::FunctionTable* table = GetResultsTable(nullptr);
    ASSERT_TRUE(table);
    srd::Handle handle = 0;
    // Each table entry is cast to its function type and called directly, bypassing the wrapper.
    ASSERT_EQ(reinterpret_cast<srd::OpenConnectionFn>(table->Entries[srd::kOpenConnection])(nullptr, &handle),
              0);
    // The simulator is stopped while the handle is still open.
    testing::StopStandIn();
    const srd::Options options{};
    const unsigned char* data = nullptr;
    // The library reports the lost simulator as a closed connection.
    EXPECT_EQ(reinterpret_cast<srd::GetVectorDataFn>(table->Entries[srd::kGetVectorData])(
                  handle, "tran1", "out", &options, &data),
              srd::kConnectionClosed);
    // The handle is closed even after the failed read.
    reinterpret_cast<srd::CloseConnectionFn>(table->Entries[srd::kCloseConnection])(handle);
}

} // namespace
} // namespace corvane
