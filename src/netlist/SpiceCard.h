// One netlist line as an ordered list of tokens with case-insensitive name=value access.
#pragma once

#include "support/ListError.h"

#include <climits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// The line from where ParseLine's first token begins: leading separators and the "(", ")" and "," that
// the tokenizer turns into blanks skipped. A first token that is a keyword of letters stands there as
// written, so a scan for one keyword parses only the lines that begin with it.
std::string_view FromFirstToken(std::string_view line);

class TSpiceCard {
public:
    TSpiceCard() = default;

    // Replaces all tokens by the tokens of line (comments cut, parameter-list punctuation turned into
    // blanks). The card keeps its own copy of the text, so it never points into the caller's line.
    void ParseLine(std::string_view line);
    // Tokens joined by single blanks; empty for a card without tokens.
    std::string JoinTokens() const;
    // Appends the tokens joined by single blanks to text.
    void AppendJoined(std::string& text) const;

    // A view into the card's own text: valid until the card changes. Empty at or beyond the end; a negative
    // index raises EListError.
    std::string_view TokenView(int index) const {
        CheckIndex(index, INT_MAX);
        return index < Count() ? ViewOf(spans_[static_cast<std::size_t>(index)]) : std::string_view();
    }
    // The token as a string of its own, for callers that keep or build on it.
    std::string GetToken(int index) const { return std::string(TokenView(index)); }
    // Appends empty tokens until index exists, then replaces it; a negative index raises EListError.
    void SetToken(int index, std::string_view text);
    // Puts prefix in front of the token at index; raises EListError outside 0..Count()-1.
    void PrefixToken(int index, std::string_view prefix);
    // Removes the token; an index outside the list is ignored.
    void Delete(int index);
    // Removes the tokens at the ascending indices in one pass, where erasing each would move the rest of
    // the list every time; indices outside the list are ignored.
    void DeleteEach(const std::vector<int>& ascending);

    int Count() const { return static_cast<int>(spans_.size()); }
    void Add(std::string_view token);
    // Inserts before index (index == Count() appends); raises EListError outside 0..Count().
    void Insert(int index, std::string_view token);
    // Raises EListError outside 0..Count()-1.
    void Exchange(int first, int second);
    void Clear() {
        spans_.clear();
        text_.clear();
        asParsed_.reset();
    }

    // Index of the first token equal to text, letter case ignored; -1 if none.
    int IndexOf(std::string_view text) const;
    // Index of the first name=value token whose name equals name, letter case ignored; -1 if none.
    int IndexOfName(std::string_view name) const;
    // Value of the token found by IndexOfName; empty if none.
    std::string Value(std::string_view name) const;
    // Text after the first "=" of the token; for a token without "=", the token without its first character.
    std::string ValueFromIndex(int index) const;
    // Text before the first "="; empty for a token without "=".
    std::string NameFromIndex(int index) const;

    // Every token as a string of its own.
    std::vector<std::string> TokenStrings() const;
    // The tokens joined by single blanks when the parsed line held them just so from its first token to its
    // last and none has changed since, as most lines of a deck the host writes do: then they need no
    // joining. None otherwise. A view into the card's own text: valid until the card changes.
    std::optional<std::string_view> LineAsParsed() const {
        if (!asParsed_) return std::nullopt;
        return ViewOf(*asParsed_);
    }

private:
    // Where a token stands in text_: offsets, not pointers, so that a copied or moved card stays whole.
    struct TSpan {
        std::size_t Start = 0;
        std::size_t Size = 0;
    };
    std::string_view ViewOf(TSpan span) const {
        return std::string_view(text_).substr(span.Start, span.Size);
    }
    // True when part lies inside text_.
    bool Holds(std::string_view part) const;
    // The span of text: where it already stands in text_ (a part of a token put back), or a copy appended.
    TSpan Store(std::string_view text);
    // Splits text, which stands at the start of text_ or is about to be copied there, at separators into
    // spans. With plainOnly, list characters split as blanks where the normaliser would make them blanks, and
    // the split stops with false at the first character the normaliser would change otherwise; the spans are
    // then incomplete.
    bool SplitTokens(std::string_view text, bool plainOnly);
    void CheckIndex(int index, int limit) const {
        if (index < 0 || index > limit) throw EListError(index);
    }
    // The parsed (or normalised) line, followed by the text of tokens set since.
    std::string text_;
    std::vector<TSpan> spans_;
    std::optional<TSpan> asParsed_;
};

} // namespace corvane
