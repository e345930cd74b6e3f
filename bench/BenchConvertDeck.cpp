// Conversion time of generated Corvane decks must grow linearly with their card count; peak heap is reported
// against the deck's size.
#include "BenchDeck.h"
#include "HeapCounter.h"
#include "corvane/CorvaneBackEnd.h"
#include "support/Utf16.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>

namespace corvane {
namespace {

// The benchmark loop over ConvertDeck: answers the most heap one call added on top of its input; units
// receives the length of the converted text.
std::size_t ConvertEachIteration(benchmark::State& state, const WideString& deck, std::size_t& units) {
    const ComPtr<ISimBackEnd> backEnd = CreateCorvaneBackEnd();
    std::size_t peakDuringCall = 0;
    for (auto _ : state) {
        WideString converted;
        const std::size_t before = bench::LiveHeapBytes();
        bench::ResetHeapPeak();
        if (backEnd->ConvertDeck(deck, nullptr, converted) != kOk) state.SkipWithError("conversion failed");
        peakDuringCall = std::max(peakDuringCall, bench::PeakHeapBytes() - before);
        units = converted.size();
    }
    return peakDuringCall;
}

void BM_CorvaneConvertDeck(benchmark::State& state) {
    const std::string text = bench::MakeCorvaneDeck(state.range(0));
    const WideString deck = Utf8ToWide(text);
    std::size_t units = 0;
    const std::size_t peakDuringCall = ConvertEachIteration(state, deck, units);
    const double deckBytes = static_cast<double>(text.size());
    state.SetComplexityN(state.range(0));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
    state.counters["deck_MB"] = deckBytes / 1e6;
    // Heap the call adds on top of its 16-bit input, and with the input counted, per byte of UTF-8 deck.
    state.counters["extra_per_byte"] = static_cast<double>(peakDuringCall) / deckBytes;
    state.counters["peak_per_byte"] =
        static_cast<double>(peakDuringCall + deck.size() * sizeof(char16_t)) / deckBytes;
}

BENCHMARK(BM_CorvaneConvertDeck)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

// One *PLOT card with many items (2 million make an 8 MB line whose output is about 200 MB): heap per item
// must stay the same as the card grows.
void BM_CorvanePlotLine(benchmark::State& state) {
    std::string text = "R1 out 0 1k\n*PLOT TRAN 0 0";
    for (std::int64_t i = 0; i < state.range(0); ++i) text += " A=n" + std::to_string(i % 1000);
    std::size_t convertedUnits = 0;
    const std::size_t peakDuringCall = ConvertEachIteration(state, Utf8ToWide(text), convertedUnits);
    const auto items = static_cast<double>(state.range(0));
    state.SetComplexityN(state.range(0));
    state.counters["deck_MB"] = static_cast<double>(text.size()) / 1e6;
    state.counters["output_MB"] = static_cast<double>(convertedUnits * sizeof(char16_t)) / 1e6;
    state.counters["heap_per_item"] = static_cast<double>(peakDuringCall) / items;
}

BENCHMARK(BM_CorvanePlotLine)
    ->Arg(200000)
    ->Arg(2000000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

} // namespace
} // namespace corvane

BENCHMARK_MAIN();
