#include "host/api/HostExports.h"
#include "platform/UserInterface.h"
#include "plugin/Commands_Corvane.h"
#include "plugin/Main_Corvane.h"
#include "simulator/Installation.h"
#include "simulator/VersionGate.h"
#include "tests/plugin/ModuleTestSupport.h"

#include <gmock/gmock.h>

namespace corvane {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::RunLine;
using namespace std::chrono_literals;

class CorvaneModuleTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The scripted tool plays the simulator: no simulator process ever runs, whatever else runs here.
        SetSimulatorProcessFilter([](int) { return false; });
        // The options are kept so that tests can switch DisplayGraphs during a test.
        options = host.LoadSimServer()->Options;
        ASSERT_EQ(CreateCorvaneModule(host.Client.Get(), module.Put()), kOk);
        // The sink taken here receives every command that Invoke and Enabled send.
        ASSERT_EQ(module->GetCommandLauncher(&sink), kOk);
    }
    void TearDown() override {
        // Tests install lambdas that capture their own locals, so these are cleared before those
        // locals go away.
        platform::SetMessagePump({});
        platform::SetMessageQueue({});
        SetSimulatorProcessFilter({});
    }

    HResult Invoke(const std::string& name, const std::string& parameters, IHostView* view = nullptr) {
        // The parameter length is passed separately, as a 32-bit count of bytes.
        return sink->InvokeCommand(name.c_str(), parameters.c_str(),
                                   static_cast<std::int32_t>(parameters.size()), view);
    }
    std::int32_t Enabled(const std::string& name, IHostView* view) {
        // The outputs start at values the sink must overwrite, so a value it leaves unset shows as
        // a failure.
        std::int32_t enabled = 7, second = 7, third = 7;
        bool fourth = true, fifth = true;
        EXPECT_EQ(sink->QueryCommandState(name.c_str(), "", view, enabled, second, third, fourth, fifth),
                  kOk);
        // For every command these four come back as 0, -1, false and false. enabled is -1 where
        // the cases below allow a command and 0 where they do not.
        EXPECT_EQ(second, 0);
        EXPECT_EQ(third, -1);
        EXPECT_FALSE(fourth);
        EXPECT_FALSE(fifth);
        return enabled;
    }
    std::string Netlist(const std::string& name) const {
        const std::string path = environment.Path() + "/" + name;
        // A minimal deck is written so the netlist exists on disk.
        std::ofstream(path) << "* deck\n.end\n";
        return path;
    }
    std::vector<std::string> Dialogs() const {
        std::vector<std::string> texts;
        // Each dialog is flattened to "Caption: Text" so whole lists can be compared.
        for (const auto& dialog : host.Dialogs.Dialogs) texts.push_back(dialog.Caption + ": " + dialog.Text);
        return texts;
    }

    testing::PrivateEnvironment environment;
    standin::TStandInHost host;
    ComPtr<standin::TCorvaneOptions> options;
    ComPtr<IPluginModule> module;
    ICommandSink* sink = nullptr;
    testing::TScriptedSimulator simulator{environment};
};

TEST_F(CorvaneModuleTest, ModuleAnswersItsNameClientCounterAndInterfaces) {
    WideString name;
    ASSERT_EQ(module->GetModuleName(name), kOk);
    EXPECT_EQ(name, u"Corvane");
    ComPtr<IHostClient> client;
    ASSERT_EQ(module->GetClient(client.Put()), kOk);
    EXPECT_EQ(client.Get(), host.Client.Get());
    std::uintptr_t instance = 0;
    ASSERT_EQ(module->GetInstanceHandle(instance), kOk);
    EXPECT_NE(instance, 0u);

    IProcessCounter* counter = nullptr;
    ASSERT_EQ(module->GetProcessControl(&counter), kOk);
    std::int32_t count = -1;
    counter->GetCount(count);
    EXPECT_EQ(count, 0);
    // Two increments and one decrement leave 1.
    counter->Increment();
    counter->Increment();
    counter->Decrement();
    counter->GetCount(count);
    EXPECT_EQ(count, 1);
    counter->SetCount(INT32_MAX);
    // Incrementing from INT32_MAX wraps to INT32_MIN.
    counter->Increment();
    counter->GetCount(count);
    EXPECT_EQ(count, INT32_MIN);

    // The module answers the engine provider and the options page interfaces, but not the host
    // client one.
    EXPECT_TRUE(QueryAs<ISimEngineProvider>(module.Get()));
    EXPECT_TRUE(QueryAs<IOptionsPageFactory>(module.Get()));
    EXPECT_FALSE(QueryAs<IHostClient>(module.Get()));
    ComPtr<IUnknown> none;
    // Creating an options view or a document succeeds but yields nothing, and the document count
    // stays 0.
    EXPECT_EQ(module->CreateOptionsView(u"Corvane", none.Put()), kOk);
    EXPECT_FALSE(none);
    ComPtr<IHostDocument> document;
    EXPECT_EQ(module->CreateDocument(u"TEXT", u"a.txt", document.Put()), kOk);
    EXPECT_FALSE(document);
    std::int32_t documents = -1;
    module->GetDocumentCount(documents);
    EXPECT_EQ(documents, 0);
}

TEST_F(CorvaneModuleTest, HostObjectsAreAddedAndRemoved) {
    auto first = standin::Make<standin::TModule>("a");
    auto second = standin::Make<standin::TModule>("b");
    // The pointers pass through IHostModule so that the stored and fetched objects compare as the
    // same interface.
    module->AddHostObject(static_cast<IHostModule*>(first.Get()));
    module->AddHostObject(static_cast<IHostModule*>(second.Get()));
    module->RemoveHostObject(static_cast<IHostModule*>(first.Get()));
    std::int32_t count = 0;
    module->GetHostObjectCount(count);
    ASSERT_EQ(count, 1);
    ComPtr<IUnknown> object;
    ASSERT_EQ(module->GetHostObject(0, object.Put()), kOk);
    EXPECT_EQ(object.Get(), static_cast<IUnknown*>(static_cast<IHostModule*>(second.Get())));
    // After one removal, only index 0 is valid, and index 1 gives kUnexpected.
    EXPECT_EQ(module->GetHostObject(1, object.Put()), kUnexpected);
}

TEST_F(CorvaneModuleTest, EngineProviderHandsOutFreshBackEndsForKindsOneAndTwo) {
    auto provider = QueryAs<ISimEngineProvider>(module.Get());
    // Other kinds succeed with null results for both back end and front end.
    for (std::uint8_t kind : {0, 3, 255}) {
        ComPtr<ISimBackEnd> backEnd;
        EXPECT_EQ(provider->GetBackEnd(kind, backEnd.Put()), kOk);
        EXPECT_FALSE(backEnd) << int(kind);
        ComPtr<ISimFrontEnd> frontEnd;
        EXPECT_EQ(provider->GetFrontEnd(kind, frontEnd.Put()), kOk);
        EXPECT_FALSE(frontEnd) << int(kind);
    }
    for (std::uint8_t kind : {kCorvaneEngine, kQuellinEngine}) {
        ComPtr<ISimBackEnd> first, second;
        ASSERT_EQ(provider->GetBackEnd(kind, first.Put()), kOk);
        // Each call for the two engine kinds gives a new back end, and its ConvertDeck keeps the
        // R1 line.
        ASSERT_EQ(provider->GetBackEnd(kind, second.Put()), kOk);
        ASSERT_TRUE(first && second);
        EXPECT_NE(first.Get(), second.Get());
        WideString converted;
        EXPECT_EQ(first->ConvertDeck(u"* title\r\nR1 1 0 1k\r\n.end", nullptr, converted), kOk);
        EXPECT_NE(converted.find(u"R1"), WideString::npos) << WideToUtf8(converted);
    }
}

TEST_F(CorvaneModuleTest, UnknownCommandsSucceedAndTheViewIsUpdatedAfterACommand) {
    auto document = host.Client->OpenInView(Netlist("a.net"));
    // An unknown command succeeds without updating the view.
    EXPECT_EQ(Invoke("NoSuchCommand", ""), kOk);
    EXPECT_EQ(host.Client->CurrentView->UpdateCount, 0);
    // The command name matches regardless of case. The command starts one report process with
    // fixed parameters and a length of 255, and updates the view once.
    EXPECT_EQ(Invoke("rundialog_analysessetup", "", host.Client->CurrentView.Get()), kOk);
    EXPECT_EQ(host.Client->CurrentView->UpdateCount, 1);
    ASSERT_EQ(host.Client->ProcessRuns.size(), 1u);
    const auto& run = host.Client->ProcessRuns.front();
    EXPECT_EQ(run.Process, "Projora:GenerateReport");
    EXPECT_EQ(run.Parameters,
              "ObjectKind=Simulator|Kind=TevSimNetlist|DoEditProperties=True|DoGenerate=False");
    EXPECT_EQ(run.Length, 255);
    EXPECT_EQ(run.View.Get(), static_cast<IHostView*>(host.Client->CurrentView.Get()));

    // With no current view the command still succeeds. Status texts 1 to 3 are cleared and text 4
    // is left as it was.
    host.Client->CurrentView.Reset();
    host.Client->Status->Texts = {{1, "a"}, {2, "b"}, {3, "c"}, {4, "d"}};
    EXPECT_EQ(Invoke("RunDialog_AnalysesSetup", ""), kOk);
    EXPECT_EQ(host.Client->Status->Texts,
              (std::map<std::int32_t, std::string>{{1, ""}, {2, ""}, {3, ""}, {4, "d"}}));
}

TEST_F(CorvaneModuleTest, EnablersAllowNetlistsOfTheNetlistEditorOnly) {
    struct Case {
        std::string file;
        std::string editor;
        std::int32_t runEnabled;
    };
    for (const Case& c :
         {Case{"a.net", "Edrana", -1}, Case{"B.NET", "EDRANA", -1}, Case{"a.cir", "Edrana", 0},
          Case{"a.net", "Schematic", 0}, Case{"net", "Edrana", 0}}) {
        host.Client->OpenInView(c.file, c.editor);
        IHostView* view = host.Client->CurrentView.Get();
        EXPECT_EQ(Enabled("RunSimulator", view), c.runEnabled) << c.file << " " << c.editor;
        EXPECT_EQ(Enabled("RunDialog_AnalysesSetup", view), c.runEnabled) << c.file;
        // StopSimulator and unknown commands are enabled in every view.
        EXPECT_EQ(Enabled("StopSimulator", view), -1);
        EXPECT_EQ(Enabled("NoSuchCommand", view), -1);
    }
    // With no view, running is disabled but stopping stays enabled.
    EXPECT_EQ(Enabled("RunSimulator", nullptr), 0);
    EXPECT_EQ(Enabled("StopSimulator", nullptr), -1);
}

TEST_F(CorvaneModuleTest, RegisteringANameTwiceKeepsTheFirstHandler) {
    TCommandLauncher launcher("Corvane");
    std::vector<std::string> calls;
    launcher.RegisterCommand(
        "Cmd", [&](IHostView*, std::string_view p) { calls.push_back("first " + std::string(p)); });
    // Names match regardless of case, so "CMD" is ignored as a second registration of "Cmd". The
    // parameters reach the first handler.
    launcher.RegisterCommand("CMD", [&](IHostView*, std::string_view) { calls.push_back("second"); });
    launcher.InvokeCommand("cmd", "x=1", nullptr);
    EXPECT_THAT(calls, ElementsAre("first x=1"));
}

TEST_F(CorvaneModuleTest, IdleTimePostsAUserMessageOnlyWhenOneIsWaiting) {
    bool waiting = false;
    int posted = 0;
    // The queue pair tells whether a message is waiting and posts one. Idle posts only when the
    // first answers true.
    platform::SetMessageQueue({[&] { return waiting; }, [&] { ++posted; }});
    EXPECT_EQ(module->Idle(), kOk);
    EXPECT_EQ(posted, 0);
    waiting = true;
    EXPECT_EQ(module->Idle(), kOk);
    EXPECT_EQ(posted, 1);
}

// A plain function has to stand in for the host's loop, because FindExport hands out a bare
// pointer that cannot capture state.
int hostLoopRuns = 0;
void CountHostLoopRun() {
    ++hostLoopRuns;
}

// The stand-in host's exports and a message loop of the host's own.
class TExportsWithMessageLoop final : public IHostExportFinder {
public:
    explicit TExportsWithMessageLoop(const IHostExportFinder& host) : host_(host) {}
    void* FindExport(std::string_view module, std::string_view name) const override {
        if (name == "ClientAPI_ProcessMessages") return reinterpret_cast<void*>(&CountHostLoopRun);
        return host_.FindExport(module, name);
    }

private:
    const IHostExportFinder& host_;
};

TEST_F(CorvaneModuleTest, ReleaseRestoresTheMessagePumpAndLeavesNoModuleClientOrSimulator) {
    // Releasing the module clears the globals for the module, the client and the run.
    module.Reset();
    EXPECT_EQ(GetPluginModule(), nullptr);
    EXPECT_EQ(GetHostClient(), nullptr);
    EXPECT_EQ(GetSimulator(), nullptr);

    TExportsWithMessageLoop exports(host);
    SetHostExportFinder(&exports);
    ASSERT_EQ(CreateCorvaneModule(host.Client.Get(), module.Put()), kOk);
    EXPECT_EQ(GetHostClient(), host.Client.Get());
    hostLoopRuns = 0;
    platform::ProcessPendingMessages();
    // Created with this finder, the module installs the host's loop as the pump.
    EXPECT_EQ(hostLoopRuns, 1) << "a waiting plug-in runs the host's loop";
    module.Reset();
    // After release, ProcessPendingMessages no longer reaches the host's loop.
    platform::ProcessPendingMessages();
    EXPECT_EQ(hostLoopRuns, 1) << "the released module left the host's loop installed";
    EXPECT_EQ(GetHostClient(), nullptr);
    EXPECT_EQ(GetPluginModule(), nullptr);
    SetHostExportFinder(&host);
}

TEST_F(CorvaneModuleTest, RunFromAViewOfAnotherEditorOrExtensionShowsADialog) {
    host.Client->OpenInView(Netlist("a.net"), "Schematic");
    // A .net file in a different editor and a .cir file each get their own error dialog, and no
    // run starts.
    EXPECT_EQ(Invoke("RunSimulator", "", host.Client->CurrentView.Get()), kOk);
    host.Client->OpenInView(Netlist("a.cir"));
    EXPECT_EQ(Invoke("RunSimulator", "", host.Client->CurrentView.Get()), kOk);
    // "Corvane/Quelin" with one l is the dialog's own text, kept as users know it.
    EXPECT_THAT(Dialogs(), ElementsAre("Error: Cannot run simulation\rWrong editor: Schematic",
                                       "Error: Corvane/Quellin Simulations can only be run on Corvane/Quelin "
                                       "netlists\nwith the .net file extension."));
    EXPECT_FALSE(SimulationInProgress);
}

TEST_F(CorvaneModuleTest, ASecondRunIsRefusedWhileOneRuns) {
    // The flag is set by hand to act as a running simulation, then cleared right after the call so
    // later tests start with it off.
    SimulationInProgress = true;
    EXPECT_EQ(Invoke("RunSimulator", testing::RunParameters("Corvane", Netlist("a.net"))), kOk);
    SimulationInProgress = false;
    EXPECT_THAT(Dialogs(), ElementsAre("Information: A simulation is currently in progress.\nStop the "
                                       "simulation and try again."));
    EXPECT_THAT(host.Client->OpenRequests, IsEmpty());
}

TEST_F(CorvaneModuleTest, UnmatchedProjectOrViewWithoutDocumentEndsSilently) {
    host.Workspace->AddProject("/p/one.prj");
    // The project named does not match the one in the workspace, so the run ends.
    EXPECT_EQ(Invoke("RunSimulator", testing::RunParameters("Corvane", Netlist("a.net"), "/p/other.prj")),
              kOk);
    EXPECT_EQ(Invoke("RunSimulator", ""), kOk);
    EXPECT_EQ(Invoke("RunSimulator", "", host.Client->CurrentView.Get()), kOk);
    // None of these three calls leaves a panel line or a dialog.
    EXPECT_THAT(testing::PanelLines(host), IsEmpty());
    EXPECT_THAT(Dialogs(), IsEmpty());
    EXPECT_FALSE(SimulationInProgress);
}

TEST_F(CorvaneModuleTest, NoInstallationIsReportedInThePanel) {
    for (const std::string& parameters :
         {std::string(), std::string(100 * 1024, 'x'), testing::RunParameters("Corvane", Netlist("a.net"))}) {
        host.Client->OpenInView(Netlist("a.net"));
        EXPECT_EQ(Invoke("RunSimulator", parameters, host.Client->CurrentView.Get()), kOk);
    }
    EXPECT_THAT(testing::PanelLines(host),
                ElementsAre("[Error] Corvane Interface: Could not locate a valid Corvane installation",
                            "[Error] Corvane Interface: Could not locate a valid Corvane installation",
                            "[Error] Corvane Interface: Could not locate a valid Corvane installation"));
    // Two of the three calls count as runs from the view and clear the panel first.
    EXPECT_EQ(host.Workspace->Panel->ClearCount, 2) << "a run from the view clears the panel first";
    EXPECT_FALSE(SimulationInProgress);
}

TEST_F(CorvaneModuleTest, DerivedFilesOfBothModes) {
    TSimulator run;
    run.NetlistPath = "/d/a.net";
    run.Mode = kQuellinMode;
    // In Quellin mode the deck is a .deck file beside the netlist, and the error file adds .err to
    // the deck.
    EXPECT_EQ(run.GetDeckPath(), "/d/a.deck");
    EXPECT_EQ(run.GetErrorFilePath(), "/d/a.deck.err");
    EXPECT_EQ(run.GetResultsFilePath(), "/d/a.sdf");
    run.Mode = kCorvaneMode;
    // In Corvane mode the netlist is the deck. The results are a .sdf beside the netlist in both
    // modes.
    EXPECT_EQ(run.GetDeckPath(), "/d/a.net");
    EXPECT_EQ(run.GetErrorFilePath(), "/d/a.net.err");
    EXPECT_EQ(run.GetResultsFilePath(), "/d/a.sdf");
}

TEST_F(CorvaneModuleTest, StatusTextsByCode) {
    EXPECT_EQ(SimulationStatusText(TSimulatorStatus::Unknown),
              "unable to retrieve the Corvane/Quellin simulation status from Corvane");
    EXPECT_EQ(SimulationStatusText(TSimulatorStatus::Warnings),
              "Corvane/Quellin simulation completed with warnings");
    EXPECT_EQ(SimulationStatusText(TSimulatorStatus::None), "no Corvane/Quellin simulation has been run");
    // Every status text fits in 255 characters.
    for (std::string_view text : kSimulationStatusTexts) EXPECT_LE(text.size(), 255u);
}

TEST_F(CorvaneModuleTest, StopWithoutARunStillSendsTheAbort) {
    simulator.Install("Complete");
    EXPECT_EQ(Invoke("StopSimulator", "anything"), kOk);
    // The abort reaches the scripted tool asynchronously, so the test polls for up to 5 seconds.
    EXPECT_TRUE(testing::Eventually([&] { return simulator.Aborts() == "Abort\n"; }, 5s))
        << simulator.Aborts();
}

TEST_F(CorvaneModuleTest, ClosingTheResultsDocumentStopsTheRun) {
    simulator.Install("Complete");
    GetSimulator()->NetlistPath = environment.Path() + "/a.net";
    GetSimulator()->Mode = kQuellinMode;
    auto other = standin::Make<standin::TDocument>(environment.Path() + "/b.sdf", nullptr);
    auto results = standin::Make<standin::TDocument>(environment.Path() + "/A.SDF", nullptr);
    // Code 8 on another document and code 7 on the results document stop nothing. A null event is
    // also accepted.
    for (auto [code, document] : {std::pair{8, other}, std::pair{7, results}}) {
        auto event = standin::Make<standin::TDocumentEvent>(code, document);
        EXPECT_EQ(module->HandleNotification(static_cast<IDocumentEvent*>(event.Get())), kOk);
    }
    EXPECT_EQ(module->HandleNotification(nullptr), kOk);
    EXPECT_EQ(simulator.Aborts(), "");

    options->DisplayGraphs = true;
    auto closing = standin::Make<standin::TDocumentEvent>(8, results);
    // With graphs shown in the simulator there is no results document of the module's own, so
    // closing one stops nothing.
    EXPECT_EQ(module->HandleNotification(static_cast<IDocumentEvent*>(closing.Get())), kOk);
    EXPECT_EQ(simulator.Aborts(), "") << "graphs shown in the simulator: no results document of ours";

    options->DisplayGraphs = false;
    // A.SDF matches a.sdf regardless of case. The run is in Quellin mode, so the abort sent is
    // AbortQuellin, and the run is marked Aborted.
    EXPECT_EQ(module->HandleNotification(static_cast<IDocumentEvent*>(closing.Get())), kOk);
    EXPECT_TRUE(testing::Eventually([&] { return simulator.Aborts() == "AbortQuellin\n"; }, 5s))
        << simulator.Aborts();
    EXPECT_TRUE(GetSimulator()->Aborted);
}

// ---- runs against the scripted simulator

class CorvaneRunTest : public CorvaneModuleTest {
protected:
    // The panel after the run, without the lines of the results library, which the scripted installation
    // lacks (WithoutResultsLibraryTheRunSaysSo shows them).
    std::vector<std::string> RunCorvane(const std::string& netlist, const std::string& project = "") {
        // Every run, however it ends, must leave SimulationInProgress cleared.
        EXPECT_EQ(Invoke("RunSimulator", testing::RunParameters("Corvane", netlist, project)), kOk);
        EXPECT_FALSE(SimulationInProgress);
        return testing::RunLinesWithoutResultsLibrary(host);
    }
};

TEST_F(CorvaneRunTest, WarningsAreReportedAndResultsStillLoaded) {
    simulator.Install("Warnings");
    const std::string netlist = Netlist("a.net");
    const auto lines = RunCorvane(netlist);
    // The warning comes first, and the lines that follow come from the scripted installation.
    EXPECT_THAT(lines, ElementsAre(RunLine("Warning", "Corvane/Quellin simulation completed with warnings"),
                                   RunLine("Error", "Could not initialise Corvane/Quellin interface"),
                                   RunLine("Error", "Could not load Corvane/Quellin simulation results")));
    ASSERT_EQ(host.Client->OpenRequests.size(), 1u);
    // The results are still opened as a Wavedat document at a.sdf, and then shown.
    EXPECT_EQ(host.Client->OpenRequests[0],
              (std::pair<std::string, std::string>("Wavedat", environment.Path() + "/a.sdf")));
    EXPECT_THAT(host.Client->ShownDocuments, ElementsAre(environment.Path() + "/a.sdf"));
}

TEST_F(CorvaneRunTest, NetlistErrorsReportTheStatusTheScriptErrorAndTheErrorListing) {
    const std::string netlist = Netlist("b.net");
    // The script writes the error listing that the run later opens.
    simulator.Install("NetlistErrors", "echo 'line 2: unknown device' > '" + netlist + ".err'");
    auto project = host.Workspace->AddProject("/p/b.prj");
    // The project is matched regardless of case, and both the results and the listing are
    // associated with it.
    EXPECT_THAT(RunCorvane(netlist, "/P/B.PRJ"),
                ElementsAre(RunLine("Error", "Corvane/Quellin simulation failed because of a netlist error"),
                            RunLine("Error", "Error running Corvane script file"),
                            RunLine("Error", "Errors occurred during Corvane/Quellin simulation")));
    EXPECT_THAT(project->AssociatedFiles, ElementsAre(environment.Path() + "/b.sdf", netlist + ".err"));
    ASSERT_EQ(host.Client->OpenRequests.size(), 2u);
    // The listing is opened as TEXT and shown last.
    EXPECT_EQ(host.Client->OpenRequests[1], (std::pair<std::string, std::string>("TEXT", netlist + ".err")));
    EXPECT_EQ(host.Client->ShownDocuments.back(), netlist + ".err");
    EXPECT_FALSE(GetSimulator()->Project) << "the project is cleared at the end of the run";

    // A second run finds the listing open and has the host read it again.
    RunCorvane(netlist);
    // The second run finds the listing already open and reloads it once instead of opening it
    // again.
    EXPECT_EQ(host.Client->Documents[1]->ReloadCount, 1);
}

TEST_F(CorvaneRunTest, WithoutResultsLibraryTheRunSaysSo) {
    simulator.Install("Complete");
    EXPECT_EQ(Invoke("RunSimulator", testing::RunParameters("Corvane", Netlist("a.net"))), kOk);
    const auto lines = testing::PanelLines(host);
    ASSERT_GE(lines.size(), 2u);
    // The full panel, unfiltered, begins with the line about the missing results library.
    EXPECT_EQ(lines[0], RunLine("Error", "Failed to initialise Corvane interface"));
    EXPECT_EQ(lines.back(), RunLine("Error", "Could not load Corvane/Quellin simulation results"));
    EXPECT_FALSE(SimulationInProgress);
}

TEST_F(CorvaneRunTest, GraphsInTheSimulatorEndWithAHintAndNoResultsDocument) {
    simulator.Install("Complete");
    options->DisplayGraphs = true;
    // Only a hint is written, and no results document is requested.
    EXPECT_THAT(RunCorvane(Netlist("a.net")),
                ElementsAre(RunLine("Hint", "Results displayed in Corvane application window")));
    EXPECT_THAT(host.Client->OpenRequests, IsEmpty());
}

// The tool waits for the run's first message pump, which shortens the start time-out from its 20 s.
TEST_F(CorvaneRunTest, AScriptThatNeverStartsTimesOut) {
    const std::string go = environment.Path() + "/go";
    // The script waits for the go file. The first pump call shortens the start time-out, then
    // creates the file, but the run has timed out by then.
    simulator.Install("Complete", "while [ ! -e '" + go + "' ]; do sleep 0.05; done; exit 0");
    platform::SetMessagePump([&] {
        if (TSimulator* run = GetSimulator(); run && run->Runner) run->Runner->StartTimeout = 1;
        std::ofstream(go).flush();
    });
    EXPECT_THAT(
        RunCorvane(Netlist("a.net")),
        ElementsAre(RunLine("Error", "Timed out waiting for Corvane script to execute.\r\n\r\nTry starting "
                                     "Corvane/Quellin and closing all open dialogs."),
                    RunLine("Error", "Error running Corvane script file")));
}

TEST_F(CorvaneRunTest, AHostCallFailingDuringARunEndsItWithAMessageAndTheNextRunStarts) {
    simulator.Install("Complete");
    auto project = host.Workspace->AddProject("/p/a.prj");
    // Associating a file with the project now fails. The run stops with that status, and Invoke
    // returns it.
    project->AssociateFileStatus = kUnexpected;
    const std::string netlist = Netlist("a.net");
    EXPECT_EQ(Invoke("RunSimulator", testing::RunParameters("Corvane", netlist, "/p/a.prj")), kUnexpected);
    EXPECT_FALSE(SimulationInProgress);
    EXPECT_THAT(
        testing::RunLinesWithoutResultsLibrary(host),
        ElementsAre(RunLine("Error", "Corvane/Quellin simulation stopped: a host operation failed with "
                                     "status 0x8000FFFF")));

    // Once the failure is cleared, the next run starts normally and associates the results.
    project->AssociateFileStatus = kOk;
    host.Workspace->Panel->Records.clear();
    EXPECT_THAT(RunCorvane(netlist, "/p/a.prj"),
                ElementsAre(RunLine("Error", "Could not initialise Corvane/Quellin interface"),
                            RunLine("Error", "Could not load Corvane/Quellin simulation results")));
    EXPECT_THAT(project->AssociatedFiles, ElementsAre(environment.Path() + "/a.sdf"));
}

TEST_F(CorvaneRunTest, AResultsDocumentThatCannotBeOpenedEndsTheRun) {
    simulator.Install("Complete", "echo ran > '" + environment.Path() + "/ran'");
    // The results document cannot be opened, so the run ends before the script runs, and the
    // script never writes its file.
    host.Client->OpenDocumentSucceeds = false;
    EXPECT_THAT(RunCorvane(Netlist("a.net")),
                ElementsAre(RunLine("Error",
                                    "Could not open Simulation Data File:" + environment.Path() + "/a.sdf")));
    EXPECT_FALSE(std::filesystem::exists(environment.Path() + "/ran"));
}

TEST_F(CorvaneRunTest, NetlistPathsThatWouldChangeTheScriptAreRefused) {
    simulator.Install("Complete");
    // A quote or a newline in the netlist path is refused, and the message names the .err path
    // built from it.
    for (const std::string name : {"a\"b.net", "a\nb.net"}) {
        host.Workspace->Panel->Records.clear();
        EXPECT_THAT(RunCorvane(environment.Path() + "/" + name),
                    ElementsAre(RunLine("Error", "Invalid character in file name: " + environment.Path() +
                                                     "/" + name + ".err"),
                                RunLine("Error", "Error running Corvane script file")));
    }
}

TEST_F(CorvaneRunTest, StopDuringARunAbortsItAndASecondRunIsRefused) {
    simulator.InstallHanging();
    int polls = 0;
    // On the second pump call a second run is attempted and refused with a dialog. On the third,
    // StopSimulator aborts the hanging run.
    platform::SetMessagePump([&] {
        ++polls;
        if (polls == 2) {
            EXPECT_EQ(Invoke("RunSimulator", testing::RunParameters("Corvane", Netlist("c.net"))), kOk);
        } else if (polls == 3) {
            EXPECT_EQ(Invoke("StopSimulator", ""), kOk);
        }
    });
    EXPECT_THAT(RunCorvane(Netlist("a.net")), ElementsAre(RunLine("Error", "Corvane script run aborted")));
    EXPECT_TRUE(testing::Eventually([&] { return simulator.Aborts() == "Abort\n"; }, 5s))
        << simulator.Aborts();
    EXPECT_THAT(Dialogs(), ElementsAre("Information: A simulation is currently in progress.\nStop the "
                                       "simulation and try again."));
    // After the abort, the run holds no runner.
    EXPECT_EQ(GetSimulator()->Runner, nullptr);
}

TEST_F(CorvaneRunTest, ClosingTheResultsDocumentDuringARunStopsIt) {
    simulator.InstallHanging();
    int polls = 0;
    platform::SetMessagePump([&] {
        // On the third pump call, a close event for the host's first document stops the hanging
        // run.
        if (++polls != 3) return;
        ASSERT_FALSE(host.Client->Documents.empty());
        auto closing = standin::Make<standin::TDocumentEvent>(8, host.Client->Documents.front());
        EXPECT_EQ(module->HandleNotification(static_cast<IDocumentEvent*>(closing.Get())), kOk);
    });
    EXPECT_THAT(RunCorvane(Netlist("a.net")), ElementsAre(RunLine("Error", "Corvane script run aborted")));
    EXPECT_TRUE(testing::Eventually([&] { return simulator.Aborts() == "Abort\n"; }, 5s))
        << simulator.Aborts();
}

TEST_F(CorvaneRunTest, ARunFromTheViewSavesTheNetlistAndRunsInQuellinModeWithoutAType) {
    simulator.Install("Complete");
    auto document = host.Client->OpenInView(Netlist("q.net"));
    document->Modified = true;
    // A modified document is saved as NET before the run, and the panel is cleared once.
    EXPECT_EQ(Invoke("RunSimulator", "", host.Client->CurrentView.Get()), kOk);
    EXPECT_THAT(document->SavedFormats, ElementsAre("NET"));
    EXPECT_EQ(host.Workspace->Panel->ClearCount, 1);
    // With no type in the parameters the run uses Quellin mode, with the netlist taken from the
    // view's document.
    EXPECT_EQ(GetSimulator()->Mode, kQuellinMode);
    EXPECT_EQ(GetSimulator()->NetlistPath, environment.Path() + "/q.net");
}

} // namespace
} // namespace corvane
