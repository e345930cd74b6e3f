/*
 * Carries out the plug-in's three commands and registers them with the launcher. RunSimulator
 * parses the host's parameters, chooses the netlist mode, the project and the netlist source, then
 * runs the simulator while a module-wide flag marks a run in progress. StopSimulator forwards to
 * the simulator, and the analyses setup asks the host to run its report process. The simulator is
 * reached through GetSimulator, which stays null until the module sets it.
 */
#include "plugin/Commands_Corvane.h"

#include "host/Messages.h"
#include "host/ParameterList.h"
#include "host/api/HostExports.h"
#include "plugin/Simulator.h"
#include "simulator/VersionGate.h"
#include "support/Text.h"
#include "support/Utf16.h"

namespace corvane {
namespace {

// Set for exactly the time of one "RunSimulator", also when an error escapes.
class TRunInProgress {
public:
    // The flag is set on construction and cleared on destruction, so early returns and exceptions
    // both clear it.
    TRunInProgress() { SimulationInProgress = true; }
    TRunInProgress(const TRunInProgress&) = delete;
    TRunInProgress& operator=(const TRunInProgress&) = delete;
    ~TRunInProgress() { SimulationInProgress = false; }
};

TSimulator& Simulator() {
    TSimulator* simulator = GetSimulator();
    // Throws when the module has not registered a simulator, or has already cleared it.
    if (!simulator) throw std::logic_error("no simulator: the module is not created");
    return *simulator;
}

} // namespace

void RunSimulatorHandler(IHostView* view, std::string_view parameters) {
    // A request that arrives while a run is active, for example while the host's messages are
    // processed during a wait, only shows a notice.
    if (SimulationInProgress) {
        ShowInfoDialog(kSimulationInProgressText);
        return;
    }
    TParameterList items;
    items.Parse(parameters);
    // Created after parsing but before any step that can return, so the early returns below also
    // clear the flag.
    TRunInProgress inProgress;
    TSimulator& simulator = Simulator();

    std::string value;
    // "Corvane" in NetlistType, compared case-insensitively, selects Corvane mode; any other
    // value, or no NetlistType at all, selects Quellin.
    simulator.Mode = items.GetParameterItem("NetlistType", value) && SameText(value, "Corvane")
                         ? kCorvaneMode
                         : kQuellinMode;
    // When SelectProject returns false, the command ends without running.
    if (items.GetParameterItem("ProjectFullPath", value) && !simulator.SelectProject(value)) return;
    // An explicit File1 is used as it stands; otherwise the netlist comes from the view, and if
    // that fails the command ends.
    if (items.GetParameterItem("File1", value)) {
        simulator.NetlistPath = value;
    } else if (!simulator.AcquireNetlistFromView(view)) {
        return;
    }
    try {
        simulator.Run();
    } catch (const EHostError& error) {
        // The panel says why the run ended; the host still gets the failure.
        ReportMessage(nullptr, MessageKind::Error, HostFailureText(error.Status()));
        throw;
    }
}

void StopSimulatorHandler(IHostView*, std::string_view) {
    Simulator().Stop();
}

void AnalysesSetupHandler(IHostView* view, std::string_view) {
    IHostClient* client = GetHostClient();
    if (!client) return;
    auto runner = QueryAs<IProcessRunner>(client);
    if (!runner) return;
    // The host takes a buffer of 256 characters, of which 255 are usable.
    WideString buffer = Utf8ToWide(kAnalysesSetupParameters);
    Check(runner->RunProcess(Utf8ToWide(kGenerateReportProcess), buffer, 255, view));
}

void NetlistEditorEnabler(IHostView* view, std::string_view, TCommandState& state) {
    const std::optional<TViewDocument> document = ReadViewDocument(view);
    // -1 enables the command and 0 disables it.
    state.Enabled = document && IsNetlistOfNetlistEditor(*document) ? -1 : 0;
}

void RegisterCorvaneCommands(TCommandLauncher& launcher) {
    launcher.RegisterCommand(kRunSimulatorCommand, RunSimulatorHandler, NetlistEditorEnabler);
    launcher.RegisterCommand(kStopSimulatorCommand, StopSimulatorHandler);
    launcher.RegisterCommand(kAnalysesSetupCommand, AnalysesSetupHandler, NetlistEditorEnabler);
}

} // namespace corvane
