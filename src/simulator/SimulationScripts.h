// The scripts the plug-in has the simulator run: the version query, the run script of each mode and the
// netlist pre-processor.
#pragma once

#include "netlist/LineHelpers.h"
#include "simulator/CorvaneScriptRunner.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace corvane {

// The simulator's status word after a run; Unknown for any other answer or none.
enum class TSimulatorStatus : std::uint8_t {
    Unknown = 0,
    Paused = 1,
    InProgress = 2,
    ConvergenceFail = 3,
    SimErrors = 4,
    NetlistErrors = 5,
    Warnings = 6,
    Complete = 7,
    None = 8,
};

// The status of a word, compared without regard to case; the whole text must be the word.
TSimulatorStatus StatusFromWord(std::string_view word);

class TGetVersionInfoScriptRunner : public TCorvaneScriptRunner {
public:
    static constexpr std::size_t kVersionItems = 7;

    TGetVersionInfoScriptRunner();

    // 0 and 3 kept unread; 1 "major.minor", 2 revision letters, 4 capability words, 5 display version.
    std::array<std::string, kVersionItems> VersionInfo;

protected:
    void WriteScriptBody(TScriptFile& script) override;
    // True exactly when the answer has seven lines.
    bool ReadResults() override;
};

// The part the two run scripts share: clearing the message window, closing graphs, asking the status.
class TRunSimulationScriptRunner : public TCorvaneScriptRunner {
public:
    using TCorvaneScriptRunner::TCorvaneScriptRunner;

    TSimulatorStatus Status = TSimulatorStatus::Unknown;

protected:
    void WriteClearMessages(TScriptFile& script) const;
    // Only when the host's Corvane settings ask for it.
    void WriteCloseGraphs(TScriptFile& script) const;
    void WriteStatusQuery(TScriptFile& script) const;
    // Status from the answer's first line; false when there is no answer file.
    bool ReadResults() override;
};

class TRunSimulation_Corvane : public TRunSimulationScriptRunner {
public:
    TRunSimulation_Corvane(std::string netlistFile, std::string errorFile);

    std::string NetlistFile;
    std::string ErrorFile; // the simulator's messages of the run

protected:
    void WriteScriptBody(TScriptFile& script) override;
    bool ReadResults() override;
};

class TRunSimulation_Quellin : public TRunSimulationScriptRunner {
public:
    TRunSimulation_Quellin(std::string netlistFile, std::string deckFile);

    std::string NetlistFile;
    std::string DeckFile; // the pre-processed netlist the Quellin run reads

protected:
    void WriteScriptBody(TScriptFile& script) override;
};

class TPreProcessNetlistScriptRunner : public TCorvaneScriptRunner {
public:
    TPreProcessNetlistScriptRunner(std::string sourceFile, std::string targetFile);

    std::string SourceFile;
    std::string TargetFile;

protected:
    void WriteScriptBody(TScriptFile& script) override;
};

// Erases the error file when every line of it is empty: the run orchestration takes an existing error file
// as the sign of errors.
void DeleteEmptyErrorFile(const std::string& errorFile);

// Runs the simulator's pre-processor over the lines in place. On any failure the user is told in an error
// dialog, the lines stay as they were and the answer is false; nothing is raised.
bool PreProcessNetlistLines(TLineList& lines);

} // namespace corvane
