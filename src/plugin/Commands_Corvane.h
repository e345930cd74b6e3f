// The plug-in's commands: "RunSimulator", "StopSimulator" and "RunDialog_AnalysesSetup".
#pragma once

#include "plugin/ServerModule.h"

#include <string_view>

namespace corvane {

inline constexpr char kRunSimulatorCommand[] = "RunSimulator";
inline constexpr char kStopSimulatorCommand[] = "StopSimulator";
inline constexpr char kAnalysesSetupCommand[] = "RunDialog_AnalysesSetup";

inline constexpr char kGenerateReportProcess[] = "Projora:GenerateReport";
inline constexpr char kAnalysesSetupParameters[] =
    "ObjectKind=Simulator|Kind=TevSimNetlist|DoEditProperties=True|DoGenerate=False";

void RunSimulatorHandler(IHostView* view, std::string_view parameters);
void StopSimulatorHandler(IHostView* view, std::string_view parameters);
void AnalysesSetupHandler(IHostView* view, std::string_view parameters);
// Enabled exactly for a netlist (".net") of the netlist editor.
void NetlistEditorEnabler(IHostView* view, std::string_view parameters, TCommandState& state);

// The three commands, in the order the host lists them.
void RegisterCorvaneCommands(TCommandLauncher& launcher);

} // namespace corvane
