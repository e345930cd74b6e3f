// One simulation run: the files of a netlist, the run script, the results brought into the host and the
// simulator's error listing.
#pragma once

#include "host/api/HostInterfaces.h"
#include "simulator/SimulationScripts.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

inline constexpr char kSimulationInProgressText[] =
    "A simulation is currently in progress.\nStop the simulation and try again.";
inline constexpr char kCannotRunWrongEditorText[] = "Cannot run simulation\rWrong editor: ";
inline constexpr char kNetlistExtensionText[] =
    "Corvane/Quellin Simulations can only be run on Corvane/Quelin netlists\nwith the .net file extension.";
inline constexpr char kNoInstallationFoundText[] = "Could not locate a valid Corvane installation";
inline constexpr char kCannotOpenResultsText[] = "Could not open Simulation Data File:";
inline constexpr char kScriptErrorText[] = "Error running Corvane script file";
inline constexpr char kCannotLoadResultsText[] = "Could not load Corvane/Quellin simulation results";
inline constexpr char kResultsInSimulatorText[] = "Results displayed in Corvane application window";
inline constexpr char kSimulationErrorsText[] = "Errors occurred during Corvane/Quellin simulation";
inline constexpr char kCannotInitialiseInterfaceText[] = "Could not initialise Corvane/Quellin interface";
// A host operation failed during a run: the text with the status in hexadecimal.
std::string HostFailureText(HResult status);

inline constexpr char kNetlistEditorName[] = "Edrana";
inline constexpr char kResultsDocumentKind[] = "Wavedat";
inline constexpr char kTextDocumentKind[] = "TEXT";

// The text of each status of the run script, by its code.
inline constexpr std::size_t kStatusTextCount = 9;
extern const std::array<std::string_view, kStatusTextCount> kSimulationStatusTexts;
std::string_view SimulationStatusText(TSimulatorStatus status);

// The document of a command's view, with the name of the editor that owns it.
struct TViewDocument {
    ComPtr<IHostDocument> Document;
    std::string Editor;
    std::string FileName;
};
// None when there is no view, no document or no owning editor.
std::optional<TViewDocument> ReadViewDocument(IHostView* view);
// A ".net" file of the netlist editor (letter case ignored).
bool IsNetlistOfNetlistEditor(const TViewDocument& document);

// True while "RunSimulator" runs; a second run is refused.
extern bool SimulationInProgress;

class TSimulator {
public:
    // The netlist of the view's document when it is a netlist of the netlist editor; dialogs say why not.
    bool AcquireNetlistFromView(IHostView* view);
    // The open project whose full path is path (letter case ignored).
    bool SelectProject(std::string_view path);
    void Run();
    // Ends a run: tells the simulator to abort and stops the wait of the run script.
    void Stop();
    bool RunScript();
    void SendAbort();
    bool ResultsGoToHost() const;
    ComPtr<IHostDocument> OpenResultsDocument();
    bool LoadResults();
    void SnapshotResultGroups();
    void ShowErrorFile();
    bool ErrorFileExists() const;

    std::string GetDeckPath() const;
    std::string GetErrorFilePath() const;
    std::string GetResultsFilePath() const;

    std::string NetlistPath;
    ComPtr<IHostProject> Project;
    std::uint8_t Mode = 0;                        // Corvane until a run says otherwise
    TRunSimulationScriptRunner* Runner = nullptr; // only while RunScript runs
    std::vector<std::string> ExistingGroups;
    bool Aborted = false;
};

// The process-wide simulator of the module, or none.
TSimulator* GetSimulator();
void SetSimulator(TSimulator* simulator);

} // namespace corvane
