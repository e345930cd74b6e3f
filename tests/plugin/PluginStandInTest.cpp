// Runs through the plug-in loaded as a library against the real stand-in simulator: each test has a private
// directory and so a stand-in simulator of its own, which it ends.
#include "standins/host/StandInNetlist.h"
#include "tests/TestSupport.h"
#include "tests/plugin/LoadedPlugin.h"
#include "tests/plugin/ModuleTestSupport.h"

#include <gmock/gmock.h>

namespace corvane {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::RunLine;

// This version text is the one the Quellin gate accepts: its revision j matches the "5.3j or
// higher" the gate demands, while revision i is refused below.
constexpr char kCurrentVersion[] = "version=5.3\nrevision=j\ncapabilities=QUELLIN_IF\ndisplay=5.3j\n";

class PluginStandInTest : public ::testing::Test {
protected:
    PluginStandInTest() {
        SetSimulatorProcessFilter([](int id) { return id == testing::StandInProcessId(); });
    }
    ~PluginStandInTest() override {
        plugin.reset();
        testing::StopStandIn();
        SetSimulatorProcessFilter({});
    }

    // Loads the plug-in for the simulator installed in installation.
    void Load(const std::string& installation = CORVANE_STANDIN_SIM_DIR) {
        const auto server = host.LoadSimServer();
        server->Options->InstallPath = installation;
        host.MessageLoop = [this] {
            if (onMessage) onMessage();
        };
        plugin.emplace();
        plugin->Load(host);
    }

    // The example deck converted by the plug-in's back end of engine into the test's folder; the netlist.
    std::string Convert(const std::string& example, std::uint8_t engine = kCorvaneEngine) {
        const std::string deck =
            testing_support::ReadFileBytes(std::filesystem::path(CORVANE_EXAMPLES) / example);
        auto provider = QueryAs<ISimEngineProvider>(plugin->Module.Get());
        ComPtr<ISimBackEnd> backEnd;
        EXPECT_EQ(provider->GetBackEnd(engine, backEnd.Put()), kOk);
        WideString converted;
        EXPECT_EQ(backEnd->ConvertDeck(Utf8ToWide(deck), standin::BuildNetlistFromDeck(deck, example).Get(),
                                       converted),
                  kOk);
        return Write(std::filesystem::path(example).replace_extension(".net").string(),
                     WideToUtf8(converted));
    }
    std::string Write(const std::string& name, const std::string& text) const {
        const std::string path = environment.Path() + "/" + name;
        // Binary mode keeps the text byte for byte, so "\r\n" line breaks written by tests reach
        // the plug-in as given.
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    // The panel of one run of the netlist, opened in the netlist editor as the host's simulation server does.
    std::vector<std::string> Run(const std::string& netlist, const std::string& type = "Corvane") {
        host.Workspace->Panel->Records.clear();
        host.Client->OpenInView(netlist);
        EXPECT_EQ(plugin->Invoke("RunSimulator", testing::RunParameters(type, netlist),
                                 host.Client->CurrentView.Get()),
                  kOk);
        return testing::PanelLines(host);
    }

    // Precondition: at least one collection was delivered; this is the most recent one.
    const standin::TChartCollection& Results() const { return *host.Client->Waveforms.back().Get(); }

    testing::PrivateEnvironment environment;
    standin::TStandInHost host;
    std::function<void()> onMessage;
    std::optional<testing::TLoadedPlugin> plugin;
};

// The first wave whose name matches, or nullptr when none does.
const standin::TWave* FindWave(const standin::TChart& chart, std::string_view name) {
    for (const auto& wave : chart.Waves)
        if (wave->Name == name) return wave.Get();
    return nullptr;
}

TEST_F(PluginStandInTest, ACorvaneRunLoadsOneChartPerAnalysisWithLabelledWaves) {
    Load();
    // A successful run leaves no panel lines and no error listing.
    EXPECT_THAT(Run(Convert("rc-filter-ac.cir")), ElementsAre());
    EXPECT_FALSE(std::filesystem::exists(environment.Path() + "/rc-filter-ac.net.err"));
    ASSERT_EQ(host.Client->Waveforms.size(), 1u);
    EXPECT_EQ(Results().Path, environment.Path() + "/rc-filter-ac.sdf");
    ASSERT_EQ(Results().Charts.size(), 2u);
    std::map<std::string, const standin::TChart*> charts;
    // Charts are keyed by title, so the two count checks below prove each analysis has a chart of
    // its own.
    for (const auto& chart : Results().Charts) charts[chart->Title] = chart.Get();
    ASSERT_EQ(charts.count("Corvane Transient Analysis"), 1u);
    ASSERT_EQ(charts.count("Corvane AC Analysis"), 1u);
    const standin::TChart& tran = *charts["Corvane Transient Analysis"];
    for (const auto& [name, unit] : {std::pair{"in", "V"}, {"out", "V"}, {"R2[i]", "A"}}) {
        const standin::TWave* wave = FindWave(tran, name);
        ASSERT_TRUE(wave) << name;
        EXPECT_FALSE(wave->Hidden) << name;
        EXPECT_EQ(wave->Unit, unit) << name;
        // More than 100 points shows real data was loaded, not just a labelled wave.
        EXPECT_GT(wave->Points.size(), 100u) << name;
    }
    const standin::TWave* acOut = FindWave(*charts["Corvane AC Analysis"], "out");
    ASSERT_TRUE(acOut);
    EXPECT_TRUE(acOut->Complex);
    EXPECT_FALSE(acOut->Hidden);
}

TEST_F(PluginStandInTest, ANetlistErrorReportsTheStatusAndShowsTheListingWithoutLoading) {
    Load();
    // D1 names a model that does not exist, which the simulator reports as a netlist error.
    const std::string netlist =
        Write("broken.net", "* broken\r\nV1 a 0 1\r\nD1 a 0 nosuchmodel\r\n.OP\r\n.END");
    EXPECT_THAT(Run(netlist),
                ElementsAre(RunLine("Error", "Corvane/Quellin simulation failed because of a netlist error"),
                            RunLine("Error", "Error running Corvane script file"),
                            RunLine("Error", "Errors occurred during Corvane/Quellin simulation")));
    // A collection is still delivered, but it holds no charts.
    EXPECT_THAT(Results().Charts, IsEmpty());
    EXPECT_EQ(host.Client->OpenRequests.back(),
              (std::pair<std::string, std::string>("TEXT", netlist + ".err")));
    EXPECT_NE(testing_support::ReadFileBytes(netlist + ".err").find("nosuchmodel"), std::string::npos)
        << testing_support::ReadFileBytes(netlist + ".err");
}

TEST_F(PluginStandInTest, AQuellinRunEndsWithTheSimulatorsListing) {
    Load();
    const std::string netlist = Write("bad.net", "* bad\r\nR1 1 0 1k\r\nJ1 1 2 0 JM\r\n.TRAN 1m 0\r\n.END");
    EXPECT_THAT(Run(netlist, "Quellin"),
                ElementsAre(RunLine("Error", "Corvane/Quellin simulation failed because of a netlist error"),
                            RunLine("Error", "Error running Corvane script file"),
                            RunLine("Error", "Errors occurred during Corvane/Quellin simulation")));
    const std::string listing = environment.Path() + "/bad.deck.err";
    EXPECT_EQ(host.Client->OpenRequests.back(), (std::pair<std::string, std::string>("TEXT", listing)));
    EXPECT_NE(testing_support::ReadFileBytes(listing).find("Error on line 3 of " + environment.Path() +
                                                           "/bad.deck: the device J1"),
              std::string::npos);
}

TEST_F(PluginStandInTest, TheQuellinVersionGateRefusesAnOldSimulator) {
    // The copy carries revision i, one step below the required j.
    Load(environment.CopyInstallation(CORVANE_STANDIN_SIM_DIR,
                                      "version=5.3\nrevision=i\ncapabilities=QUELLIN_IF\ndisplay=5.3i\n"));
    EXPECT_THAT(Run(Write("a.net", "* a\r\nR1 1 0 1k\r\n.END"), "Quellin"),
                ElementsAre(RunLine("Error", "Quellin simulation interface in Corvane version 5.3i is not "
                                             "supported, version 5.3j or higher is required")));
    // The refusal comes before any run, so no listing is opened.
    EXPECT_THAT(host.Client->OpenRequests, IsEmpty());
}

TEST_F(PluginStandInTest, ReleasingTheModuleFreesTheResultsLibrary) {
    const std::string library = std::string(CORVANE_STANDIN_SIM_DIR) + "/bin/libcvrdif.so";
    Load();
    EXPECT_TRUE(platform::DynamicLibrary::FindLoaded(library)) << "the module binds the results library";
    // Dropping the last module reference is enough to unload the results library.
    plugin->Module.Reset();
    EXPECT_FALSE(platform::DynamicLibrary::FindLoaded(library));
}

TEST_F(PluginStandInTest, WithoutTheResultsLibraryTheRunSaysSo) {
    // The third argument leaves the results library out of the copied installation.
    Load(environment.CopyInstallation(CORVANE_STANDIN_SIM_DIR, kCurrentVersion, false));
    // Each connection attempt (before the run and to load) says why it failed.
    const auto connectionFailed =
        ::testing::ElementsAre(RunLine("Error", "Failed to initialise Corvane interface"),
                               ::testing::StartsWith(RunLine("Error", "SRDE_ConnectionClosed:")));
    const std::vector<std::string> lines = Run(Convert("rc-lowpass.cir"));
    // Six lines: two for the failed connection before the run, two for the failed connection when
    // loading, then the two general load errors.
    ASSERT_EQ(lines.size(), 6u) << ::testing::PrintToString(lines);
    EXPECT_THAT(std::vector(lines.begin(), lines.begin() + 2), connectionFailed);
    EXPECT_THAT(std::vector(lines.begin() + 2, lines.begin() + 4), connectionFailed);
    EXPECT_THAT(std::vector(lines.begin() + 4, lines.end()),
                ElementsAre(RunLine("Error", "Could not initialise Corvane/Quellin interface"),
                            RunLine("Error", "Could not load Corvane/Quellin simulation results")));
    EXPECT_THAT(Results().Charts, IsEmpty());
}

// The ids of the processes whose parent is parent.
std::vector<int> ChildrenOf(int parent) {
    std::vector<int> children;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line) || line.rfind(')') == std::string::npos) continue;
        std::istringstream rest(line.substr(line.rfind(')') + 1));
        std::string state;
        int ppid = 0;
        // ppid is read as an int here, so it is compared numerically with the given parent.
        if (rest >> state >> ppid && ppid == parent) children.push_back(std::stoi(entry.path().filename()));
    }
    return children;
}

// The plug-in counts every simulator of the user as running: only a process namespace of its own (the test
// run as "unshare --pid", where it is process 1) keeps other people's simulators from hiding the kill.
TEST_F(PluginStandInTest, TheSimulatorKilledDuringARunEndsTheRun) {
    // Any other process id means the test does not own its process namespace, so it cannot be sure
    // the kill is seen.
    if (::getpid() != 1) GTEST_SKIP() << "needs a process namespace of its own (run under unshare --pid)";
    Load();
    // A long transient: a million time steps.
    const std::string netlist =
        Write("long.net", "* long\r\nV1 in 0 PULSE(0 1 0 1u 1u 50u 100u)\r\n"
                          "R1 in out 1k\r\nC1 out 0 10n\r\n.TRAN 10n 10m 0 10n\r\n.END");
    bool killed = false;
    onMessage = [&] {
        if (killed || !std::filesystem::exists(standin::GetStandInPaths().progress)) return;
        const int simulator = testing::StandInProcessId();
        // The engines are listed before the simulator dies; once reparented they could no longer
        // be found as its children.
        const std::vector<int> engines = ChildrenOf(simulator);
        testing::KillProcessById(simulator);
        for (int engine : engines) testing::KillProcessById(engine);
        killed = true;
    };
    // The listing the script had started is shown too.
    EXPECT_THAT(Run(netlist),
                ElementsAre(RunLine("Error", "Corvane shut down during running of script"),
                            RunLine("Error", "Error running Corvane script file"),
                            RunLine("Error", "Errors occurred during Corvane/Quellin simulation")));
    EXPECT_TRUE(killed);
    EXPECT_THAT(Results().Charts, IsEmpty());
    // This process is the namespace's init: the killed processes come to it to be reaped, and nothing else
    // of the run is left.
    EXPECT_TRUE(testing::Eventually(
        [] {
            // Every child that has exited is reaped without blocking before the check, and the
            // lambda retries for up to 5 s.
            while (::waitpid(-1, nullptr, WNOHANG) > 0) {
            }
            return ChildrenOf(::getpid()).empty();
        },
        std::chrono::seconds(5)));

    // No run is in progress any more: the next one starts a new simulator and loads its results.
    onMessage = nullptr;
    // No lines and one chart show that the plug-in no longer counts a run as in progress.
    EXPECT_THAT(Run(Convert("rc-lowpass.cir")), IsEmpty());
    EXPECT_EQ(Results().Charts.size(), 1u);
    EXPECT_THAT(host.Dialogs.Dialogs, IsEmpty());
}

} // namespace
} // namespace corvane
