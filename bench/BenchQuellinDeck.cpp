// Conversion time of generated Quellin decks must grow linearly with their card count.
#include "quellin/QuellinBackEnd.h"

#include <benchmark/benchmark.h>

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

void BM_QuellinConvertDeck(benchmark::State& state) {
    const std::string deck = MakeDeck(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        const ComPtr<TQuellinBackEnd> backEnd = TQuellinBackEnd::Create();
        benchmark::DoNotOptimize(backEnd->Convert(deck, nullptr));
    }
    state.SetComplexityN(state.range(0));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(deck.size()));
}

BENCHMARK(BM_QuellinConvertDeck)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();

} // namespace
} // namespace corvane

BENCHMARK_MAIN();
