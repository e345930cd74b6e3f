// A deck indexed once for the converters: its lines with continuation lines folded in, and where each line
// stands among the subcircuits, so that a card looks up models, devices and subcircuit ends without
// scanning the deck.
#pragma once

#include "netlist/LineHelpers.h"
#include "support/NameIndex.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// A deck's lines with continuation lines folded in, all in one buffer: the deck costs a few bytes per line
// more than its text instead of a string object per line.
class TDeckLines {
public:
    // Splits text at CR LF, LF and CR and folds every "+" line into the line before it, as
    // JoinContinuationLines does for a line list with the same subcards.
    explicit TDeckLines(std::string text, TSubcards subcards = TSubcards::Joined);

    int Count() const { return static_cast<int>(starts_.size()); }
    // index must be in 0..Count()-1. Inline: every pass over the deck reads each line through it.
    std::string_view operator[](int index) const {
        const auto line = static_cast<std::size_t>(index);
        const std::size_t start = Start(line);
        const std::size_t end = line + 1 < starts_.size() ? Start(line + 1) - 1 : text_.size();
        return std::string_view(text_).substr(start, end - start);
    }
    // Bytes of all lines together.
    std::size_t TextSize() const { return text_.size(); }
    // The lines whose first token begins with "." (FromFirstToken), ascending: the dot commands that passes
    // over the deck look for, without reading every device line again.
    const std::vector<int>& DotLines() const { return dotLines_; }

private:
    std::size_t Start(std::size_t line) const {
        const auto wraps =
            wraps_.empty() ? 0 : std::upper_bound(wraps_.begin(), wraps_.end(), line) - wraps_.begin();
        return static_cast<std::size_t>(static_cast<std::uint64_t>(wraps) << 32 | starts_[line]);
    }
    std::string text_; // the lines, each but the last followed by one '\n'
    // Where each line begins in text_, in 32 bits, which halves the table of a large deck. The bits above
    // count the 4 GiB boundaries before the start: wraps_ holds the first line past each boundary, and is
    // empty for a deck of less than 4 GiB.
    std::vector<std::uint32_t> starts_;
    std::vector<std::size_t> wraps_;
    std::vector<int> dotLines_;
};

// The .endc line of the .control block that starts at line, or the last line when the block has none.
int ControlBlockEnd(const TDeckLines& deck, int line);

// The answers of the scanning lookups of DeckLookups.h for one deck: FindModelInScope, FindDeviceInScope,
// the subcircuit GetEnclosingSubcktBody finds and FindSubcktEnd of a header. One pass over the deck finds
// the subcircuits; models and devices are indexed on the first lookup of each. A lookup then costs a hash
// probe; only a name defined again and again at top level costs a binary search among its definitions.
class TDeckIndex {
public:
    // The lines must outlive the index. A line may be rewritten as long as its kind (.SUBCKT, .ENDS,
    // .MODEL or other) and its first token stay, and its model name once models are indexed.
    explicit TDeckIndex(const TDeckLines& deck);
    explicit TDeckIndex(const TLineList& lines);

    int Count() const { return count_; }
    // The .SUBCKT line whose body holds line index (a header holds itself); -1 at top level or for a
    // negative index.
    int EnclosingSubckt(int index) const;
    // The .ENDS line that closes the .SUBCKT line header; -1 when it is not closed or header is no .SUBCKT
    // line.
    int SubcktEnd(int header) const;
    // As FindModelInScope and FindDeviceInScope on the deck's lines. An index beyond the deck raises
    // EListError, a negative one means top level.
    int FindModel(std::string_view name, int index);
    int FindDevice(std::string_view name, int index);

private:
    // From Line on, the lines stand in Scope (a place in subckts_, -1 at top level), up to the next start.
    struct TScopeStart {
        int Line;
        int Scope;
    };
    struct TSubckt {
        int Header;
        int FirstBlockLine = -1; // the first .SUBCKT or .ENDS line after the header
        int End = -1;            // the .ENDS that closes it
    };
    // Models seen at top level: the first line of each name, and for a name written again all its lines.
    struct TTopLevelModels {
        TNameIndex Names;             // name -> number
        std::vector<int> FirstLines;  // by number
        std::vector<int> GroupStarts; // by number: where its lines begin in Lines
        std::vector<int> Lines;       // grouped by number, ascending in each group
    };

    // The lines that may be block or model lines: those whose first token begins with ".".
    const std::vector<int>& DotLines() const { return deck_ ? deck_->DotLines() : dotLines_; }
    void IndexSubckts();
    void IndexModels();
    void IndexDevices();
    std::string_view Line(int index) const;
    std::string_view ModelName(int line) const;
    std::string_view TopLevelModelName(int number) const;
    std::string_view DeviceName(int line) const;
    // The subcircuit whose body holds line index (as a place in subckts_), -1 at top level.
    int ScopeOf(int index) const;
    int FindModelNamed(std::string_view name, int scope) const;
    // Whether a model line stands in the head of subcircuit scope: after its header, before its first block.
    bool InHead(int line, int scope) const;
    int FirstTopLevelModel(std::string_view name, int after, int before) const;

    const TDeckLines* deck_ = nullptr;
    const TLineList* lines_ = nullptr;
    int count_ = 0;
    std::vector<int> dotLines_; // of lines_; a deck has its own
    std::vector<TSubckt> subckts_;
    // Where the scope changes, by line: a line's scope is that of the last start at or before it. Scopes
    // change at .SUBCKT and .ENDS lines only, so this costs nothing per line of a large deck.
    std::vector<TScopeStart> scopeStarts_;

    bool modelsIndexed_ = false;
    std::size_t headModelLines_ = 0; // model lines in subcircuit heads, counted with the subcircuits
    std::size_t topLevelModelLines_ = 0;
    TTopLevelModels topLevelModels_;
    TNameIndex headModels_; // (subcircuit, name) -> the first model line before the subcircuit's first block
    bool devicesIndexed_ = false;
    std::vector<TNameIndex> devices_; // per scope (0 top level, 1 + place in subckts_): name -> first line
};

} // namespace corvane
