// The deck's folded lines are the lines JoinContinuationLines makes of the split deck.
#include "corvane/DeckLines.h"
#include "netlist/LineHelpers.h"
#include "tests/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

namespace corvane {
namespace {

// Lines end at CR LF, LF or CR; a final line break starts no further line.
TLineList SplitThenJoin(std::string_view text) {
    // Reference split for the comparison with TDeckLines.
    TLineList lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos) end = text.size();
        lines.emplace_back(text.substr(start, end - start));
        // CR LF steps over two characters, and a lone CR or LF over one. At the end, substr gives
        // an empty view, start passes size and the loop stops, so "a\r\nb" gives "a" and "b".
        start = end + (text.substr(end, 2) == "\r\n" ? 2 : 1);
    }
    JoinContinuationLines(lines);
    return lines;
}

// Reads through Count and operator[], so the comparison also covers the deck's indexing.
TLineList LinesOf(const TDeckLines& deck) {
    TLineList lines;
    for (int i = 0; i < deck.Count(); ++i) lines.emplace_back(deck[i]);
    return lines;
}

// A "+" line after a blank line continues that blank line. So "\r\n\r\n+ 2k" gives " 2k", and a
// lone "+" after "; +x" gives "; +x ".
TEST(DeckLines, FoldsContinuationLines) {
    struct Case {
        std::string_view Text;
        TLineList Lines;
    };
    const Case cases[] = {
        {"", {}},
        {"\n", {""}},
        {"R1 a b\n+ 1k ; note\n  +\tTC1=1m  \nR2 a b 2k", {"R1 a b 1k TC1=1m", "R2 a b 2k"}},
        {"+ first\n+ second", {"+ first second"}},
        {"R1 a b ; keep\n+ 1k\r\n\r\n+ 2k\r; +x\r+", {"R1 a b ; keep 1k", " 2k", "; +x "}},
        {"R1 a b\n;+ 1k\n+;c", {"R1 a b", ";+ 1k "}},
    };
    for (const Case& c : cases) EXPECT_EQ(LinesOf(TDeckLines(std::string(c.Text))), c.Lines) << c.Text;
}

// The fixed seed 7 makes any failing text reproducible. Decks have 0 to 11 pieces, and every piece
// and break kind can meet every other.
TEST(DeckLines, MatchesJoinContinuationLinesOnRandomDecks) {
    const std::vector<std::string_view> pieces = {"R1 a b", "+ 2k", " \t+x ; c", "; only", "",     "\t+\t3 ",
                                                  "+",      "+;",   "a;+b",      " ",      "+ ; +"};
    const std::vector<std::string_view> breaks = {"\n", "\r\n", "\r", "\n\n"};
    std::mt19937 random(7);
    for (int round = 0; round < 2000; ++round) {
        std::string text;
        const int count = static_cast<int>(random() % 12);
        for (int i = 0; i < count; ++i) {
            text += pieces[random() % pieces.size()];
            // A break always follows inner pieces, but follows the last only half the time, so
            // decks with and without a final line break both occur.
            if (i + 1 < count || random() % 2) text += breaks[random() % breaks.size()];
        }
        ASSERT_EQ(LinesOf(TDeckLines(text)), SplitThenJoin(text)) << text;
    }
}

// Every corpus file's raw bytes, so real line-break mixes are compared as well.
TEST(DeckLines, MatchesJoinContinuationLinesOnTheCorpus) {
    const std::vector<std::string> paths = testing_support::CorpusPaths();
    CORVANE_END_WITHOUT_CORPUS(paths);
    ASSERT_GT(paths.size(), 100u);
    for (const std::string& path : paths) {
        const std::filesystem::path file = testing_support::CorpusFile(path);
        const std::string bytes = testing_support::ReadFileBytes(file);
        EXPECT_EQ(LinesOf(TDeckLines(bytes)), SplitThenJoin(bytes)) << path << " (" << file.string() << ")";
    }
}

} // namespace
} // namespace corvane
