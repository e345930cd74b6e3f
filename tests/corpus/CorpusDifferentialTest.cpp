// Each deck of the corpus that ngspice simulates, against its Corvane conversion: both run through ngspice,
// the converted one through the stand-in simulator's own translation of the Corvane dialect (what a user's
// run sees), and every vector the two runs share must agree. The engines run in a private copy of the corpus,
// with the .control blocks left out of both runs: a corpus deck's commands are not ours to execute. A deck
// that ngspice cannot simulate as it stands is listed as skipped, with the reason.
#include "corvane/CorvaneBackEnd.h"
#include "platform/TempDir.h"
#include "standins/simulator/CorvaneDialect.h"
#include "standins/simulator/EngineRun.h"
#include "support/Text.h"
#include "tests/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <stdexcept>

namespace corvane {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The decks are dealt round-robin to this many tests, which CTest runs in parallel.
constexpr int kShards = 8;
// A run that takes longer is ended, and its deck skipped: the whole check has to stay within minutes.
constexpr auto kRunLimit = std::chrono::seconds(10);
// Two values agree within this part of the largest magnitude of their vector, or this absolute amount.
constexpr double kRelativeTolerance = 1e-6;
constexpr double kAbsoluteTolerance = 1e-15;

const std::string kEngine = CORVANE_STANDIN_SIM_DIR "/bin/cvngspice";
constexpr std::string_view kRandomFunctions[] = {"trnoise", "trrandom", "agauss", "aunif", "gauss(", "unif("};

struct TIndexedDeck {
    std::string Path;
    std::string Status; // ok, fail or timeout: ngspice on the deck with its .control block, as indexed
    std::string Note;
    bool Copy = false; // byte for byte the same as an earlier file of the index
};

// Decks whose conversion is known to change what ngspice simulates: path in the corpus -> reason.
std::map<std::string, std::string> KnownDifferences() {
    std::map<std::string, std::string> known;
    std::ifstream list(std::string(CORVANE_TEST_SOURCE) + "/known-differences.tsv");
    for (std::string line; std::getline(list, line);) {
        const std::size_t tab = line.find('\t');
        if (!line.starts_with('#') && tab != std::string::npos)
            known[line.substr(0, tab)] = line.substr(tab + 1);
    }
    return known;
}

// Random sources draw afresh in every run: two runs of the deck itself differ.
bool UsesRandomSources(const std::string& text) {
    const std::string lower = LowerCase(text);
    return std::any_of(std::begin(kRandomFunctions), std::end(kRandomFunctions),
                       [&](std::string_view function) { return lower.find(function) != std::string::npos; });
}

// The rows of the corpus index that are decks (not included model files).
std::vector<TIndexedDeck> IndexedDecks() {
    std::ifstream index(testing_support::CorpusFolder() / "INDEX.tsv");
    const auto fields = [](const std::string& line) {
        std::vector<std::string> values;
        std::istringstream stream(line);
        for (std::string value; std::getline(stream, value, '\t');) values.push_back(value);
        return values;
    };
    std::string line;
    if (!std::getline(index, line)) return {};
    const std::vector<std::string> header = fields(line);
    const auto column = [&](std::string_view name) {
        const auto found = std::find(header.begin(), header.end(), name);
        if (found == header.end())
            throw std::runtime_error("corpus index without column " + std::string(name));
        return static_cast<std::size_t>(found - header.begin());
    };
    const std::size_t path = column("path"), status = column("ngspice_status"), kind = column("kind"),
                      note = column("note"), copy = column("duplicate_of");
    std::vector<TIndexedDeck> decks;
    while (std::getline(index, line)) {
        const std::vector<std::string> row = fields(line);
        if (row.size() < header.size() || row[kind] != "deck") continue;
        decks.push_back({row[path], row[status], row[note], row[copy] != "-" && !row[copy].empty()});
    }
    return decks;
}

std::vector<std::string> PathsOf(const std::vector<TIndexedDeck>& decks) {
    std::vector<std::string> paths;
    for (const TIndexedDeck& deck : decks) paths.push_back(deck.Path);
    return paths;
}

std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) {
        if (line.ends_with('\r')) line.pop_back();
        lines.push_back(std::move(line));
    }
    return lines;
}

std::string LowerFirstWord(std::string_view line) {
    return LowerCase(FirstWord(line));
}

std::vector<std::string> WithoutControlBlocks(const std::vector<std::string>& lines) {
    std::vector<std::string> kept;
    bool inBlock = false;
    for (const std::string& line : lines) {
        const std::string word = LowerFirstWord(line);
        if (word == ".control") inBlock = true;
        if (!inBlock) kept.push_back(line);
        if (word == ".endc") inBlock = false;
    }
    return kept;
}

bool HasAnalysis(const std::vector<std::string>& lines) {
    static const std::vector<std::string> analyses = {".op", ".dc",   ".ac", ".tran", ".noise", ".pz",
                                                      ".tf", ".sens", ".sp", ".pss",  ".disto"};
    return std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
        return std::find(analyses.begin(), analyses.end(), LowerFirstWord(line)) != analyses.end();
    });
}

struct TRun {
    standin::EngineOutcome Outcome;
    std::string FirstError; // the first message ngspice wrote
    bool TimedOut = false;
};

TRun Simulate(const std::vector<std::string>& lines, const std::string& folder) {
    TRun run;
    const Clock::time_point deadline = Clock::now() + kRunLimit;
    standin::EngineEvents events;
    events.message = [&](std::string_view line) {
        if (run.FirstError.empty()) run.FirstError = line;
    };
    events.abortRequested = [&] { return run.TimedOut = Clock::now() > deadline; };
    run.Outcome = standin::RunEngine(kEngine, lines, folder, events);
    return run;
}

// The deck as the converter takes it: every line is a card, so the title becomes a comment.
std::string ConvertedDeck(const std::string& original) {
    const ComPtr<TCorvaneBackEnd> backEnd = ComPtr<TCorvaneBackEnd>::Share(new TCorvaneBackEnd);
    return backEnd->Convert("*" + original);
}

// Where the runs disagree, or empty when every vector they share agrees; shared counts the vectors compared.
std::string Differences(const standin::EngineOutcome& original, const standin::EngineOutcome& converted,
                        int& shared) {
    if (original.groups.size() != converted.groups.size())
        return std::to_string(original.groups.size()) + " analyses against " +
               std::to_string(converted.groups.size());
    for (std::size_t g = 0; g < original.groups.size(); ++g) {
        const standin::ResultGroup& ours = original.groups[g];
        const standin::ResultGroup& theirs = converted.groups[g];
        if (ours.kind != theirs.kind) return "analysis " + ours.kind + " against " + theirs.kind;
        std::map<std::string, const standin::ResultVector*> byName;
        for (const standin::ResultVector& vector : theirs.vectors)
            byName.emplace(LowerCase(vector.name), &vector);
        for (const standin::ResultVector& expected : ours.vectors) {
            const auto found = byName.find(LowerCase(expected.name));
            if (found == byName.end()) continue;
            const standin::ResultVector& actual = *found->second;
            const std::string where = ours.kind + " vector " + expected.name;
            if (expected.complex != actual.complex) return where + ": real against complex";
            if (expected.values.size() != actual.values.size())
                return where + ": " + std::to_string(expected.Points()) + " points against " +
                       std::to_string(actual.Points());
            double largest = 0;
            for (const double value : expected.values) largest = std::max(largest, std::abs(value));
            const double tolerance = kRelativeTolerance * largest + kAbsoluteTolerance;
            for (std::size_t i = 0; i < expected.values.size(); ++i) {
                if (std::abs(expected.values[i] - actual.values[i]) <= tolerance) continue;
                std::ostringstream text;
                text.precision(12);
                text << where << " at value " << i << ": " << expected.values[i] << " against "
                     << actual.values[i];
                return text.str();
            }
            ++shared;
        }
    }
    return shared > 0 ? "" : "no vector in common";
}

// A private copy of the corpus, removed with everything in it.
class TCorpusCopy {
public:
    TCorpusCopy() {
        std::string pattern = platform::PrivateTempDirectory() + "/corpus-XXXXXX";
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot make a folder like " + pattern);
        root_ = pattern;
        fs::copy(testing_support::CorpusFolder(), root_, fs::copy_options::recursive);
    }
    ~TCorpusCopy() {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
    TCorpusCopy(const TCorpusCopy&) = delete;
    TCorpusCopy& operator=(const TCorpusCopy&) = delete;

    fs::path File(const std::string& path) const {
        return root_ / fs::path(std::u8string(path.begin(), path.end()));
    }

private:
    fs::path root_;
};

struct TTally {
    int Compared = 0;
    int Vectors = 0;
    std::map<std::string, std::vector<std::string>> Skipped; // reason -> decks
    std::vector<std::string> Failed;
    std::map<std::string, std::vector<std::string>> Known; // reason -> decks that still differ
    std::vector<std::string> KnownButAlike;                // listed, yet they agree now

    void Skip(const std::string& reason, const std::string& deck, const std::string& detail = {}) {
        Skipped[reason].push_back(detail.empty() ? deck : deck + " (" + detail + ")");
    }
};

std::string Outcome(const TRun& run) {
    return run.Outcome.status + (run.FirstError.empty() ? "" : ": " + run.FirstError);
}

void CheckDeck(const TIndexedDeck& deck, const TCorpusCopy& copy,
               const std::map<std::string, std::string>& known, TTally& tally) {
    if (deck.Copy) return tally.Skip("a copy of another deck of the index", deck.Path);
    if (deck.Status == "timeout") return tally.Skip("ngspice took over 20 s in the index", deck.Path);
    const fs::path file = copy.File(deck.Path);
    const std::string text = testing_support::ReadFileBytes(file);
    std::vector<std::string> lines = WithoutControlBlocks(SplitLines(text));
    if (!HasAnalysis(lines)) return tally.Skip("analyses only in .control", deck.Path);
    if (UsesRandomSources(text))
        return tally.Skip("random sources: two runs of the deck itself differ", deck.Path);
    if (std::none_of(lines.begin(), lines.end(),
                     [](const std::string& line) { return LowerFirstWord(line) == ".end"; }))
        lines.push_back(".end");
    const std::string folder = file.parent_path().string();
    const TRun original = Simulate(lines, folder);
    if (original.TimedOut) return tally.Skip("ngspice takes over the time limit here", deck.Path);
    if (original.Outcome.status != "Complete" || original.Outcome.groups.empty())
        return tally.Skip("ngspice does not simulate it without .control", deck.Path, Outcome(original));

    const standin::EngineDeck translated =
        standin::TranslateCorvaneDeck(WithoutControlBlocks(SplitLines(ConvertedDeck(text))));
    const TRun converted = Simulate(translated.lines, folder);
    // Both runs may be slowed down by whatever else the machine runs: only a result says something.
    if (converted.TimedOut) return tally.Skip("ngspice takes over the time limit here", deck.Path);
    std::string difference;
    if (converted.Outcome.status != "Complete")
        difference = "the converted deck does not simulate: " + Outcome(converted);
    else
        difference = Differences(original.Outcome, converted.Outcome, tally.Vectors);
    if (const auto listed = known.find(deck.Path); listed != known.end()) {
        if (difference.empty())
            tally.KnownButAlike.push_back(deck.Path);
        else
            tally.Known[listed->second].push_back(deck.Path + ": " + difference);
    } else if (!difference.empty()) {
        tally.Failed.push_back(deck.Path + ": " + difference);
    }
    if (difference.empty()) ++tally.Compared;
}

class CorpusDifferential : public ::testing::TestWithParam<int> {};

TEST_P(CorpusDifferential, ConvertedDecksSimulateLikeTheOriginals) {
    const std::vector<TIndexedDeck> decks = IndexedDecks();
    const std::vector<std::string> paths = PathsOf(decks);
    CORVANE_END_WITHOUT_CORPUS(paths);
    const std::map<std::string, std::string> known = KnownDifferences();
    const TCorpusCopy copy;
    TTally tally;
    const int shard = GetParam();
    for (std::size_t i = static_cast<std::size_t>(shard); i < decks.size(); i += kShards)
        CheckDeck(decks[i], copy, known, tally);
    std::cout << "shard " << shard << " of " << kShards << ": " << tally.Compared << " decks alike ("
              << tally.Vectors << " vectors compared), " << tally.Failed.size() << " differ\n";
    const auto list = [](const std::string& heading,
                         const std::map<std::string, std::vector<std::string>>& groups) {
        for (const auto& [reason, members] : groups) {
            std::cout << heading << reason << ": " << members.size() << "\n";
            for (const std::string& member : members) std::cout << "  " << member << "\n";
        }
    };
    list("skipped, ", tally.Skipped);
    list("known difference, ", tally.Known);
    std::string failures;
    for (const std::string& failure : tally.Failed) failures += "\n  " + failure;
    EXPECT_TRUE(tally.Failed.empty()) << tally.Failed.size() << " converted decks differ:" << failures;
    // The list stays true: a deck that simulates alike now leaves it.
    std::string alike;
    for (const std::string& path : tally.KnownButAlike) alike += "\n  " + path;
    EXPECT_TRUE(tally.KnownButAlike.empty())
        << "listed in known-differences.tsv, but alike now (remove them from the list):" << alike;
}

TEST(CorpusDifferentialList, NamesDecksOfTheIndex) {
    const std::vector<TIndexedDeck> decks = IndexedDecks();
    const std::vector<std::string> paths = PathsOf(decks);
    CORVANE_END_WITHOUT_CORPUS(paths);
    for (const auto& [path, reason] : KnownDifferences())
        EXPECT_NE(std::find(paths.begin(), paths.end(), path), paths.end())
            << path << " of known-differences.tsv is no deck of the corpus index";
}

INSTANTIATE_TEST_SUITE_P(Shards, CorpusDifferential, ::testing::Range(0, kShards));

} // namespace
} // namespace corvane
