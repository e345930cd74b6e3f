// Runs one circuit through the ngspice worker (cvngspice) in a child process and collects what it reports.
#pragma once

#include "standins/simulator/DeckFiles.h"
#include "standins/simulator/ResultStore.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::standin {

struct EngineEvents {
    std::function<void(std::string_view line)> message;
    std::function<void(std::string_view analysis, std::string_view percent)> progress;
    std::function<bool()> abortRequested; // asked every few tens of milliseconds
};

struct EngineOutcome {
    std::string status; // "Complete", "NetlistErrors", "ConvergenceFail" or "SimErrors"
    bool aborted = false;
    std::vector<ResultGroup> groups; // in the order the analyses ran
};

// deck: the lines ngspice reads, title line first, made whole first (DeckFiles.h): the files its .include and
// .lib lines name are read from deckFolder (for relative names) and every .control block is left out. The
// worker runs in the private directory, whose empty .spiceinit is the only one ngspice reads. An abort kills
// the worker at once. The engine's messages name the lines of the files the deck came from, as places says
// for the deck's own lines.
EngineOutcome RunEngine(const std::string& workerProgram, const std::vector<std::string>& deck,
                        const std::string& deckFolder, const EngineEvents& events,
                        const std::vector<LinePlace>& places = {});

// The worker installed beside the running program.
std::string EngineProgramPath();

} // namespace corvane::standin
