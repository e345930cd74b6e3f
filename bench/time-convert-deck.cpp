// Times one ConvertDeck call of the Corvane back end on a deck file, without reading, writing or the stand-in
// host, and reports the heap the call needs. Output: one line "seconds heap_peak_bytes deck_16bit_bytes".
#include "HeapCounter.h"
#include "corvane/CorvaneBackEnd.h"
#include "support/Utf16.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

int main(int argc, char** argv) {
    using namespace corvane;
    if (argc != 2) {
        std::fprintf(stderr, "usage: time-convert-deck FILE\n");
        return 2;
    }
    std::ifstream file(argv[1], std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (!file && !file.eof()) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 2;
    }
    const WideString deck = Utf8ToWide(bytes);
    std::string().swap(bytes);
    const ComPtr<ISimBackEnd> backEnd = CreateCorvaneBackEnd();
    WideString converted;

    const std::size_t before = bench::LiveHeapBytes();
    bench::ResetHeapPeak();
    const auto start = std::chrono::steady_clock::now();
    const HResult status = backEnd->ConvertDeck(deck, nullptr, converted);
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    if (status != kOk) {
        std::fprintf(stderr, "conversion failed\n");
        return 1;
    }
    // The call's own heap on top of the deck it was handed; the caller holds that deck anyway.
    std::printf("%.3f %zu %zu\n", elapsed.count(), bench::PeakHeapBytes() - before,
                deck.size() * sizeof(char16_t));
    return 0;
}
