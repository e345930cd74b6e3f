/*
 * Drives one simulation of a netlist. AcquireNetlistFromView fixes the netlist path from a netlist
 * editor view and saves unsaved edits. Run then checks the installation and version, erases the
 * old error listing and records the existing result groups. Next it runs the Corvane or Quellin
 * script, and either loads the results into an opened results document or leaves them in the
 * simulator's window. The deck, error-listing and results paths are all derived from NetlistPath
 * and Mode. Runner is set only while RunScript runs, so Stop can flag both this object and the
 * live runner before asking the installed simulator to abort.
 */
#include "plugin/Simulator.h"

#include "host/HostSettings.h"
#include "host/Messages.h"
#include "host/api/HostExports.h"
#include "platform/Files.h"
#include "platform/PlatformError.h"
#include "results/CorvaneInterface.h"
#include "simulator/Installation.h"
#include "simulator/SimulatorProgram.h"
#include "simulator/VersionGate.h"
#include "support/Text.h"
#include "support/Utf16.h"

namespace corvane {

// Indexed by the numeric value of TSimulatorStatus. SimulationStatusText uses at(), so a status
// beyond the nine entries throws std::out_of_range.
const std::array<std::string_view, kStatusTextCount> kSimulationStatusTexts = {
    "unable to retrieve the Corvane/Quellin simulation status from Corvane",
    "Corvane/Quellin simulator was paused during execution",
    "Corvane/Quellin simulation in progress",
    "Corvane/Quellin simulation failed because of non-convergence",
    "Corvane/Quellin simulation failed because of a run time error",
    "Corvane/Quellin simulation failed because of a netlist error",
    "Corvane/Quellin simulation completed with warnings",
    "Corvane/Quellin simulation successful",
    "no Corvane/Quellin simulation has been run",
};

bool SimulationInProgress = false;

namespace {

// Set only through SetSimulator; the simulator it points to is not owned here.
TSimulator* processSimulator = nullptr;

std::string ReadWide(HResult status, const WideString& text) {
    // The host call's status passes through Check before the UTF-16 text is converted to UTF-8.
    Check(status);
    return WideToUtf8(text);
}

// Clears a field when the scope ends, also when an error escapes.
template <typename T> class TResetOnExit {
public:
    explicit TResetOnExit(T& field) : field_(field) {}
    TResetOnExit(const TResetOnExit&) = delete;
    TResetOnExit& operator=(const TResetOnExit&) = delete;
    // Assigns a value-initialised T: a null pointer for Runner, a default ComPtr for Project.
    ~TResetOnExit() { field_ = T(); }

private:
    T& field_;
};

// The run script, with a private directory that cannot be made safe, a script that cannot be written or a
// tool that cannot start reported as failures of the run.
bool RunScriptReportingErrors(TSimulator& simulator) {
    try {
        return simulator.RunScript();
    } catch (const platform::EPlatformError& error) {
        ReportMessage(simulator.Project.Get(), MessageKind::Error, error.what());
        return false;
    }
}

std::string DirectoryOfPath(std::string_view path) {
    // The parent folder as UTF-8 text: "C:/work/a.net" gives "C:/work", and a bare file name gives
    // an empty string.
    const std::u8string directory = platform::Utf8Path(path).parent_path().u8string();
    return std::string(directory.begin(), directory.end());
}

} // namespace

std::string HostFailureText(HResult status) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string hex = "0x";
    // Eight hex digits from the top nibble down, zero-padded: status 1 gives "0x00000001". Masking
    // with 0xF keeps each digit in range even for a negative status.
    for (int shift = 28; shift >= 0; shift -= 4) hex += digits[(status >> shift) & 0xF];
    return "Corvane/Quellin simulation stopped: a host operation failed with status " + hex;
}

std::string_view SimulationStatusText(TSimulatorStatus status) {
    return kSimulationStatusTexts.at(static_cast<std::size_t>(status));
}

TSimulator* GetSimulator() {
    return processSimulator;
}
void SetSimulator(TSimulator* simulator) {
    processSimulator = simulator;
}

std::string TSimulator::GetDeckPath() const {
    // Corvane mode uses the netlist itself; the other mode uses the netlist path with its
    // extension forced to "deck".
    return Mode == kCorvaneMode ? NetlistPath : ForceFileNameExtension(NetlistPath, "deck");
}
std::string TSimulator::GetErrorFilePath() const {
    // The listing is named after the deck, so in Corvane mode "a.net" gives "a.net.err".
    return GetDeckPath() + ".err";
}
std::string TSimulator::GetResultsFilePath() const {
    return ForceFileNameExtension(NetlistPath, "sdf");
}

bool TSimulator::SelectProject(std::string_view path) {
    // Project is cleared first, so a failed search leaves none selected. Null projects are
    // skipped, and the first path match, ignoring case, wins.
    Project.Reset();
    auto workspace = GetWorkspace();
    if (!workspace) return false;
    std::int32_t count = 0;
    Check(workspace->GetProjectCount(count));
    for (std::int32_t index = 0; index < count; ++index) {
        ComPtr<IHostProject> project;
        Check(workspace->GetProject(index, project.Put()));
        if (!project) continue;
        WideString fullPath;
        if (SameText(ReadWide(project->GetFullPath(fullPath), fullPath), path)) {
            Project = project;
            return true;
        }
    }
    return false;
}

std::optional<TViewDocument> ReadViewDocument(IHostView* view) {
    if (!view) return std::nullopt;
    TViewDocument read;
    // The document reference is kept in the result so callers can query or save the document
    // later.
    Check(view->GetDocument(read.Document.Put()));
    if (!read.Document) return std::nullopt;
    ComPtr<IHostModule> owner;
    Check(read.Document->GetOwnerModule(owner.Put()));
    if (!owner) return std::nullopt;
    WideString text;
    read.Editor = ReadWide(owner->GetModuleName(text), text);
    read.FileName = ReadWide(read.Document->GetFileName(text), text);
    return read;
}

bool IsNetlistOfNetlistEditor(const TViewDocument& document) {
    return SameText(document.Editor, kNetlistEditorName) &&
           SameText(VfsExtractFileExt(document.FileName), ".net");
}

bool TSimulator::AcquireNetlistFromView(IHostView* view) {
    // Both fields are cleared up front, so every failing return leaves no netlist or project from
    // an earlier run.
    NetlistPath.clear();
    Project.Reset();
    const std::optional<TViewDocument> document = ReadViewDocument(view);
    if (!document) return false;
    // The editor is checked on its own first so the dialog can name the wrong editor; the next
    // check can then only fail on the extension.
    if (!SameText(document->Editor, kNetlistEditorName)) {
        ShowErrorDialog(kCannotRunWrongEditorText + document->Editor);
        return false;
    }
    if (!IsNetlistOfNetlistEditor(*document)) {
        ShowErrorDialog(kNetlistExtensionText);
        return false;
    }
    // The message panel is cleared before the run, so earlier messages don't mix with this run's.
    if (auto workspace = GetWorkspace()) {
        ComPtr<IMessagePanel> panel;
        Check(workspace->GetMessagePanel(panel.Put()));
        if (panel) Check(panel->Clear());
    }
    NetlistPath = document->FileName;
    bool modified = false;
    Check(document->Document->GetModified(modified));
    // Unsaved edits are saved first, so the simulator reads what the editor shows.
    if (modified) Check(document->Document->Save(u"NET"));
    return true;
}

void TSimulator::Run() {
    // The project of one run never becomes the message target of the next, however this run ends.
    TResetOnExit<ComPtr<IHostProject>> clearProject(Project);
    if (!InstallationValid(true)) {
        ReportMessage(Project.Get(), MessageKind::Error, kNoInstallationFoundText);
        return;
    }
    std::string versionMessage;
    if (!CheckVersion(Mode, versionMessage)) {
        // A failed version check with an empty message reports nothing.
        if (!versionMessage.empty()) ReportMessage(Project.Get(), MessageKind::Error, versionMessage);
        return;
    }
    // Reset only after both checks pass. Stop sets it, and it keeps the script-error message below
    // from being reported after an abort.
    Aborted = false;
    // The old listing is erased first, so a listing found later comes from this run.
    EraseFile(GetErrorFilePath());
    // Groups present before the run are recorded and later passed to LoadNewResults.
    SnapshotResultGroups();

    const bool toHost = ResultsGoToHost();
    // At most one branch reports. If opening the results fails, the script is not run at all. A
    // script failure after an abort stays silent. Otherwise results are loaded into the host or,
    // in the simulator case, a hint is shown unless a listing exists.
    if (toHost && !OpenResultsDocument()) {
        ReportMessage(Project.Get(), MessageKind::Error, kCannotOpenResultsText + GetResultsFilePath());
    } else if (!RunScriptReportingErrors(*this)) {
        if (!Aborted) ReportMessage(Project.Get(), MessageKind::Error, kScriptErrorText);
    } else if (toHost) {
        if (!LoadResults()) ReportMessage(Project.Get(), MessageKind::Error, kCannotLoadResultsText);
    } else if (!ErrorFileExists()) {
        ReportMessage(Project.Get(), MessageKind::Hint, kResultsInSimulatorText);
    }

    // Checked after every branch, including an open failure, so any listing left by the simulator
    // is attached to the project and shown.
    if (ErrorFileExists()) {
        if (Project) Check(Project->AssociateFile(Utf8ToWide(GetErrorFilePath())));
        ShowErrorFile();
        ReportMessage(Project.Get(), MessageKind::Error, kSimulationErrorsText);
    }
}

bool TSimulator::ResultsGoToHost() const {
    auto options = GetCorvaneOptions();
    // With no options object the results go to the host; otherwise they do only when showing
    // graphs in the simulator is off.
    if (!options) return true;
    bool display = false;
    Check(options->GetDisplayGraphs(display));
    return !display;
}

ComPtr<IHostDocument> TSimulator::OpenResultsDocument() {
    const std::string resultsPath = GetResultsFilePath();
    // The results file is associated with the project before opening. With no host client there is
    // no document, which Run reports as an open failure.
    if (Project) Check(Project->AssociateFile(Utf8ToWide(resultsPath)));
    IHostClient* client = GetHostClient();
    if (!client) return nullptr;
    ComPtr<IHostDocument> document;
    Check(client->OpenDocument(Utf8ToWide(kResultsDocumentKind), Utf8ToWide(resultsPath), document.Put()));
    if (document) Check(client->ShowDocument(document.Get()));
    return document;
}

bool TSimulator::RunScript() {
    std::unique_ptr<TRunSimulationScriptRunner> runner;
    if (Mode == kCorvaneMode) {
        runner = std::make_unique<TRunSimulation_Corvane>(NetlistPath, GetErrorFilePath());
    } else {
        runner = std::make_unique<TRunSimulation_Quellin>(NetlistPath, GetDeckPath());
    }
    Runner = runner.get();
    // clearRunner is declared after runner, so it is destroyed first: Runner is reset before the
    // runner object is freed, and Stop never sees a dangling pointer.
    TResetOnExit<TRunSimulationScriptRunner*> clearRunner(Runner);
    runner->PumpMessages = true;
    runner->EndTimeout = 0; // a simulation may take as long as it takes
    // A script that cannot start reports its own error text.
    if (!runner->Run()) {
        ReportMessage(Project.Get(), MessageKind::Error, runner->ErrorText);
        return false;
    }
    // Paused and Warnings report a warning but count as success, and the three failure statuses
    // fail the run. Any other status, including success, passes silently.
    switch (runner->Status) {
    case TSimulatorStatus::Paused:
    case TSimulatorStatus::Warnings:
        ReportMessage(Project.Get(), MessageKind::Warning, SimulationStatusText(runner->Status));
        return true;
    case TSimulatorStatus::ConvergenceFail:
    case TSimulatorStatus::SimErrors:
    case TSimulatorStatus::NetlistErrors:
        ReportMessage(Project.Get(), MessageKind::Error, SimulationStatusText(runner->Status));
        return false;
    default:
        return true;
    }
}

void TSimulator::SnapshotResultGroups() {
    ExistingGroups.clear();
    TcvInterfaceWrapper results(Project.Get());
    // If the interface cannot connect, the list stays empty.
    if (!results.Connect()) return;
    results.ListGroups(ExistingGroups);
    results.Disconnect();
}

bool TSimulator::LoadResults() {
    TcvInterfaceWrapper results(Project.Get());
    if (!results.Connect()) {
        ReportMessage(Project.Get(), MessageKind::Error, kCannotInitialiseInterfaceText);
        return false;
    }
    std::string errorText;
    const bool loaded = results.LoadNewResults(GetResultsFilePath(), NetlistPath, errorText, ExistingGroups);
    // A failed load is reported only when the interface gave error text; disconnect follows either
    // outcome once connected.
    if (!loaded && !errorText.empty()) ReportMessage(Project.Get(), MessageKind::Error, errorText);
    results.Disconnect();
    return loaded;
}

bool TSimulator::ErrorFileExists() const {
    // Only a listing this run's simulator wrote: in a shared folder another user may hold the name.
    return VfsFileExists(GetErrorFilePath()) && platform::IsOwnPlainFile(GetErrorFilePath());
}

void TSimulator::ShowErrorFile() {
    if (!ErrorFileExists()) return;
    IHostClient* client = GetHostClient();
    if (!client) return;
    const WideString path = Utf8ToWide(GetErrorFilePath());
    ComPtr<IHostDocument> document;
    Check(client->GetDocumentByPath(path, document.Put()));
    // A listing that is already open is reloaded instead of being opened a second time; either way
    // it is then shown.
    if (document) {
        Check(document->Reload());
    } else {
        Check(client->OpenDocument(Utf8ToWide(kTextDocumentKind), path, document.Put()));
    }
    if (document) Check(client->ShowDocument(document.Get()));
}

void TSimulator::Stop() {
    // The wait of a running script ends even when the abort request cannot be sent.
    Aborted = true;
    // Runner is set only during RunScript, so outside a run only the flag and the abort request
    // take effect.
    if (Runner) Runner->Aborted = true;
    SendAbort();
}

void TSimulator::SendAbort() {
    // Without an installation there is no simulator to tell, and a tool path relative to the netlist's folder
    // must never be started.
    if (FindInstallDir(false).empty()) return;
    // The request is made in the netlist's folder. Any mode other than Quellin sends the Corvane
    // abort.
    SendSimulatorRequest(Mode == kQuellinMode ? kAbortQuellin : kAbortCorvane, DirectoryOfPath(NetlistPath));
}

} // namespace corvane
