// The cost of the whole simulation chain (run script written, handed over by cvcommand, simulated by the
// stand-in, status read) against ngspice alone (the stand-in's engine process on the same netlist), for a
// small transient and one that takes ngspice over a second. The runner polls its marker files every 500 ms,
// so the chain's overhead over ngspice is the chain minus the engine; the goal is under 600 ms (100 ms beyond
// one polling interval).
#include "platform/UserInterface.h"
#include "simulator/Installation.h"
#include "simulator/SimulationScripts.h"
#include "standins/simulator/Channel.h"
#include "standins/simulator/EngineRun.h"
#include "tests/simulator/SimulatorTestSupport.h"

#include <benchmark/benchmark.h>

#include <csignal>
#include <fstream>
#include <sstream>

namespace corvane {
namespace {

constexpr char kSmallDeck[] = "* small transient\nV1 in 0 PULSE(0 1 0 1n 1n 10m 20m)\nR1 in out 1k\n"
                              "C1 out 0 1u\n.tran 10u 5m\n.PRINT tran V(out)\n.PRINT tran I(R1#P)\n.end\n";
constexpr char kLongDeck[] =
    "* long transient\nV1 in 0 SIN(0 1 1k)\nD1 in out DMOD\nR1 out 0 1k\nC1 out 0 1u\n"
    ".model DMOD D IS=1e-14\n.tran 20n 40m\n.end\n";

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    return lines;
}

// One private environment for all runs, with the stand-in installation registered; the simulator it starts
// is ended by its id at the end.
class Chain {
public:
    Chain() { environment_.SetRegistryCommand("\"" CORVANE_STANDIN_SIM_DIR "/bin/corvane\" \"%1\""); }
    ~Chain() {
        std::ifstream file(standin::GetStandInPaths().pid);
        int id = 0;
        if (file >> id && id > 0) ::kill(id, SIGTERM);
    }
    std::string Netlist(const std::string& name, const std::string& deck) const {
        const std::string path = environment_.Path() + "/" + name + ".net";
        std::ofstream(path, std::ios::binary) << deck;
        return path;
    }

private:
    testing::PrivateEnvironment environment_;
};

Chain& TheChain() {
    static Chain chain;
    return chain;
}

void Engine(benchmark::State& state, const char* deck) {
    const std::vector<std::string> lines = Lines(deck);
    for (auto _ : state) {
        const standin::EngineOutcome outcome =
            standin::RunEngine(CORVANE_STANDIN_SIM_DIR "/bin/cvngspice", lines, "", {});
        if (outcome.status != "Complete") state.SkipWithError("ngspice failed");
    }
}

void WholeChain(benchmark::State& state, const char* deck) {
    const std::string netlist = TheChain().Netlist("bench", deck);
    for (auto _ : state) {
        TRunSimulation_Corvane runner(netlist, netlist + ".err");
        runner.EndTimeout = 0;
        if (!runner.Run() || runner.Status != TSimulatorStatus::Complete) state.SkipWithError("run failed");
    }
}

BENCHMARK_CAPTURE(Engine, small_transient, kSmallDeck)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(WholeChain, small_transient, kSmallDeck)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Engine, long_transient, kLongDeck)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
BENCHMARK_CAPTURE(WholeChain, long_transient, kLongDeck)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

} // namespace
} // namespace corvane

BENCHMARK_MAIN();
