// Runs through the plug-in loaded as a library, as the host drives it: the stand-in host's functions are
// exports of this program and of the stand-in "Projora" library, and the host's message loop is the one the
// plug-in runs while it waits.
#include "tests/plugin/LoadedPlugin.h"
#include "tests/plugin/ModuleTestSupport.h"

#include <dirent.h>
#include <gmock/gmock.h>
#include <malloc.h>
#include <sstream>

namespace corvane {
namespace {

using ::testing::ElementsAre;
using testing::RunLine;
using namespace std::chrono_literals;

// Members are built in declaration order and destroyed in reverse. The private environment must
// exist before the scripted simulator that is built in it. The plug-in is destroyed before the
// host it was loaded into.
class PluginRunTest : public ::testing::Test {
protected:
    // The message-loop hook is installed before the plug-in loads, so every wait the plug-in makes
    // reaches the onMessage a test sets.
    void SetUp() override {
        options = host.LoadSimServer()->Options;
        // onMessage is read on each call, not captured, so a test can set it or clear it between
        // runs.
        host.MessageLoop = [this] {
            if (onMessage) onMessage();
        };
        // Module and Sink come from this load; they must be fetched again after any reload.
        plugin.Load(host);
        module = plugin.Module.Get();
        sink = plugin.Sink;
    }

    // Without a view the command runs with no current view, which is how RunSimulator and
    // StopSimulator are driven here.
    HResult Invoke(const std::string& name, const std::string& parameters, IHostView* view = nullptr) {
        return plugin.Invoke(name, parameters, view);
    }
    // The same minimal deck is written under any name, including "a.txt". An existing file of that
    // name is overwritten. The returned path is absolute within the private directory.
    std::string Netlist(const std::string& name) const {
        const std::string path = environment.Path() + "/" + name;
        std::ofstream(path) << "* deck\n.end\n";
        return path;
    }
    // The panel of one Corvane run, without the lines of the results library the scripted installation lacks.
    std::vector<std::string> RunCorvane(const std::string& netlist) {
        // Cleared first, so the returned lines belong to this run alone.
        host.Workspace->Panel->Records.clear();
        // RunSimulator answers kOk even when the run fails; its failures show only as panel lines,
        // which the tests compare.
        EXPECT_EQ(Invoke("RunSimulator", testing::RunParameters("Corvane", netlist)), kOk);
        return testing::RunLinesWithoutResultsLibrary(host);
    }

    testing::PrivateEnvironment environment;
    testing::TScriptedSimulator simulator{environment};
    standin::TStandInHost host;
    ComPtr<standin::TCorvaneOptions> options;
    std::function<void()> onMessage;
    testing::TLoadedPlugin plugin;
    IPluginModule* module = nullptr;
    ICommandSink* sink = nullptr;
};

// Each request yields a new front-end object, so the two pointers differ. Kinds 0 and 3 still
// return kOk, but with a null object rather than a failure status.
TEST_F(PluginRunTest, ProviderHandsOutFrontEndsOfBothEnginesAndNoneForUnknownKinds) {
    auto provider = QueryAs<ISimEngineProvider>(module);
    ASSERT_TRUE(provider);
    for (std::uint8_t kind : {kCorvaneEngine, kQuellinEngine}) {
        ComPtr<ISimFrontEnd> first, second;
        ASSERT_EQ(provider->GetFrontEnd(kind, first.Put()), kOk);
        ASSERT_EQ(provider->GetFrontEnd(kind, second.Put()), kOk);
        ASSERT_TRUE(first && second);
        EXPECT_NE(first.Get(), second.Get());
    }
    for (std::uint8_t kind : {0, 3}) {
        ComPtr<ISimFrontEnd> frontEnd;
        EXPECT_EQ(provider->GetFrontEnd(kind, frontEnd.Put()), kOk);
        EXPECT_FALSE(frontEnd);
        ComPtr<ISimBackEnd> backEnd;
        EXPECT_EQ(provider->GetBackEnd(kind, backEnd.Put()), kOk);
        EXPECT_FALSE(backEnd);
    }
}

TEST_F(PluginRunTest, EnablersAndUnknownCommands) {
    host.Client->OpenInView(Netlist("a.net"));
    std::int32_t enabled = 0, second = 0, third = 0;
    bool fourth = false, fifth = false;
    IHostView* view = host.Client->CurrentView.Get();
    // The last four outputs are filled but not checked; only the first decides the expectation.
    ASSERT_EQ(sink->QueryCommandState("RunSimulator", "", view, enabled, second, third, fourth, fifth), kOk);
    EXPECT_EQ(enabled, -1);
    // The same deck under a ".txt" name gives 0 for the analyses setup command, while the ".net"
    // view gave -1 for RunSimulator.
    host.Client->OpenInView(Netlist("a.txt"));
    view = host.Client->CurrentView.Get();
    ASSERT_EQ(
        sink->QueryCommandState("RunDialog_AnalysesSetup", "", view, enabled, second, third, fourth, fifth),
        kOk);
    EXPECT_EQ(enabled, 0);
    // An unknown command is accepted with kOk and writes nothing to the panel.
    EXPECT_EQ(Invoke("NoSuchCommand", "x=1", view), kOk);
    EXPECT_TRUE(host.Workspace->Panel->Records.empty());
}

TEST_F(PluginRunTest, WarningsAndNetlistErrors) {
    simulator.Install("Warnings");
    EXPECT_THAT(RunCorvane(Netlist("a.net")),
                ElementsAre(RunLine("Warning", "Corvane/Quellin simulation completed with warnings"),
                            RunLine("Error", "Could not initialise Corvane/Quellin interface"),
                            RunLine("Error", "Could not load Corvane/Quellin simulation results")));

    const std::string netlist = Netlist("b.net");
    // The script writes an error listing named after the netlist plus ".err". That listing turns
    // the run into a netlist error, and it is the file the plug-in then asks the host to open as
    // TEXT.
    simulator.Install("NetlistErrors", "echo 'line 2: unknown device' > '" + netlist + ".err'");
    EXPECT_THAT(RunCorvane(netlist),
                ElementsAre(RunLine("Error", "Corvane/Quellin simulation failed because of a netlist error"),
                            RunLine("Error", "Error running Corvane script file"),
                            RunLine("Error", "Errors occurred during Corvane/Quellin simulation")));
    EXPECT_EQ(host.Client->OpenRequests.back(),
              (std::pair<std::string, std::string>("TEXT", netlist + ".err")));
}

TEST_F(PluginRunTest, StopAndASecondRunDuringARun) {
    simulator.InstallHanging();
    // Polls happen only while the plug-in waits on the first run. Poll 2 starts a second run
    // inside it, and poll 3 stops the first.
    int polls = 0;
    onMessage = [&] {
        ++polls;
        if (polls == 2) {
            ::testing::internal::CaptureStderr();
            EXPECT_EQ(Invoke("RunSimulator", testing::RunParameters("Corvane", Netlist("c.net"))), kOk);
            EXPECT_EQ(
                ::testing::internal::GetCapturedStderr(),
                "Information: A simulation is currently in progress.\nStop the simulation and try again.\n");
        } else if (polls == 3) {
            EXPECT_EQ(Invoke("StopSimulator", ""), kOk);
        }
    };
    EXPECT_THAT(RunCorvane(Netlist("a.net")), ElementsAre(RunLine("Error", "Corvane script run aborted")));
    // The abort reaches the scripted simulator separately from the run's end, so this waits up to
    // 5 s for its log to read exactly one "Abort" line.
    EXPECT_TRUE(testing::Eventually([&] { return simulator.Aborts() == "Abort\n"; }, 5s))
        << simulator.Aborts();

    // The flag is down again: the next run goes ahead.
    onMessage = nullptr;
    simulator.Install("Complete");
    EXPECT_THAT(RunCorvane(Netlist("a.net")),
                ElementsAre(RunLine("Error", "Could not initialise Corvane/Quellin interface"),
                            RunLine("Error", "Could not load Corvane/Quellin simulation results")));
}

TEST_F(PluginRunTest, ClosingTheResultsDocumentStopsTheRun) {
    simulator.InstallHanging();
    int polls = 0;
    onMessage = [&] {
        // Until the results document exists there is nothing to send, so the first polls and an
        // empty document list are skipped.
        if (++polls != 3 || host.Client->Documents.empty()) return;
        // A document event for the first open document goes straight to the module's notification
        // handler; the run then ends as aborted.
        auto closing = standin::Make<standin::TDocumentEvent>(8, host.Client->Documents.front());
        EXPECT_EQ(module->HandleNotification(static_cast<IDocumentEvent*>(closing.Get())), kOk);
    };
    EXPECT_THAT(RunCorvane(Netlist("a.net")), ElementsAre(RunLine("Error", "Corvane script run aborted")));
}

// Open file descriptors of this process.
int OpenDescriptors() {
    // The count includes "." and ".." and the descriptor opendir holds. Two calls therefore
    // compare equal when nothing else changed. A directory that cannot be opened gives 0.
    int count = 0;
    if (DIR* directory = opendir("/proc/self/fd")) {
        while (readdir(directory)) ++count;
        closedir(directory);
    }
    return count;
}

// The ids of this process's children, running or not yet waited for.
std::vector<int> ChildProcesses() {
    std::vector<int> children;
    const std::string parent = std::to_string(getpid());
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        // Entries that are not processes have no stat file, so getline fails and they are skipped.
        // Splitting at the last ')' handles a name such as "a) b", for example "42 (a) b) S 7 ..."
        // leaves " S 7 ...".
        if (!std::getline(stat, line) || line.rfind(')') == std::string::npos) continue;
        // "pid (name) state ppid ...": the name may hold blanks and parentheses.
        std::istringstream rest(line.substr(line.rfind(')') + 1));
        std::string state, ppid;
        // ppid is compared as text with this process's id. stoi is reached only for entries whose
        // parent matched.
        if (rest >> state >> ppid && ppid == parent) children.push_back(std::stoi(entry.path().filename()));
    }
    return children;
}

// Fifty runs leave no descriptor, child process or heap behind beyond what the host keeps (its panel records
// and documents, which are dropped before each measurement).
TEST_F(PluginRunTest, FiftyRunsInARowLeakNothing) {
    simulator.Install("Complete");
    const std::string netlist = Netlist("a.net");
    // After each run the host-side collections are emptied, so what the host keeps is not counted
    // as a leak.
    const auto runOnce = [&] {
        RunCorvane(netlist);
        host.Client->Documents.clear();
        host.Client->OpenRequests.clear();
        host.Client->ShownDocuments.clear();
        host.Client->Waveforms.clear();
    };
    // The first run happens before measuring, so one-time allocations and descriptors of the
    // library do not count as growth.
    runOnce(); // first-use allocations of the library and the process
    const int descriptors = OpenDescriptors();
    const std::size_t heap = mallinfo2().uordblks;
    for (int run = 0; run < 50; ++run) runOnce();
    EXPECT_EQ(OpenDescriptors(), descriptors);
    // The only child allowed is the one the scripted simulator reports as running.
    EXPECT_THAT(ChildProcesses(), ElementsAre(simulator.RunningId())) << "a child is left behind";
    const std::size_t after = mallinfo2().uordblks;
    // The difference is signed because the heap may shrink; unsigned subtraction would wrap to a
    // huge value.
    const long long grown = static_cast<long long>(after) - static_cast<long long>(heap);
    std::cout << "heap in use before 50 runs: " << heap << " bytes, after: " << after << " bytes\n";
    // 16 KiB over 50 runs allows about 327 bytes of drift per run (16384 / 50).
    EXPECT_LT(grown, 16 * 1024) << "heap grew by " << grown << " bytes over 50 runs";
}

// The tool a stop starts is reaped before the library that tracks it goes; a fresh load then runs again.
TEST_F(PluginRunTest, ReleaseAndUnloadAfterAStopLeaveNoChildAndTheNextLoadWorks) {
    simulator.InstallHanging();
    bool stopped = false;
    // The stop is sent on the first poll only. Later polls of the same run do nothing.
    onMessage = [&] {
        if (stopped) return;
        stopped = true;
        EXPECT_EQ(Invoke("StopSimulator", ""), kOk);
    };
    EXPECT_THAT(RunCorvane(Netlist("a.net")), ElementsAre(RunLine("Error", "Corvane script run aborted")));
    // The child check follows straight after Unload with no waiting. Unloading must therefore
    // already have reaped the tool the stop started, and written its "Abort" line.
    plugin.Unload();
    EXPECT_THAT(ChildProcesses(), ElementsAre(simulator.RunningId())) << "a child or zombie is left behind";
    EXPECT_EQ(simulator.Aborts(), "Abort\n");

    // The earlier Module and Sink pointers came from the unloaded library, so both are taken again
    // from the new load.
    plugin.Load(host);
    module = plugin.Module.Get();
    sink = plugin.Sink;
    simulator.Install("Complete");
    EXPECT_THAT(RunCorvane(Netlist("a.net")),
                ElementsAre(RunLine("Error", "Could not initialise Corvane/Quellin interface"),
                            RunLine("Error", "Could not load Corvane/Quellin simulation results")));
}

} // namespace
} // namespace corvane
