// The simulator's own commands: version, status, graph sheets, result groups, message copies, the Corvane run
// through ngspice, the pre-processor and the Quellin run.
#pragma once

#include "standins/simulator/CorvaneDialect.h"
#include "standins/simulator/ResultStore.h"
#include "standins/simulator/ScriptInterpreter.h"

#include <map>
#include <string>
#include <vector>

namespace corvane::standin {

struct SimulatorState {
    ResultStore results;
    std::string status = "None";  // status word of the last run
    std::vector<int> graphSheets; // open graph sheets, the current one last
    int lastGraphSheet = 0;
    std::string installation;                           // the folder holding bin/ and version.ini
    std::string engineProgram;                          // cvngspice
    std::string progressFile;                           // rewritten while a simulation runs
    std::string currentGroup;                           // whose vectors scripts read; empty: the newest
    std::string lastError = "Ok";                       // of the last Run: "Ok", or its status
    std::map<std::string, std::string> operatingPoints; // AC group -> the group of its DC operating point
    // AC group -> the deck of its operating point and the folder it runs in, until a script asks for it
    std::map<std::string, std::pair<EngineDeck, std::string>> operatingPointDecks;
};

// version.ini of the installation: version, revision, capabilities, display; a missing file gives "0.0".
// The seven answers of VersionInfo().
std::vector<std::string> ReadVersionInfo(const std::string& installation);

void RegisterSimulationCommands(ScriptInterpreter& interpreter, SimulatorState& state);

} // namespace corvane::standin
