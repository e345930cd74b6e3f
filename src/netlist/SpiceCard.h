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
    // blanks).
    void ParseLine(std::string_view line);
    // Tokens joined by single blanks; empty for a card without tokens.
    std::string JoinTokens() const;

    // Empty text at or beyond the end; a negative index raises EListError.
    const std::string& GetToken(int index) const {
        CheckIndex(index, INT_MAX);
        return index < Count() ? tokens_[static_cast<std::size_t>(index)] : kEmptyToken;
    }
    // Appends empty tokens until index exists, then replaces it; a negative index raises EListError.
    void SetToken(int index, std::string text);
    // Removes the token; an index outside the list is ignored.
    void Delete(int index);
    // Removes the tokens at the ascending indices in one pass, where erasing each would move the rest of
    // the list every time; indices outside the list are ignored.
    void DeleteEach(const std::vector<int>& ascending);

    int Count() const { return static_cast<int>(tokens_.size()); }
    void Add(std::string token) {
        tokens_.push_back(std::move(token));
        asParsed_.reset();
    }
    // Inserts before index (index == Count() appends); raises EListError outside 0..Count().
    void Insert(int index, std::string token);
    // Raises EListError outside 0..Count()-1.
    void Exchange(int first, int second);
    void Clear() {
        tokens_.clear();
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

    const std::vector<std::string>& Tokens() const { return tokens_; }
    // The tokens joined by single blanks when the parsed line held them just so from its first token to its
    // last and none has changed since, as most lines of a deck the host writes do: then they need no
    // joining. None otherwise. Valid as long as the line given to ParseLine, until the card is parsed again.
    std::optional<std::string_view> LineAsParsed() const { return asParsed_; }

private:
    // Splits text at separators into the tokens. With plainOnly, stops with false at the first character
    // the normaliser would change; the tokens are then incomplete.
    bool SplitTokens(std::string_view text, bool plainOnly);
    void CheckIndex(int index, int limit) const {
        if (index < 0 || index > limit) throw EListError(index);
    }
    static inline const std::string kEmptyToken;
    std::vector<std::string> tokens_;
    // The view points into the parsed line or into scratch_, neither of which a copy of the card owns: a
    // copied card starts without it and writes its tokens joined.
    class TParsedLine : public std::optional<std::string_view> {
    public:
        using std::optional<std::string_view>::operator=;
        TParsedLine() = default;
        TParsedLine(const TParsedLine&) : std::optional<std::string_view>() {}
        TParsedLine& operator=(const TParsedLine&) {
            reset();
            return *this;
        }
    };
    TParsedLine asParsed_;
    std::string scratch_; // the normalised line, kept so that parsing a line costs no fresh allocation
};

} // namespace corvane
