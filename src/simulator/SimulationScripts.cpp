/*
 * Builds the simulator scripts for the version query, the two run modes and the netlist
 * pre-processor, and reads back the answers they leave in OutputFile. Each runner adds its
 * commands in WriteScriptBody; where ReadResults is overridden, it parses the answer file after
 * the run and erases it. The two run scripts share clearing the message window, optionally closing
 * graphs and echoing the status word. The Corvane run also sends the simulator's messages to an
 * error file, which is erased afterwards when blank. PreProcessNetlistLines writes the lines to a
 * temporary file, runs the pre-processor over it and reads the result back into the same list.
 */
#include "simulator/SimulationScripts.h"

#include "host/HostSettings.h"
#include "host/Messages.h"
#include "platform/Files.h"
#include "platform/PlatformError.h"
#include "simulator/Installation.h"
#include "support/Text.h"

#include <fstream>
#include <optional>

namespace corvane {
namespace {

// Used when the pre-processor run reports success but its target file cannot be opened.
constexpr char kPreProcessorWroteNothingText[] = "Corvane did not write the pre-processed netlist";

// The lines of a text file, with the carriage returns of CR LF ends removed; none when it cannot be opened.
std::optional<TLineList> ReadLines(const std::string& path) {
    // Binary mode passes line ends through unchanged, which is why a trailing CR is removed by
    // hand below.
    std::ifstream file(platform::Utf8Path(path), std::ios::binary);
    if (!file) return std::nullopt;
    TLineList lines;
    for (std::string line; std::getline(file, line);) {
        if (line.ends_with('\r')) line.pop_back();
        lines.push_back(std::move(line));
    }
    return lines;
}

// Every script here echoes with /file first and with /append afterwards, so the answer file builds
// up one value per line in script order.
std::string EchoToFile(const std::string& outputFile, std::string_view expression) {
    return "  Echo /file   " + TScriptFile::Quote(outputFile) + " {" + std::string(expression) + "}";
}

std::string PreProcessLine(const std::string& source, const std::string& target) {
    return "PreProcessNetlist " + TScriptFile::Quote(source) + " " + TScriptFile::Quote(target);
}

} // namespace

// A linear search of the table that returns the first whole-word, case-blind match. For example,
// "complete" gives Complete, while "Complete " with a trailing blank gives Unknown.
TSimulatorStatus StatusFromWord(std::string_view word) {
    static constexpr std::pair<std::string_view, TSimulatorStatus> kWords[] = {
        {"Paused", TSimulatorStatus::Paused},
        {"InProgress", TSimulatorStatus::InProgress},
        {"ConvergenceFail", TSimulatorStatus::ConvergenceFail},
        {"SimErrors", TSimulatorStatus::SimErrors},
        {"NetlistErrors", TSimulatorStatus::NetlistErrors},
        {"Warnings", TSimulatorStatus::Warnings},
        {"Complete", TSimulatorStatus::Complete},
        {"None", TSimulatorStatus::None},
    };
    for (const auto& [text, status] : kWords)
        if (SameText(word, text)) return status;
    return TSimulatorStatus::Unknown;
}

TGetVersionInfoScriptRunner::TGetVersionInfoScriptRunner()
    : TCorvaneScriptRunner("LumoraGetVersionInfo", "") {}

// Item 0 is echoed with /file and items 1 to 6 with /append, so line i of the answer holds
// simulator_version[i].
void TGetVersionInfoScriptRunner::WriteScriptBody(TScriptFile& script) {
    script.Add("Let simulator_version = VersionInfo()");
    script.Add(EchoToFile(OutputFile, "simulator_version[0]"));
    for (std::size_t i = 1; i < kVersionItems; ++i)
        script.Add("  Echo /append " + TScriptFile::Quote(OutputFile) + " {simulator_version[" +
                   std::to_string(i) + "]}");
}

bool TGetVersionInfoScriptRunner::ReadResults() {
    std::optional<TLineList> lines = ReadLines(OutputFile);
    // A missing answer file returns false and leaves VersionInfo as it was.
    if (!lines) return false;
    platform::EraseFile(OutputFile);
    // At most seven lines are copied. Extra lines are ignored, and with fewer lines the later
    // entries keep their previous text.
    for (std::size_t i = 0; i < kVersionItems && i < lines->size(); ++i) VersionInfo[i] = (*lines)[i];
    return lines->size() == kVersionItems;
}

void TRunSimulationScriptRunner::WriteClearMessages(TScriptFile& script) const {
    script.Add("ClearMessageWindow");
}

void TRunSimulationScriptRunner::WriteCloseGraphs(TScriptFile& script) const {
    if (!CloseGraphsEnabled()) return;
    script.Add("while GetCurrentGraph() <> '-1'");
    script.Add("    CloseGraphSheet");
    script.Add("endwhile");
    script.Add("DelGroup /all");
}

void TRunSimulationScriptRunner::WriteStatusQuery(TScriptFile& script) const {
    script.Add("Let simulator_status = GetSimulatorStatus()");
    script.Add(EchoToFile(OutputFile, "simulator_status"));
}

bool TRunSimulationScriptRunner::ReadResults() {
    // Reset first, so a missing or empty answer yields Unknown rather than the previous run's
    // status.
    Status = TSimulatorStatus::Unknown;
    std::optional<TLineList> lines = ReadLines(OutputFile);
    if (!lines) return false;
    // Only the first line counts. An empty file still returns true, with the status left Unknown.
    if (!lines->empty()) Status = StatusFromWord(lines->front());
    platform::EraseFile(OutputFile);
    return true;
}

TRunSimulation_Corvane::TRunSimulation_Corvane(std::string netlistFile, std::string errorFile)
    : TRunSimulationScriptRunner("LumoraRunCorvane", ""), NetlistFile(std::move(netlistFile)),
      ErrorFile(std::move(errorFile)) {}

void TRunSimulation_Corvane::WriteScriptBody(TScriptFile& script) {
    WriteClearMessages(script);
    WriteCloseGraphs(script);
    // The capture must be switched on before Run and flushed before it is switched off, so that
    // all of the run's messages reach ErrorFile.
    script.Add("RedirectMessages dup " + TScriptFile::Quote(ErrorFile));
    script.Add("Run /noerr " + TScriptFile::Quote(NetlistFile));
    script.Add("RedirectMessages flush");
    script.Add("RedirectMessages off");
    WriteStatusQuery(script);
}

bool TRunSimulation_Corvane::ReadResults() {
    const bool read = TRunSimulationScriptRunner::ReadResults();
    // Runs whether or not the status could be read, so a blank error file never remains to be
    // taken as a sign of errors.
    DeleteEmptyErrorFile(ErrorFile);
    return read;
}

TRunSimulation_Quellin::TRunSimulation_Quellin(std::string netlistFile, std::string deckFile)
    : TRunSimulationScriptRunner("LumoraRunQuellin", ""), NetlistFile(std::move(netlistFile)),
      DeckFile(std::move(deckFile)) {}

void TRunSimulation_Quellin::WriteScriptBody(TScriptFile& script) {
    WriteClearMessages(script);
    WriteCloseGraphs(script);
    // Pre-processing must come before RunQuellin, which reads DeckFile.
    script.Add(PreProcessLine(NetlistFile, DeckFile));
    script.Add("RunQuellin /remote " + TScriptFile::Quote(DeckFile));
    WriteStatusQuery(script);
}

TPreProcessNetlistScriptRunner::TPreProcessNetlistScriptRunner(std::string sourceFile, std::string targetFile)
    : TCorvaneScriptRunner("LumoraPreProcessNetlist", ""), SourceFile(std::move(sourceFile)),
      TargetFile(std::move(targetFile)) {}

void TPreProcessNetlistScriptRunner::WriteScriptBody(TScriptFile& script) {
    script.Add(PreProcessLine(SourceFile, TargetFile));
}

void DeleteEmptyErrorFile(const std::string& errorFile) {
    {
        // The inner scope closes the stream before the file is erased. A missing file returns at
        // once.
        std::ifstream file(platform::Utf8Path(errorFile), std::ios::binary);
        if (!file) return;
        for (std::string line; std::getline(file, line);)
            if (!line.empty() && line != "\r") return;
    }
    platform::EraseFile(errorFile);
}

bool PreProcessNetlistLines(TLineList& lines) {
    std::string source;
    std::string target;
    // The guard erases both temporary files on every exit, including success and exceptions. Empty
    // names are skipped when creation stopped before assigning them. It holds references, so it
    // sees the names assigned later, and it is declared after the strings so it is destroyed
    // before them.
    struct EraseFiles {
        const std::string& source;
        const std::string& target;
        ~EraseFiles() {
            if (!source.empty()) platform::EraseFile(source);
            if (!target.empty()) platform::EraseFile(target);
        }
    } eraseFiles{source, target};

    std::string errorText;
    try {
        std::string directory = GetTempDir();
        directory.pop_back();
        source = platform::CreateUniqueFile(directory, "Pro");
        target = platform::CreateUniqueFile(directory, "Pro");
        std::string text;
        // Every line, the last one included, ends in CR LF. For example, {"a","b"} becomes
        // "a\r\nb\r\n".
        for (const std::string& line : lines) text += line + "\r\n";
        platform::WriteNewFile(source, text);
        // Only the name was wanted: whether the simulator wrote the target shows in whether it exists.
        platform::EraseFile(target);

        TPreProcessNetlistScriptRunner runner(source, target);
        if (runner.Run()) {
            if (std::optional<TLineList> processed = ReadLines(target)) {
                // lines is replaced only here, so on every failure path the caller keeps its
                // original lines.
                lines = std::move(*processed);
                return true;
            }
            errorText = kPreProcessorWroteNothingText;
        } else {
            errorText = runner.ErrorText;
        }
    } catch (const platform::EPlatformError& error) {
        errorText = error.what();
    }
    ShowErrorDialog(errorText);
    return false;
}

} // namespace corvane
