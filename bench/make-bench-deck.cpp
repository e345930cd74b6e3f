// Writes the generated benchmark deck of CARDS cards to standard output, for timing the tools on a file.
#include "BenchDeck.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc != 2 || std::atoll(argv[1]) <= 0) {
        std::fprintf(stderr, "usage: make-bench-deck CARDS\n");
        return 2;
    }
    const std::string deck = corvane::bench::MakeCorvaneDeck(std::atoll(argv[1]));
    return std::fwrite(deck.data(), 1, deck.size(), stdout) == deck.size() ? 0 : 1;
}
