// The stand-in's simulation engine: runs one circuit, read from standard input, through ngspice's shared
// library and writes its messages, progress and results as records (EngineProtocol.h) to standard output.
// One process per simulation, so that whatever ngspice does to its process (a crash on a bad deck, an exit,
// state left behind) never reaches the stand-in.
#include "standins/simulator/EngineProtocol.h"
#include "standins/simulator/SafeFiles.h"
#include "support/Text.h"

#include <ngspice/sharedspice.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <iterator>
#include <map>
#include <sys/prctl.h>
#include <unistd.h>

namespace corvane::standin {
namespace {

enum class Phase { Parsing, Running };

struct Outcome {
    Phase phase = Phase::Parsing;
    bool netlistError = false;
    bool convergenceFail = false;
    bool runError = false;
    std::map<std::string, std::string> scales; // plot type name (tran1) -> its scale vector
};

Outcome outcome;

void Send(RecordKind kind, std::string_view payload) {
    WriteAll(STDOUT_FILENO, EncodeRecord(kind, payload));
}

// ngspice's standard error carries its errors and warnings; its standard output is a listing nobody reads
// on a good run, so it stays out of the message window (and of the error file the plug-in opens).
int OnOutput(char* text, int, void*) {
    std::string_view line(text);
    if (!line.starts_with("stderr ")) return 0;
    const std::optional<std::string_view> message = EngineMessage(line.substr(7));
    if (!message) return 0;
    line = *message;
    Send(RecordKind::Message, line);
    const bool error = ContainsText(line.substr(0, 5), "error");
    if (outcome.phase == Phase::Parsing || ContainsText(line, "circuit not parsed")) {
        outcome.netlistError = outcome.netlistError || error;
    } else if (ContainsText(line, "timestep too small") || ContainsText(line, "iteration limit") ||
               ContainsText(line, "convergence")) {
        outcome.convergenceFail = true;
    } else if (error || ContainsText(line, "simulation(s) aborted")) {
        outcome.runError = true;
    }
    return 0;
}

// "tran: 42.5%" becomes "tran 42.5"; the other texts ("--ready--", "Source Deck") are not progress.
int OnStatus(char* text, int, void*) {
    const std::string_view status(text);
    const std::size_t colon = status.find(':');
    if (colon == std::string_view::npos || !status.ends_with('%')) return 0;
    std::string_view percent = status.substr(colon + 1, status.size() - colon - 2);
    while (percent.starts_with(' ')) percent.remove_prefix(1);
    Send(RecordKind::Progress, std::string(status.substr(0, colon)) + " " + std::string(percent));
    return 0;
}

// ngspice gives up on itself: report and leave, since its state is no longer fit to read results from.
int OnExit(int status, NG_BOOL, NG_BOOL, int, void*) {
    Send(RecordKind::Message, "Simulator stopped with status " + std::to_string(status));
    Send(RecordKind::End, outcome.phase == Phase::Parsing ? "NetlistErrors" : "SimErrors");
    std::_Exit(0);
}

int OnData(pvecvaluesall, int, int, void*) {
    return 0; // ngspice's transient analysis needs this callback, though the results are read at the end
}

int OnPlotStart(pvecinfoall plot, int, void*) {
    for (int i = 0; i < plot->veccount; ++i)
        if (plot->vecs[i]->pdvec == plot->vecs[0]->pdvecscale)
            outcome.scales[plot->type] = plot->vecs[i]->vecname;
    return 0;
}

// ngspice's own vector types, in the order of its simulation_types.
std::string PhysicalType(int type) {
    static const char* const names[] = {"PT_NONE", "PT_SECOND",   "PT_HERTZ",   "PT_VOLT",
                                        "PT_AMP",  "PT_VOLTSQRT", "PT_AMPSQRT", "PT_VOLT2",
                                        "PT_AMP2", "PT_VOLT2T",   "PT_AMP2T"};
    return type >= 0 && type < static_cast<int>(std::size(names)) ? names[type] : "PT_UNKNOWN";
}

ResultVector ReadVector(const std::string& plot, const std::string& name) {
    ResultVector vector;
    vector.name = name;
    const std::string path = plot + "." + name;
    const pvector_info info = ngGet_Vec_Info(const_cast<char*>(path.c_str()));
    if (!info || info->v_length <= 0) return vector;
    vector.physicalType = PhysicalType(info->v_type);
    const auto length = static_cast<std::size_t>(info->v_length);
    if (info->v_realdata) {
        vector.values.assign(info->v_realdata, info->v_realdata + length);
    } else if (info->v_compdata) {
        vector.complex = true;
        for (std::size_t i = 0; i < length; ++i) {
            vector.values.push_back(info->v_compdata[i].cx_real);
            vector.values.push_back(info->v_compdata[i].cx_imag);
        }
    }
    return vector;
}

// The plot's vectors, its scale first; every other vector has the scale as its x vector. The scale of an
// AC or noise sweep is a complex frequency with no imaginary part: it goes out real.
ResultGroup ReadPlot(const std::string& plot) {
    ResultGroup group;
    group.kind = plot.substr(0, plot.find_last_not_of("0123456789") + 1);
    const auto scale = outcome.scales.find(plot);
    const bool hasScale = scale != outcome.scales.end() && group.kind != "op";
    if (hasScale) {
        ResultVector x = ReadVector(plot, scale->second);
        if (x.complex) {
            const std::size_t points = x.Points();
            for (std::size_t i = 0; i < points; ++i) x.values[i] = x.values[2 * i];
            x.values.resize(points);
            x.complex = false;
        }
        group.vectors.push_back(std::move(x));
    }
    char** names = ngSpice_AllVecs(const_cast<char*>(plot.c_str()));
    for (int i = 0; names && names[i]; ++i) {
        if (hasScale && names[i] == scale->second) continue;
        group.vectors.push_back(ReadVector(plot, names[i]));
        if (hasScale) group.vectors.back().xIndex = 0;
    }
    return group;
}

std::vector<std::string> ReadDeck() {
    std::vector<std::string> lines;
    for (std::string line; std::getline(std::cin, line);) {
        if (line.ends_with('\r')) line.pop_back();
        lines.push_back(std::move(line));
    }
    return lines;
}

int Main() {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL); // never outlive the stand-in that waits for us
    // ngspice then reads the spinit installed with it (which loads its code models), from the folder it was
    // built for, and no other.
    ::unsetenv("SPICE_SCRIPTS");
    ::unsetenv("SPICE_LIB_DIR");
    std::vector<std::string> deck = ReadDeck();
    std::vector<char*> lines;
    for (std::string& line : deck) lines.push_back(line.data());
    lines.push_back(nullptr);

    ngSpice_Init(OnOutput, OnStatus, OnExit, OnData, OnPlotStart, nullptr, nullptr);
    ngSpice_Circ(lines.data());
    if (!outcome.netlistError) {
        outcome.phase = Phase::Running;
        ngSpice_Command(const_cast<char*>("run"));
    }
    // ngspice lists the newest plot first and keeps its constants in "const".
    std::vector<std::string> plots;
    for (char** names = ngSpice_AllPlots(); names && *names; ++names)
        if (std::string_view(*names) != "const") plots.insert(plots.begin(), *names);
    for (const std::string& plot : plots) Send(RecordKind::Group, EncodeGroup(ReadPlot(plot)));
    Send(RecordKind::End, outcome.netlistError      ? "NetlistErrors"
                          : outcome.convergenceFail ? "ConvergenceFail"
                          : outcome.runError        ? "SimErrors"
                                                    : "Complete");
    std::_Exit(0); // ngspice's own teardown is not needed, and not to be trusted after a failed run
}

} // namespace
} // namespace corvane::standin

int main() {
    std::signal(SIGPIPE, SIG_IGN);
    try {
        return corvane::standin::Main();
    } catch (const std::exception& error) {
        std::cerr << "cvngspice: " << error.what() << '\n';
        return 1;
    }
}
