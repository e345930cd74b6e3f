// Conversion time of generated Corvane decks must grow linearly with their card count; peak heap is reported
// against the deck's size.
#include "BenchDeck.h"
#include "corvane/CorvaneBackEnd.h"
#include "host/api/Text.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <new>

namespace {

// Live and peak heap bytes of the process, counted by the replaced global allocation functions below.
std::size_t liveBytes = 0;
std::size_t peakBytes = 0;
constexpr std::size_t kHeader = alignof(std::max_align_t);

void* Allocate(std::size_t size) {
    auto* block = static_cast<unsigned char*>(std::malloc(size + kHeader));
    if (!block) throw std::bad_alloc();
    *reinterpret_cast<std::size_t*>(block) = size;
    liveBytes += size;
    peakBytes = std::max(peakBytes, liveBytes);
    return block + kHeader;
}

void Free(void* pointer) {
    if (!pointer) return;
    auto* block = static_cast<unsigned char*>(pointer) - kHeader;
    liveBytes -= *reinterpret_cast<std::size_t*>(block);
    std::free(block);
}

} // namespace

void* operator new(std::size_t size) {
    return Allocate(size);
}
void* operator new[](std::size_t size) {
    return Allocate(size);
}
void operator delete(void* pointer) noexcept {
    Free(pointer);
}
void operator delete[](void* pointer) noexcept {
    Free(pointer);
}
void operator delete(void* pointer, std::size_t) noexcept {
    Free(pointer);
}
void operator delete[](void* pointer, std::size_t) noexcept {
    Free(pointer);
}

namespace corvane {
namespace {

void BM_CorvaneConvertDeck(benchmark::State& state) {
    const std::string text = bench::MakeCorvaneDeck(state.range(0));
    const WideString deck = Utf8ToWide(text);
    const ComPtr<ISimBackEnd> backEnd = CreateCorvaneBackEnd();
    std::size_t peakDuringCall = 0;
    for (auto _ : state) {
        WideString converted;
        const std::size_t before = liveBytes;
        peakBytes = liveBytes;
        if (backEnd->ConvertDeck(deck, nullptr, converted) != kOk) state.SkipWithError("conversion failed");
        peakDuringCall = std::max(peakDuringCall, peakBytes - before);
        benchmark::DoNotOptimize(converted.data());
    }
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

} // namespace
} // namespace corvane

BENCHMARK_MAIN();
