// lumora-host: a stand-in of the host's simulation server and user interface. "simulate" converts a deck
// with the Corvane back end, runs it on the simulator and loads the new results into a waveform document,
// which it saves with its chart images.
#include "corvane/CorvaneBackEnd.h"
#include "platform/Files.h"
#include "results/CorvaneInterface.h"
#include "simulator/Installation.h"
#include "simulator/SimulationScripts.h"
#include "standins/host/StandInHost.h"
#include "standins/host/StandInNetlist.h"
#include "support/Utf16.h"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace corvane;

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

constexpr std::string_view kUsage =
    "usage: lumora-host simulate DECK [--engine corvane] [--simulator DIR]\n"
    "Converts DECK into DECK.net, runs it on the simulator installed in DIR (default: the build tree's\n"
    "stand-in simulator) and saves the new results as the waveform document DECK.sdf with one chart image\n"
    "per analysis (DECK.sdf.1.svg, ...). The message panel is printed as it fills.\n";

struct TOptions {
    std::string Deck;
    std::string SimulatorDir = CORVANE_STANDIN_SIM_DIR;
};

struct EUsage {
    std::string Message;
};

// A failed step: its text goes to standard error and the program ends with kExitFailed.
struct EFailed {
    std::string Message;
};

TOptions ParseArguments(const std::vector<std::string_view>& arguments) {
    if (arguments.empty() || arguments[0] != "simulate") throw EUsage{"expected the sub-command simulate"};
    TOptions options;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string_view argument = arguments[i];
        if (argument == "--engine" || argument == "--simulator") {
            if (++i == arguments.size()) throw EUsage{std::string(argument) + " needs a value"};
            if (argument == "--simulator") {
                options.SimulatorDir = arguments[i];
            } else if (arguments[i] != "corvane") {
                throw EUsage{"unknown engine: " + std::string(arguments[i]) + " (only corvane can run here)"};
            }
        } else if (argument.starts_with("-")) {
            throw EUsage{"unknown option: " + std::string(argument)};
        } else if (!options.Deck.empty()) {
            throw EUsage{"more than one DECK"};
        } else {
            // The simulator runs in a folder of its own: every path it gets is absolute.
            options.Deck = std::filesystem::absolute(std::filesystem::path(argument)).string();
        }
    }
    if (options.Deck.empty()) throw EUsage{"missing DECK"};
    return options;
}

// DECK without its extension, with another one.
std::string Beside(const std::string& deck, std::string_view extension) {
    return std::filesystem::path(deck).replace_extension(extension).string();
}

std::string ReadFile(const std::string& path) {
    std::ifstream file(platform::Utf8Path(path), std::ios::binary);
    if (!file) throw EUsage{"cannot read " + path};
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

// The deck converted by the Corvane back end, its messages on the panel.
std::string ConvertDeck(const std::string& deckPath) {
    const std::string bytes = ReadFile(deckPath);
    const auto netlist = standin::BuildNetlistFromDeck(bytes, deckPath);
    WideString converted;
    if (CreateCorvaneBackEnd()->ConvertDeck(Utf8ToWide(bytes), netlist.Get(), converted) != kOk)
        throw EFailed{"the conversion of " + deckPath + " failed"};
    return WideToUtf8(converted);
}

std::vector<std::string> GroupsBefore() {
    std::vector<std::string> groups;
    TcvInterfaceWrapper wrapper(nullptr);
    if (wrapper.Connect()) wrapper.ListGroups(groups);
    return groups;
}

void RunSimulation(const std::string& netlistPath, const std::string& errorPath) {
    TRunSimulation_Corvane run(netlistPath, errorPath);
    run.EndTimeout = 600; // seconds: a script the simulator stops early never writes its end marker
    const bool ran = run.Run();
    if (platform::FileExists(errorPath))
        std::cout << "Simulator messages (" << errorPath << "):\n" << ReadFile(errorPath);
    if (!ran) throw EFailed{"the run failed: " + run.ErrorText};
    if (run.Status != TSimulatorStatus::Complete && run.Status != TSimulatorStatus::Warnings)
        throw EFailed{"the simulator did not complete the run (status " +
                      std::to_string(static_cast<int>(run.Status)) + ")"};
}

int Simulate(const TOptions& options) {
    standin::TStandInHost host;
    host.Dialogs.EchoToStandardError = true;
    host.Workspace->Panel->Echo = &std::cout;
    const auto server = host.LoadSimServer();
    server->Options->InstallPath = options.SimulatorDir;
    server->Options->DisplayGraphs = true;
    if (!InstallationValid(false)) throw EUsage{"no simulator installation in " + options.SimulatorDir};

    const std::string netlistPath = Beside(options.Deck, ".net");
    const std::string resultsPath = Beside(options.Deck, ".sdf");
    const std::string errorPath = netlistPath + ".err";
    platform::WriteNewFile(netlistPath, ConvertDeck(options.Deck));
    std::cout << "Netlist: " << netlistPath << std::endl;

    const std::vector<std::string> before = GroupsBefore();
    RunSimulation(netlistPath, errorPath);

    ComPtr<IHostDocument> document;
    Check(host.Client->OpenDocument(u"Wavedat", Utf8ToWide(resultsPath), document.Put()));
    TcvInterfaceWrapper wrapper(nullptr);
    if (!wrapper.Connect()) throw EFailed{"cannot connect to the simulator's results"};
    std::string error;
    if (!wrapper.LoadNewResults(resultsPath, netlistPath, error, before))
        throw EFailed{"loading the results failed" + (error.empty() ? "" : ": " + error)};
    wrapper.Disconnect();

    const std::vector<std::string> images = host.Client->Waveforms.back()->Save();
    std::cout << "Waveform document: " << resultsPath << '\n';
    for (const std::string& image : images) std::cout << "Chart image: " << image << '\n';
    return kExitOk;
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string_view> arguments(argv + 1, argv + argc);
    if (!arguments.empty() && (arguments[0] == "--help" || arguments[0] == "-h")) {
        std::cout << kUsage;
        return kExitOk;
    }
    try {
        return Simulate(ParseArguments(arguments));
    } catch (const EUsage& error) {
        std::cerr << "lumora-host: " << error.Message << '\n' << kUsage.substr(0, kUsage.find('\n') + 1);
        return kExitUsage;
    } catch (const EFailed& error) {
        std::cerr << "lumora-host: " << error.Message << '\n';
        return kExitFailed;
    } catch (const std::exception& error) {
        std::cerr << "lumora-host: " << error.what() << '\n';
        return kExitFailed;
    }
}
