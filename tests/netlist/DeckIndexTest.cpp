// The deck index answers exactly like the scans it replaces: its folded lines are the lines
// JoinContinuationLines makes of the split deck, and its lookups those of DeckLookups.h.
#include "netlist/DeckIndex.h"
#include "netlist/DeckLookups.h"
#include "netlist/LineHelpers.h"
#include "netlist/SpiceCard.h"
#include "support/ListError.h"
#include "tests/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>

namespace corvane {
namespace {

// Lines end at CR LF, LF or CR; a final line break starts no further line.
TLineList SplitThenJoin(std::string_view text, TSubcards subcards = TSubcards::Joined) {
    // Each pass takes the text up to the next CR or LF as one line. Then it steps past a CR LF
    // pair as one break, or past a lone CR or LF. For example, "a\r\nb\r" gives "a" and "b",
    // because after the last CR the start equals the size and the loop stops; "\n" alone gives one
    // empty line.
    TLineList lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos) end = text.size();
        lines.emplace_back(text.substr(start, end - start));
        // When no break is left, end equals the size and substr yields an empty view. The start
        // then moves one past the end, which also ends the loop.
        start = end + (text.substr(end, 2) == "\r\n" ? 2 : 1);
    }
    JoinContinuationLines(lines, subcards);
    return lines;
}

// Copies the folded lines in index order, which gives the deck something vector equality can
// compare against a TLineList.
TLineList LinesOf(const TDeckLines& deck) {
    TLineList lines;
    for (int i = 0; i < deck.Count(); ++i) lines.emplace_back(deck[i]);
    return lines;
}

// None of the lines below continues another, so the deck has the same lines as the list.
TDeckLines DeckOf(const TLineList& lines) {
    // Every line, the last included, gets an LF, so a trailing empty line still makes a line of
    // its own and the count stays the list's size.
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return TDeckLines(text);
}

TEST(DeckLines, FoldsContinuationLines) {
    struct Case {
        std::string_view Text;
        TLineList Lines;
    };
    // The expected lines fix the folding rules: a "+" line drops its "+", its leading blanks and
    // its comment. A comment on the continued card stays, and blank or comment-only lines keep the
    // card open without being joined.
    const Case cases[] = {
        {"", {}},
        {"\n", {""}},
        {"R1 a b\n+ 1k ; note\n  +\tTC1=1m  \nR2 a b 2k", {"R1 a b 1k TC1=1m", "R2 a b 2k"}},
        {"+ first\n+ second", {"+ first second"}},
        {"R1 a b ; keep\n+ 1k\r\n\r\n+ 2k\r; +x\r+", {"R1 a b ; keep 1k 2k ", "", "; +x"}},
        {"R1 a b\n;+ 1k\n+;c", {"R1 a b ", ";+ 1k"}},
        {"* title\n+ a\n.model m nmf\n*+ jsdf=1\n+ n=1.44\n\n+ rd=0\nR1 a b 1\n* end",
         {"* title a", ".model m nmf n=1.44 rd=0", "*+ jsdf=1", "", "R1 a b 1", "* end"}},
    };
    // Each case uses the default subcard mode; the text is printed with a failure.
    for (const Case& c : cases) EXPECT_EQ(LinesOf(TDeckLines(std::string(c.Text))), c.Lines) << c.Text;
}

// With TSubcards::Kept the numd model keeps its "+" lines as they stand, while R1's "+ 1k" is
// still folded. By default all of them are joined.
TEST(DeckLines, KeepsTheSubcardsOfNumericalModelsWhenAsked) {
    const std::string text =
        ".MODEL m_res numd level=1\n+ x.mesh loc=0\n*+ off\n+ domain num=1\nR1 a b\n+ 1k";
    EXPECT_EQ(
        LinesOf(TDeckLines(text, TSubcards::Kept)),
        (TLineList{".MODEL m_res numd level=1", "+ x.mesh loc=0", "*+ off", "+ domain num=1", "R1 a b 1k"}));
    EXPECT_EQ(LinesOf(TDeckLines(text)),
              (TLineList{".MODEL m_res numd level=1 x.mesh loc=0 domain num=1", "*+ off", "R1 a b 1k"}));
}

// The lines whose first token begins with ".".
std::vector<int> DotLinesOf(const TLineList& lines) {
    // Collects, in ascending order, the indices of the lines whose text from FromFirstToken starts
    // with '.'.
    std::vector<int> dotLines;
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (FromFirstToken(lines[i]).starts_with('.')) dotLines.push_back(static_cast<int>(i));
    return dotLines;
}

TEST(DeckLines, MatchesJoinContinuationLinesOnRandomDecks) {
    // The pieces mix cards, continuations with odd blanks and semicolons, comment lines, dot lines
    // and numerical model headers. "\n\n" among the breaks makes empty lines.
    const std::vector<std::string_view> pieces = {
        "R1 a b",  "+ 2k",        " \t+x ; c", "; only",        "",
        "\t+\t3 ", "+",           "+;",        "a;+b",          " ",
        "+ ; +",   "* c",         " *+y",      ".model m numd", ".MODEL q NBJT(level=1",
        " (",      "+ .option x", "(.ends"};
    const std::vector<std::string_view> breaks = {"\n", "\r\n", "\r", "\n\n"};
    // A fixed seed gives the same decks on every run, so the text printed with a failure can be
    // replayed.
    std::mt19937 random(7);
    for (int round = 0; round < 2000; ++round) {
        std::string text;
        // Each deck has 0 to 11 pieces. The last break is added only half the time, so decks end
        // both with and without a line break.
        const int count = static_cast<int>(random() % 12);
        for (int i = 0; i < count; ++i) {
            text += pieces[random() % pieces.size()];
            if (i + 1 < count || random() % 2) text += breaks[random() % breaks.size()];
        }
        const TDeckLines deck(text);
        ASSERT_EQ(LinesOf(deck), SplitThenJoin(text)) << text;
        // DotLines must list exactly the dot lines recomputed from the folded lines, in the same
        // order.
        ASSERT_EQ(deck.DotLines(), DotLinesOf(LinesOf(deck))) << text;
        ASSERT_EQ(LinesOf(TDeckLines(text, TSubcards::Kept)), SplitThenJoin(text, TSubcards::Kept)) << text;
    }
}

// Every answer of each index against the scan it replaces, for the lines of deck that linesToCheck takes and
// each name namesAt(line) gives.
template <typename TLinesToCheck, typename TNamesAt>
void ExpectSameAnswers(const TLineList& deck, std::initializer_list<TDeckIndex*> indexes,
                       TLinesToCheck linesToCheck, TNamesAt namesAt, const std::string& where) {
    // Both constructors must keep one folded line per input line, because the lookups take indices
    // into the same deck.
    for (TDeckIndex* index : indexes) ASSERT_EQ(index->Count(), static_cast<int>(deck.size())) << where;
    // Line -1 stands before the first line and is asked only about scope. SubcktEnd is not asked
    // there, since it must throw for -1, as checked below.
    for (int line = -1; line < static_cast<int>(deck.size()); ++line) {
        if (!linesToCheck(line)) continue;
        int bodyStart = line;
        const int enclosing = GetEnclosingSubcktBody(deck, bodyStart) ? bodyStart - 1 : -1;
        const bool header = line >= 0 && StartsWithText(deck[static_cast<std::size_t>(line)], ".SUBCKT");
        // Only a .SUBCKT line has an end; every other line expects -1 from SubcktEnd.
        const int end = header ? FindSubcktEnd(deck, line) : -1;
        for (TDeckIndex* index : indexes) {
            ASSERT_EQ(index->EnclosingSubckt(line), enclosing) << where << " line " << line;
            if (line >= 0) {
                ASSERT_EQ(index->SubcktEnd(line), end) << where << " line " << line;
            }
        }
        // Each name is looked up both as a model and as a device, from the same line, by the scans
        // and by every index.
        for (const std::string& name : namesAt(line)) {
            const int model = FindModelInScope(deck, name, line);
            const int device = FindDeviceInScope(deck, name, line);
            for (TDeckIndex* index : indexes) {
                ASSERT_EQ(index->FindModel(name, line), model)
                    << where << ": model " << name << " at " << line;
                ASSERT_EQ(index->FindDevice(name, line), device)
                    << where << ": device " << name << " at " << line;
            }
        }
    }
    // One past the last line is out of range for every index, just as -1 is for SubcktEnd.
    const int beyond = static_cast<int>(deck.size());
    for (TDeckIndex* index : indexes) {
        EXPECT_THROW(index->FindModel("m1", beyond), EListError) << where;
        EXPECT_THROW(index->FindDevice("R1", beyond), EListError) << where;
        EXPECT_THROW(index->SubcktEnd(-1), EListError) << where;
    }
}

// The kinds vary case, leading blanks, prefixed model names, a .MODEL glued to its name, a bare
// .MODEL and a comment mentioning .MODEL. None is a "+" line, so no kind continues another.
const std::vector<std::string> kLineKinds = {
    ".SUBCKT S1 a b",
    ".subckt s2",
    " .SUBCKT S3",
    ".ENDS",
    ".ends S1",
    ".MODEL m1 adc_bridge",
    ".model M2 d",
    ".MODEL CORVANE_m1 d",
    ".model quellin_M2 sw",
    ".MODELm1 d",
    ".MODEL",
    " .MODEL m1 d",
    "A1 [a] [b] m1",
    "R1 a b 1k",
    "r1 c d 2k",
    "(m1 x y",
    "XU1 a b S1",
    "",
    "* .MODEL m2 d",
};
// The names mix case and prefixes, and include the empty name, keywords and tokens that only
// resemble model names.
const std::vector<std::string> kNames = {"m1", "M2",  "CORVANE_M1", "QUELLIN_m2", "corvane_m2", "CORVANE_",
                                         "x",  "",    "R1",         "xu1",        ".SUBCKT",    ".ends",
                                         "A1", "(m1", ".model",     "*"};

TEST(DeckIndex, AnswersLikeTheScansOnRandomDecks) {
    std::mt19937 random(20261212);
    std::uniform_int_distribution<std::size_t> pickKind(0, kLineKinds.size() - 1);
    // Deck lengths run from 0 to 24, so the empty deck is among them.
    std::uniform_int_distribution<int> pickLength(0, 24);
    for (int round = 0; round < 3000; ++round) {
        TLineList deck(static_cast<std::size_t>(pickLength(random)));
        for (std::string& line : deck) line = kLineKinds[pickKind(random)];
        const TDeckLines deckLines = DeckOf(deck);
        // Guards DeckOf's premise: the folded deck must be the list itself, or the index and the
        // scans would answer about different lines.
        ASSERT_EQ(LinesOf(deckLines), deck);
        TDeckIndex fromDeckLines(deckLines);
        TDeckIndex fromLineList(deck);
        ExpectSameAnswers(
            deck, {&fromDeckLines, &fromLineList}, [](int) { return true; }, [](int) { return kNames; },
            "round " + std::to_string(round));
        // An ASSERT inside ExpectSameAnswers returns only from that helper. This check stops the
        // test after the first failing round instead of running all 3000.
        if (HasFailure()) return;
    }
}

TEST(DeckIndex, FindsModelsOfTheEnclosingSubcircuitOnly) {
    const TLineList deck = {
        ".MODEL top d",            // 0
        ".SUBCKT outer a",         // 1
        "A1 [a] [b] inner",        // 2
        ".SUBCKT nested b",        // 3
        ".MODEL nestedonly d",     // 4
        ".ENDS nested",            // 5
        ".MODEL inner adc_bridge", // 6
        "A2 [a] [b] top",          // 7
        ".ENDS outer",             // 8
        "A3 [a] [b] inner",        // 9
    };
    const TDeckLines deckLines = DeckOf(deck);
    TDeckIndex index(deckLines);
    EXPECT_EQ(index.FindModel("INNER", 2), 6);
    EXPECT_EQ(index.FindModel("top", 7), -1);
    EXPECT_EQ(index.FindModel("top", 9), 0);
    // The top-level scan of the deck lookups is back at top level after the first .ENDS it meets.
    EXPECT_EQ(index.FindModel("inner", 9), 6);
    // A model in nested's body is hidden from outer's body, but found from within nested itself.
    EXPECT_EQ(index.FindModel("nestedonly", 2), -1);
    EXPECT_EQ(index.FindModel("nestedonly", 4), 4);
    EXPECT_EQ(index.EnclosingSubckt(4), 3);
    // The .ENDS of nested belongs to outer's body, the level outside nested.
    EXPECT_EQ(index.EnclosingSubckt(5), 1);
    EXPECT_EQ(index.SubcktEnd(1), 8);
    EXPECT_EQ(index.FindDevice("a2", 4), -1);
    EXPECT_EQ(index.FindDevice("a2", 2), 7);
}

TEST(DeckIndex, ModelDefinedAgainAtTopLevel) {
    const TLineList deck = {
        ".MODEL m d",                  // 0
        ".SUBCKT a",                   // 1
        ".SUBCKT b",                   // 2
        ".ENDS b",                     // 3
        ".MODEL m sw",                 // 4: seen at top level and from a's body
        ".ENDS a",                     // 5
        ".MODEL m npn",                // 6
        ".SUBCKT c",                   // 7
        ".SUBCKT d",                   // 8
        ".ENDS d",                     // 9
        "A1 [x] [y] m",                // 10
        ".MODEL CORVANE_m adc_bridge", // 11
        ".ENDS c",                     // 12
    };
    TDeckIndex index(deck);
    EXPECT_EQ(index.FindModel("M", 1), 4);
    EXPECT_EQ(index.FindModel("m", 10), -1);
    EXPECT_EQ(index.FindModel("corvane_m", 10), 11);
    EXPECT_EQ(index.FindModel("QUELLIN_M", 12), 0);
}

// Of a long deck every line near a block line and a few hundred others: the scans take time in the deck's
// size for every question.
bool WorthChecking(const TLineList& deck, int line) {
    constexpr int kLinesChecked = 300;
    // For 30000 lines step is 100, so every 100th line is checked. Below 600 lines step is 1 and
    // every line is checked.
    const int step = std::max(1, static_cast<int>(deck.size()) / kLinesChecked);
    if (line < 0 || line % step == 0) return true;
    for (const int near : {line - 1, line}) {
        const std::string& text = deck[static_cast<std::size_t>(near)];
        if (StartsWithText(text, ".SUBCKT") || StartsWithText(text, ".ENDS")) return true;
    }
    return false;
}

// What a card may look up: its first token as a device, its last as a model, and the device of the next line
// (from another scope when a block line stands between).
std::vector<std::string> NamesAt(const TLineList& deck, int line) {
    // The empty name and a name no deck holds check the misses on every line.
    std::vector<std::string> names = {"", "no_such_name"};
    TSpiceCard card;
    // One card is reused: ParseLine is called again for each position.
    for (const int at : {line, line + 1}) {
        if (at < 0 || at >= static_cast<int>(deck.size())) continue;
        card.ParseLine(deck[static_cast<std::size_t>(at)]);
        if (card.Count() == 0) continue;
        names.push_back(card.GetToken(0));
        // The last token is taken only for the line asked about; the next line gives only its
        // first token, as a device.
        if (at == line) names.push_back(card.GetToken(card.Count() - 1));
    }
    return names;
}

TEST(DeckIndex, MatchesTheScansOnTheCorpus) {
    const std::vector<std::string> paths = testing_support::CorpusPaths();
    CORVANE_END_WITHOUT_CORPUS(paths);
    // The corpus must hold more than 100 files, so the test cannot pass on a nearly empty corpus.
    ASSERT_GT(paths.size(), 100u);
    for (const std::string& path : paths) {
        const std::filesystem::path file = testing_support::CorpusFile(path);
        const std::string bytes = testing_support::ReadFileBytes(file);
        const TDeckLines deckLines(bytes);
        // The split and join of the raw bytes is the reference that the index's folded lines must
        // equal.
        const TLineList deck = SplitThenJoin(bytes);
        ASSERT_EQ(LinesOf(deckLines), deck) << path << " (" << file.string() << ")";
        TDeckIndex index(deckLines);
        ExpectSameAnswers(
            deck, {&index}, [&deck](int line) { return WorthChecking(deck, line); },
            [&deck](int line) { return NamesAt(deck, line); }, path);
    }
}

} // namespace
} // namespace corvane
