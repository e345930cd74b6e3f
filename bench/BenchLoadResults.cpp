// Loading results: a transient group of 20 vectors of about 1,000,000 points each, from the running stand-in
// simulator through the results library (socket transfer included) into a stand-in waveform document.
// Reports points per second (items_per_second). A run of 3,000,000 points is loaded and saved (the document,
// its chart images and its viewer page), with the seconds of each and the document's bytes per point.
#include "results/CorvaneInterface.h"
#include "simulator/SimulationScripts.h"
#include "standins/host/StandInHost.h"
#include "standins/simulator/Channel.h"
#include "support/Utf16.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>

namespace corvane {
namespace {

// A pulse into a chain of 17 resistors and capacitors: time, the source's node and current and 17 nodes are
// 20 vectors; a step of 1 ns over 1 ms gives about a million points.
std::string MakeTwentyVectorDeck() {
    std::string deck = "* 20 vectors of a million points\nV1 in 0 PULSE(0 1 0 10u 10u 200u 500u)\n";
    std::string previous = "in";
    for (int i = 1; i <= 17; ++i) {
        const std::string node = "n" + std::to_string(i);
        deck += "R" + std::to_string(i) + " " + previous + " " + node + " 1k\n";
        deck += "C" + std::to_string(i) + " " + node + " 0 1n\n";
        previous = node;
    }
    return deck + ".TRAN 1n 1m 0 1n\n.END\n";
}

// time, in, out and the source's current: four waves of 750,000 points.
std::string MakeThreeMillionPointDeck() {
    return "* 3 million points\nV1 in 0 PULSE(0 1 0 10u 10u 200u 500u)\nR1 in out 1k\nC1 out 0 10n\n"
           "*GRAPH out analysis=\"tran\" curveLabel=\"out\"\n*GRAPH in analysis=\"tran\" curveLabel=\"in\"\n"
           ".TRAN 1n 749.999u 0 1n\n.END\n";
}

// One stand-in host at a time, shared by the fixtures.
standin::TStandInHost& Host() {
    static standin::TStandInHost host;
    return host;
}

// A temporary directory of its own, the simulated group and the simulator that holds it, ended at the end of
// the program.
class TLoadFixture {
public:
    explicit TLoadFixture(const std::string& deck) {
        std::string pattern = (std::filesystem::temp_directory_path() / "bench-results-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("no temporary directory");
        directory_ = pattern;
        ::setenv("TMPDIR", directory_.c_str(), 1);
        host_.LoadSimServer()->Options->InstallPath = CORVANE_STANDIN_SIM_DIR;
        standin::LoadSettings().PointLimit = std::numeric_limits<std::size_t>::max();
        deck_ = directory_ + "/bench.net";
        std::ofstream(deck_) << deck;
        TRunSimulation_Corvane run(deck_, deck_ + ".err");
        run.EndTimeout = 0;
        Simulated = run.Run() && run.Status == TSimulatorStatus::Complete;
        pidFile_ = standin::GetStandInPaths().pid;
    }
    ~TLoadFixture() {
        std::ifstream pidFile(pidFile_);
        int id = 0;
        if (pidFile >> id && id > 0) ::kill(id, SIGTERM);
        std::error_code ignored;
        std::filesystem::remove_all(directory_, ignored);
    }

    // Loads the group into a fresh document; the number of points added, or 0 on failure.
    std::size_t Load(int document) {
        // Each fixture talks to its own simulator.
        ::setenv("TMPDIR", directory_.c_str(), 1);
        const std::string path = directory_ + "/bench" + std::to_string(document) + ".sdf";
        ComPtr<IHostDocument> opened;
        Check(host_.Client->OpenDocument(u"Wavedat", Utf8ToWide(path), opened.Put()));
        TcvInterfaceWrapper wrapper(nullptr);
        std::string error;
        if (!wrapper.Connect() || !wrapper.LoadNewResults(path, deck_, error, {})) return 0;
        std::size_t points = 0;
        for (const auto& chart : host_.Client->Waveforms.back()->Charts)
            for (const auto& wave : chart->Waves) points += wave->Points.size();
        return points;
    }
    // Saves the loaded document; its size in bytes.
    std::uintmax_t Save() {
        const standin::TChartCollection& document = *host_.Client->Waveforms.back().Get();
        document.Save();
        return std::filesystem::file_size(document.Path);
    }
    void Close() {
        standin::CloseChartCollection(*host_.Client->Waveforms.back().Get());
        host_.Client->Waveforms.clear();
    }

    bool Simulated = false;

private:
    std::string directory_;
    standin::TStandInHost& host_ = Host();
    std::string deck_;
    std::string pidFile_;
};

void BM_LoadTransientGroup(benchmark::State& state) {
    static TLoadFixture fixture(MakeTwentyVectorDeck());
    if (!fixture.Simulated) {
        state.SkipWithError("the stand-in simulator did not run the deck");
        return;
    }
    std::size_t points = 0;
    int document = 0;
    for (auto _ : state) {
        const std::size_t loaded = fixture.Load(++document);
        fixture.Close();
        if (loaded == 0) state.SkipWithError("loading failed");
        points += loaded;
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(points));
    state.counters["points"] =
        static_cast<double>(points) / static_cast<double>(std::max<std::int64_t>(state.iterations(), 1));
}

BENCHMARK(BM_LoadTransientGroup)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_LoadAndSaveThreeMillionPoints(benchmark::State& state) {
    static TLoadFixture fixture(MakeThreeMillionPointDeck());
    if (!fixture.Simulated) {
        state.SkipWithError("the stand-in simulator did not run the deck");
        return;
    }
    using TClock = std::chrono::steady_clock;
    double load = 0, save = 0, bytesPerPoint = 0, points = 0;
    int document = 0;
    for (auto _ : state) {
        const auto start = TClock::now();
        const std::size_t loaded = fixture.Load(++document);
        const auto loadedAt = TClock::now();
        const std::uintmax_t bytes = loaded ? fixture.Save() : 0;
        const auto savedAt = TClock::now();
        fixture.Close();
        if (loaded == 0) state.SkipWithError("loading failed");
        load += std::chrono::duration<double>(loadedAt - start).count();
        save += std::chrono::duration<double>(savedAt - loadedAt).count();
        points = static_cast<double>(loaded);
        bytesPerPoint = static_cast<double>(bytes) / std::max(points, 1.0);
    }
    const double runs = static_cast<double>(std::max<std::int64_t>(state.iterations(), 1));
    state.counters["points"] = points;
    state.counters["load_s"] = load / runs;
    state.counters["save_s"] = save / runs;
    state.counters["bytes_per_point"] = bytesPerPoint;
}

BENCHMARK(BM_LoadAndSaveThreeMillionPoints)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
} // namespace corvane

BENCHMARK_MAIN();
