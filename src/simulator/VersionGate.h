// Quellin runs need a simulator with the Quellin interface, version 5.3j or later.
#pragma once

#include "simulator/SimulationScripts.h"

#include <string>

namespace corvane {

// Run modes.
inline constexpr int kCorvaneMode = 0;
inline constexpr int kQuellinMode = 1;

// True when the run may go on; on false, message says why. Only Quellin runs ask the simulator; a version
// query that fails lets the run go on, to fail later with its own messages.
bool CheckVersion(int mode, std::string& message);

// The rule itself, on a version answer.
bool VersionSupportsQuellin(const std::array<std::string, TGetVersionInfoScriptRunner::kVersionItems>& info,
                            std::string& message);

} // namespace corvane
