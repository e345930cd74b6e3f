#include "standins/simulator/SimulationCommands.h"

#include "standins/simulator/CorvaneCards.h"
#include "standins/simulator/CorvaneDialect.h"
#include "standins/simulator/EngineRun.h"
#include "standins/simulator/PointSweeps.h"
#include "standins/simulator/PreProcessor.h"
#include "standins/simulator/QuellinDialect.h"
#include "standins/simulator/SafeFiles.h"
#include "support/Text.h"

#include <ngspice/sharedspice.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <stdexcept>

namespace corvane::standin {
namespace {

constexpr auto kProgressInterval = std::chrono::milliseconds(100);

std::vector<std::string> ReadLines(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) throw EScriptError("Cannot open " + path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) {
        if (line.ends_with('\r')) line.pop_back();
        lines.push_back(std::move(line));
    }
    return lines;
}

// Options such as /noerr or /remote come before the quoted file name.
std::string_view SkipOptions(std::string_view arguments) {
    arguments = TrimBlanks(arguments);
    while (arguments.starts_with('/'))
        arguments = TrimBlanks(arguments.substr(arguments.find_first_of(" \t\"")));
    return arguments;
}

std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The progress file, replaced as a whole (a fresh file renamed over it) and not more often than people read.
class ProgressFile {
public:
    explicit ProgressFile(std::string path) : path_(std::move(path)) {}
    ~ProgressFile() { std::remove(path_.c_str()); }
    ProgressFile(const ProgressFile&) = delete;
    ProgressFile& operator=(const ProgressFile&) = delete;

    void Update(std::string_view analysis, std::string_view percent) {
        const auto now = std::chrono::steady_clock::now();
        if (analysis == analysis_ && now - written_ < kProgressInterval) return;
        analysis_ = analysis;
        written_ = now;
        const std::string fresh = path_ + ".new";
        WriteFreshFile(fresh, analysis_ + " " + std::string(percent) + "\n");
        std::rename(fresh.c_str(), path_.c_str());
    }

private:
    std::string path_;
    std::string analysis_;
    std::chrono::steady_clock::time_point written_;
};

// The index of the first vector that is no scale: a group's scale comes first.
std::size_t FirstData(const ResultGroup& group) {
    const bool hasScale =
        group.vectors.size() > 1 && group.vectors[0].xIndex < 0 && group.vectors[1].xIndex == 0;
    return hasScale ? 1 : 0;
}

// ngspice keeps an empty vector for a device current it cannot give in an analysis (such as a resistor's
// current in AC): such a vector is left out rather than served without points, with a warning when the deck
// asked for it in this analysis (it is saved for all of them).
void DropEmptyVectors(ResultGroup& group, const EngineDeck& deck, MessageWindow& messages) {
    const std::size_t first = FirstData(group);
    for (std::size_t i = group.vectors.size(); i-- > first;) {
        if (!group.vectors[i].values.empty()) continue;
        if (PrintedFor(deck, group.kind, group.vectors[i].name))
            messages.Add("Warning: no values for " + group.vectors[i].name + " in this " + group.kind +
                         " analysis");
        group.vectors.erase(group.vectors.begin() + static_cast<std::ptrdiff_t>(i));
    }
}

// The engine's outcome as result groups, named as the deck's print lines name them.
void KeepGroups(EngineOutcome& outcome, const EngineDeck& deck, const std::string& kindPrefix,
                SimulatorState& state, MessageWindow& messages,
                std::string (*name)(const EngineDeck&, const std::string&) = ResultVectorName) {
    for (ResultGroup& group : outcome.groups) {
        group.kind = kindPrefix + group.kind;
        for (ResultVector& vector : group.vectors) vector.name = name(deck, vector.name);
        DropEmptyVectors(group, deck, messages);
        const std::string added = state.results.Add(std::move(group));
        if (state.currentGroup.empty()) state.currentGroup = added;
    }
    if (deck.graphLines > 0 && !outcome.groups.empty()) state.graphSheets.push_back(++state.lastGraphSheet);
}

// A Quellin run gives what the deck's .PRINT lines ask for, beside each analysis's scale: the numbered nodes,
// the primitives' inner nodes and the pin current sensors mean nothing to the user.
// An inductor's current comes once, though both its own branch and its pin's sensor give it.
void KeepPrinted(std::vector<ResultGroup>& groups, const EngineDeck& deck) {
    for (ResultGroup& group : groups) {
        std::set<std::string> kept;
        const auto dropped = [&](const ResultVector& vector) {
            const std::string name = LowerCase(QuellinVectorName(deck, vector.name));
            return !PrintedFor(deck, "quellin_" + group.kind, name) || !kept.insert(name).second;
        };
        group.vectors.erase(
            std::remove_if(group.vectors.begin() + static_cast<std::ptrdiff_t>(FirstData(group)),
                           group.vectors.end(), dropped),
            group.vectors.end());
    }
}

// The deck with its AC analyses replaced by an operating point; none when it has no AC analysis.
std::optional<EngineDeck> OperatingPointDeck(const EngineDeck& deck) {
    EngineDeck point = deck;
    point.places.clear(); // no longer beside its lines
    const auto isAc = [](const std::string& line) { return StartsWithText(TrimBlanks(line), ".ac "); };
    if (std::erase_if(point.lines, isAc) == 0) return std::nullopt;
    std::erase_if(point.lines,
                  [](const std::string& line) { return StartsWithText(TrimBlanks(line), ".op"); });
    point.lines.insert(point.lines.end() - 1, ".op");
    return point;
}

// The engine run of a translated deck, with progress and abort; an abort ends the script.
EngineOutcome Simulate(const EngineDeck& deck, const std::string& folder, std::atomic<bool>& abort,
                       SimulatorState& state, const std::function<void(std::string_view)>& message) {
    EngineOutcome outcome;
    {
        ProgressFile progress(state.progressFile);
        EngineEvents events{
            message,
            [&](std::string_view analysis, std::string_view percent) { progress.Update(analysis, percent); },
            [&] { return abort.load(); }};
        outcome = RunEngine(state.engineProgram, deck.lines, folder, events, deck.places);
    }
    state.status = outcome.status;
    if (outcome.aborted) {
        abort = false;
        throw EScriptError("Simulation aborted");
    }
    return outcome;
}

// Run /noerr "NETLIST": the Corvane-dialect netlist simulated by ngspice; each analysis a new result group.
void Run(ScriptRun& run, std::string_view arguments, SimulatorState& state) {
    std::string_view rest = SkipOptions(arguments);
    // a name without quotes, as the extraction scripts write theirs, is one of the simulator's own files
    const std::string netlist = rest.starts_with('"') ? TakeQuoted(rest) : run.Interpreter().FilePath(rest);
    state.lastError = "Ok";
    state.currentGroup.clear();
    MessageWindow& messages = run.Interpreter().Messages();
    std::atomic<bool>& abort = run.Interpreter().Control().abortCorvane;
    std::vector<std::string> lines;
    try {
        lines = ReadLines(netlist);
    } catch (const EScriptError& error) {
        messages.Add(std::string("Error: ") + error.what());
        state.status = state.lastError = "NetlistErrors";
        return;
    }
    CorvaneCards cards = RewriteCorvaneCards(std::move(lines));
    EngineDeck deck = TranslateCorvaneDeck(std::move(cards.lines), netlist);
    deck.vectorNames.merge(cards.vectorNames);
    std::optional<PointSweep> sweep;
    try {
        sweep = ExpandPointSweep(deck);
    } catch (const std::invalid_argument& error) {
        messages.Add(std::string("Error: ") + error.what());
        state.status = state.lastError = "NetlistErrors";
        return;
    }
    for (const std::string& warning : deck.warnings) messages.Add(warning);
    state.status = "SimErrors"; // unless the engine runs and tells
    EngineOutcome outcome =
        Simulate(deck, FolderOf(netlist), abort, state, [&](std::string_view line) { messages.Add(line); });
    if (sweep) GatherPointSweep(outcome.groups, *sweep);
    KeepGroups(outcome, deck, "", state, messages);
    if (state.status != "Complete") {
        state.lastError = state.status;
        return;
    }
    // The DC operating point an AC analysis was linearised at is run when a script asks for it.
    if (std::optional<EngineDeck> point = OperatingPointDeck(deck);
        point && !sweep && !state.currentGroup.empty())
        state.operatingPointDecks[state.currentGroup] = {std::move(*point), FolderOf(netlist)};
}

// The group of the operating point of an AC analysis group, run on first use; the group itself otherwise.
std::string OperatingPointGroup(const std::string& group, SimulatorState& state) {
    if (const auto known = state.operatingPoints.find(group); known != state.operatingPoints.end())
        return known->second;
    const auto pending = state.operatingPointDecks.find(group);
    if (pending == state.operatingPointDecks.end()) return group;
    std::atomic<bool> noAbort{false}; // an operating point takes milliseconds
    EngineOutcome outcome =
        RunEngine(state.engineProgram, pending->second.first.lines, pending->second.second,
                  {[](std::string_view) {}, {}, [&] { return noAbort.load(); }});
    std::string point = group;
    for (ResultGroup& result : outcome.groups) {
        for (ResultVector& vector : result.vectors)
            vector.name = ResultVectorName(pending->second.first, vector.name);
        point = state.results.Add(std::move(result));
    }
    state.operatingPointDecks.erase(pending);
    state.operatingPoints[group] = point;
    return point;
}

// RunQuellin /remote "DECK": the Quellin-dialect deck simulated by ngspice, each analysis a result group
// "quellin_<analysis><n>". Translation errors, the engine's messages and an analysis left out go into
// DECK.err, which exists only when there is something to say.
void RunQuellin(ScriptRun& run, std::string_view arguments, SimulatorState& state) {
    std::string_view rest = SkipOptions(arguments);
    const std::string deckPath = TakeQuoted(rest);
    std::atomic<bool>& abort = run.Interpreter().Control().abortQuellin;
    MessageWindow& messages = run.Interpreter().Messages();
    std::string listing;
    const auto report = [&](std::string_view line) {
        messages.Add(line);
        listing += std::string(line) + "\n";
    };
    std::remove((deckPath + ".err").c_str());
    state.status = "NetlistErrors";
    std::vector<std::string> lines;
    try {
        lines = ReadLines(deckPath);
    } catch (const EScriptError& error) {
        report(std::string("Error: ") + error.what());
        WriteFreshFile(deckPath + ".err", listing);
        return;
    }
    const QuellinDeck deck =
        TranslateQuellinDeck(lines, ReadLines(state.installation + "/lib/quellin-primitives.lib"), deckPath);
    for (const std::string& error : deck.errors) report(error);
    for (const std::string& warning : deck.engine.warnings) report(warning);
    if (!deck.unsupported.empty()) report(deck.unsupported);
    if (deck.errors.empty()) {
        EngineOutcome outcome = Simulate(deck.engine, FolderOf(deckPath), abort, state, report);
        KeepPrinted(outcome.groups, deck.engine);
        KeepGroups(outcome, deck.engine, "quellin_", state, messages, QuellinVectorName);
        if (!deck.unsupported.empty() && state.status == "Complete") state.status = "SimErrors";
    }
    if (!listing.empty()) WriteFreshFile(deckPath + ".err", listing);
}

// PreProcessNetlist "IN" "OUT"
void PreProcess(ScriptRun&, std::string_view arguments) {
    const std::string source = TakeQuoted(arguments);
    const std::string target = TakeQuoted(arguments);
    std::string text;
    for (const std::string& line : PreProcessNetlist(ReadLines(source))) text += line + "\n";
    WriteFreshFile(target, text);
}

// DelGroup /all, or DelGroup NAME
void DelGroup(ScriptRun& run, std::string_view arguments, SimulatorState& state) {
    const std::string expanded = run.Expand(arguments);
    arguments = TrimBlanks(expanded);
    if (EqualsNoCase(arguments, "/all"))
        state.results.DeleteAll();
    else if (!state.results.Delete(arguments))
        throw EScriptError("No such group: " + std::string(arguments));
}

// RedirectMessages dup "FILE" | flush | off
void RedirectMessages(ScriptRun& run, std::string_view arguments) {
    const std::string_view mode = arguments.substr(0, arguments.find_first_of(" \t"));
    MessageWindow& messages = run.Interpreter().Messages();
    if (EqualsNoCase(mode, "dup")) {
        arguments.remove_prefix(mode.size());
        messages.CopyTo(TakeQuoted(arguments));
    } else if (EqualsNoCase(mode, "off")) {
        messages.StopCopy();
    } else if (!EqualsNoCase(mode, "flush")) { // every message is written as it comes
        throw EScriptError("Expected dup, flush or off");
    }
}

// SetGroup NAME: the group whose vectors scripts read.
void SetGroup(ScriptRun& run, std::string_view arguments, SimulatorState& state) {
    const std::string name(TrimBlanks(run.Expand(arguments)));
    if (!state.results.HasGroup(name)) throw EScriptError("No such group: " + name);
    state.currentGroup = name;
}

std::string PointText(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.15g", value);
    return text;
}

// The points of a vector as script texts, each multiplied by sign; a complex point with an imaginary part
// as "(real,imaginary)".
ScriptValue PointTexts(const ResultVector& vector, double sign) {
    ScriptValue values;
    for (std::size_t i = 0; i < vector.Points(); ++i) {
        const double real = sign * vector.values[vector.complex ? 2 * i : i];
        const double imaginary = vector.complex ? sign * vector.values[2 * i + 1] : 0;
        values.items.push_back(imaginary == 0 ? PointText(real)
                                              : "(" + PointText(real) + "," + PointText(imaginary) + ")");
    }
    return values;
}

// A vector of the current group (the newest when none was set) as its values, with its scale; "DCopGroup"
// names the group itself, and "NAME#n", the current into a device's second pin, is the negative of
// "NAME#P".
std::optional<ScriptValue> VectorValues(std::string_view name, SimulatorState& state) {
    const std::vector<std::string> groups = state.results.GroupNames();
    const std::string group = state.currentGroup.empty() ? groups.back() : state.currentGroup;
    if (EqualsNoCase(name, "DCopGroup")) return ScriptValue{{OperatingPointGroup(group, state)}};
    const bool negative = name.size() > 2 && EqualsNoCase(name.substr(name.size() - 2), "#n");
    const std::string stored =
        negative ? std::string(name.substr(0, name.size() - 1)) + "P" : std::string(name);
    const std::optional<ResultVector> vector = state.results.Vector(group, stored);
    if (!vector) return std::nullopt;
    ScriptValue values = PointTexts(*vector, negative ? -1 : 1);
    if (const std::optional<ResultVector> scale = state.results.Scale(group, stored))
        values.scale = std::make_shared<const ScriptValue>(PointTexts(*scale, 1));
    return values;
}

void CloseGraphSheet(ScriptRun&, std::string_view, SimulatorState& state) {
    if (!state.graphSheets.empty()) state.graphSheets.pop_back();
}

std::map<std::string, std::string> ReadKeyValues(const std::string& path) {
    std::map<std::string, std::string> values;
    std::ifstream file(path, std::ios::binary);
    for (std::string line; std::getline(file, line);) {
        if (line.ends_with('\r')) line.pop_back();
        const std::size_t equals = line.find('=');
        if (equals != std::string::npos)
            values[std::string(TrimBlanks(line.substr(0, equals)))] = TrimBlanks(line.substr(equals + 1));
    }
    return values;
}

} // namespace

std::vector<std::string> ReadVersionInfo(const std::string& installation) {
    std::map<std::string, std::string> values = ReadKeyValues(installation + "/version.ini");
    if (values["version"].empty()) values["version"] = "0.0";
    return {"Corvane",
            values["version"],
            values["revision"],
            "stand-in",
            values["capabilities"],
            values["display"],
            "ngspice-" NGSPICE_PACKAGE_VERSION};
}

void RegisterSimulationCommands(ScriptInterpreter& interpreter, SimulatorState& state) {
    const auto withState = [&state](void (*command)(ScriptRun&, std::string_view, SimulatorState&)) {
        return
            [&state, command](ScriptRun& run, std::string_view arguments) { command(run, arguments, state); };
    };
    interpreter.AddCommand("Run", withState(Run));
    interpreter.AddCommand("RunQuellin", withState(RunQuellin));
    interpreter.AddCommand("PreProcessNetlist", PreProcess);
    interpreter.AddCommand("DelGroup", withState(DelGroup));
    interpreter.AddCommand("RedirectMessages", RedirectMessages);
    interpreter.AddCommand("CloseGraphSheet", withState(CloseGraphSheet));
    interpreter.AddCommand("SetGroup", withState(SetGroup));
    interpreter.AddFunction(
        "GetLastError", [&state](ScriptRun&, std::string_view) { return ScriptValue{{state.lastError}}; });
    // The groups, the newest first.
    interpreter.AddFunction("groups", [&state](ScriptRun&, std::string_view) {
        std::vector<std::string> names = state.results.GroupNames();
        return ScriptValue{{names.rbegin(), names.rend()}};
    });
    interpreter.SetVectorSource([&state](std::string_view name) { return VectorValues(name, state); });
    interpreter.AddFunction("VersionInfo", [&state](ScriptRun&, std::string_view) {
        return ScriptValue{ReadVersionInfo(state.installation)};
    });
    interpreter.AddFunction("GetSimulatorStatus",
                            [&state](ScriptRun&, std::string_view) { return ScriptValue{{state.status}}; });
    interpreter.AddFunction("GetCurrentGraph", [&state](ScriptRun&, std::string_view) {
        return ScriptValue{{state.graphSheets.empty() ? "-1" : std::to_string(state.graphSheets.back())}};
    });
}

} // namespace corvane::standin
