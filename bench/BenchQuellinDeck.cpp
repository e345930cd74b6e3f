// Conversion time of generated Quellin decks must grow linearly with their card count.
#include "host/Messages.h"
#include "quellin/QuellinBackEnd.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

namespace corvane {
namespace {

// A mix of the cards the frame and its handlers see most: devices on fresh and shared nodes, couplings,
// sources, plot requests and analyses; ten cards per round.
std::string MakeDeck(int cards) {
    std::string deck = "* generated\n.TRAN 1n 1u\n.OPTIONS GMIN=1n\n";
    for (int i = 0; i < cards; i += 10) {
        const std::string n = std::to_string(i);
        deck += "R" + n + " n" + n + " n" + std::to_string(i + 1) + " 1k TC1=1m\n";
        deck += "C" + n + " n" + n + " 0 1n IC=1\n";
        deck += "L" + n + " n" + n + " m" + n + " 10u\n";
        deck += "L" + n + "b m" + n + " 0 40u\n";
        deck += "K" + n + " L" + n + " L" + n + "b 0.9\n";
        deck += "D" + n + " m" + n + " n" + n + " D-MOD IC=0.7\n";
        deck += "M" + n + " d" + n + " g" + n + " s" + n + " 0 NCH L=1u\n";
        deck += "*PLOT tran p q R" + n + "[i] n" + n + "\n";
        deck += "V" + n + " m" + n + " 0 PULSE(0 5 1u 10n 10n 4u 10u)\n";
        deck += "B" + n + " d" + n + " 0 V=V(n" + n + ")*2+1\n";
    }
    return deck;
}

// Converts the deck of state.range(0) cards on a fresh back end per iteration.
void ConvertRepeatedly(benchmark::State& state, std::string (*makeDeck)(int cards)) {
    const std::string deck = makeDeck(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        const ComPtr<TQuellinBackEnd> backEnd = TQuellinBackEnd::Create();
        benchmark::DoNotOptimize(backEnd->Convert(deck, nullptr));
    }
    state.SetComplexityN(state.range(0));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(deck.size()));
}

void BM_QuellinConvertDeck(benchmark::State& state) {
    ConvertRepeatedly(state, MakeDeck);
}

BENCHMARK(BM_QuellinConvertDeck)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();

// Model and subcircuit cards of every kind, ten per round: switch, diode, Zener, bipolar and MOSFET models,
// an ordinary definition with its instance, a transformer, a primitive wrapper with its instance and a node
// map. Each diode, Zener and MOSFET model asks the simulator, which is not installed: the lookup fails at
// once.
std::string MakeModelDeck(int cards) {
    std::string deck = "* generated\n";
    for (int i = 0; i < cards; i += 10) {
        const std::string n = std::to_string(i);
        deck += ".MODEL SW" + n + " SW(VT=1 RON=1MEG ROFF=1)\n";
        deck += ".MODEL D" + n + " D(IS=1e-14 N=1.5)\n";
        deck += ".MODEL DZ" + n + " D(BV=5.1)\n";
        deck += ".MODEL Q" + n + " NPN(BF=100)\n";
        deck += ".MODEL M" + n + " NMOS(VTO=2)\n";
        deck += ".SUBCKT AMP" + n + " in out PARAMS: G=1\nR1 in out {G}\n.ENDS AMP" + n + "\n";
        deck += "X" + n + " n" + n + " n" + std::to_string(i + 1) + " AMP" + n + " PARAMS: G=2\n";
        deck += ".SUBCKT IDEALTRANS p" + n + " q s t PARAMS: RATIO=2\nE1 s t p q 2\n.ENDS\n";
        deck += ".SUBCKT QUELLIN_VCQPOS_W" + n + " 1 2 3 4 PARAMS: RON=1 IC=0\n.ENDS\n";
        deck += "X$S" + n + " a b c 0 QUELLIN_VCQPOS_W" + n + " PARAMS: IC=0\n";
        deck += "*NODE_MAP A n" + n + "\n";
    }
    return deck;
}

class TSilentDialogs final : public IDialogService {
public:
    void ShowModalDialog(DialogKind, std::string_view, std::string_view) override {}
};

void BM_QuellinConvertModelsAndSubcircuits(benchmark::State& state) {
    // No settings folder, so no installation is found; no dialog reaches the console.
#ifdef _WIN32
    _putenv_s("XDG_CONFIG_HOME", "/nonexistent");
#else
    setenv("XDG_CONFIG_HOME", "/nonexistent", 1);
#endif
    TSilentDialogs dialogs;
    SetDialogService(&dialogs);
    ConvertRepeatedly(state, MakeModelDeck);
    SetDialogService(nullptr);
}

BENCHMARK(BM_QuellinConvertModelsAndSubcircuits)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();

} // namespace
} // namespace corvane

BENCHMARK_MAIN();
