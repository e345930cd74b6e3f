#include "netlist/SpiceCard.h"

#include "support/Text.h"

#include <algorithm>
#include <array>
#include <climits>
#include <string>

namespace corvane {

namespace {

// Characters of code 32 or less separate tokens; unsigned, so UTF-8 bytes never count as separators.
constexpr bool IsSeparator(char c) {
    return static_cast<unsigned char>(c) <= 32;
}

// The characters the normaliser acts on besides blanks, as a table: every byte of every line is looked up.
constexpr std::array<bool, 256> kPunctuation = [] {
    std::array<bool, 256> table{};
    for (const unsigned char c : std::string_view("()=,[]{}'")) table[c] = true;
    return table;
}();

constexpr bool IsPunctuation(char c) {
    return kPunctuation[static_cast<unsigned char>(c)];
}

// What the split looks at in each byte, in one table lookup.
enum class TCharKind : unsigned char { Word, Separator, Punctuation };

constexpr std::array<TCharKind, 256> kCharKinds = [] {
    std::array<TCharKind, 256> kinds{};
    for (int c = 0; c < 256; ++c)
        kinds[static_cast<std::size_t>(c)] = IsSeparator(static_cast<char>(c))     ? TCharKind::Separator
                                             : IsPunctuation(static_cast<char>(c)) ? TCharKind::Punctuation
                                                                                   : TCharKind::Word;
    return kinds;
}();

TCharKind KindOf(char c) {
    return kCharKinds[static_cast<unsigned char>(c)];
}

// Where the run of word characters from pos ends: the loop every byte of every line passes through, kept to
// one table lookup per byte.
std::size_t WordEnd(std::string_view text, std::size_t pos) {
    const char* const begin = text.data();
    const char* const end = begin + text.size();
    const char* at = begin + pos;
    while (at != end && KindOf(*at) == TCharKind::Word) ++at;
    return static_cast<std::size_t>(at - begin);
}

// A character that no rule looks at inside a word ('[' only matters before a blank, which is not plain).
bool IsPlain(char c) {
    return KindOf(c) == TCharKind::Word || c == '[';
}

// Builds the normalised text of one card in a single pass, into a buffer the card keeps between lines. Every
// test below looks at a fixed number of characters at the ends of the text, never at the whole text, so long
// PWL lines stay linear.
class TLineNormaliser {
public:
    // Device letters carry no case, so a lower-case b starts a behavioural card too.
    TLineNormaliser(std::string_view line, std::string& text)
        : behavioural_(!line.empty() && (line.front() == 'B' || line.front() == 'b')), line_(line),
          text_(text) {
        text_.clear();
        text_.reserve(line.size());
    }

    void Feed(char c) {
        if (behavioural_ && text_.ends_with('=') && !text_.ends_with("MIN=") && !text_.ends_with("MAX="))
            ++depth_;
        switch (c) {
        case ' ':
            if (depth_ > 0 || text_.ends_with('=') || text_.ends_with('[')) return;
            break;
        case '(':
        case ',':
            if (IsModelCard() && (EndsWithText(text_, "LIMIT") || text_.ends_with(")="))) {
                modelGroupOpen_ = true;
                ++depth_;
            }
            if (depth_ <= 0 && !HasPolyWord()) c = ' ';
            break;
        case ')':
            if (depth_ <= 0 && !HasPolyWord()) c = ' ';
            if (modelGroupOpen_) {
                modelGroupOpen_ = false;
                --depth_;
            }
            break;
        case '=':
        case ']':
            while (!text_.empty() && IsSeparator(text_.back())) text_.pop_back();
            break;
        case '{':
            ++depth_;
            break;
        case '}':
            --depth_;
            break;
        case '\'':
            if (quoteOpen_) {
                quoteOpen_ = false;
                --depth_;
            } else if (OpensQuote()) {
                quoteOpen_ = true;
                ++depth_;
            }
            break;
        default:
            break;
        }
        Append(c);
    }

    // Inside a word, a character that no rule looks at only extends the text: such runs are copied whole.
    void FeedLine(std::string_view line) {
        for (std::size_t i = 0; i < line.size();) {
            position_ = i;
            Feed(line[i++]);
            if (text_.empty() || IsSeparator(text_.back()) || text_.back() == '=') continue;
            std::size_t end = i;
            while (end < line.size() && IsPlain(line[end])) ++end;
            if (end == i) continue;
            text_.append(line.substr(i, end - i));
            wordEnd_ = text_.size();
            i = end;
        }
    }

    const std::string& Text() const { return text_; }

private:
    // Words are runs between separators; trimming removes separators only, so every word before the last
    // one is final and its POLY test can be remembered in polyBefore_.
    void Append(char c) {
        if (!IsSeparator(c) && (text_.empty() || IsSeparator(text_.back()))) {
            polyBefore_ = polyBefore_ || LastWordIsPoly();
            wordStart_ = text_.size();
        }
        text_.push_back(c);
        if (!IsSeparator(c)) wordEnd_ = text_.size();
    }

    // A polynomial source spells the word POLY or POLY(...); names that merely contain the letters
    // (RPOLY, POLYRES) keep their parameter-list handling.
    bool LastWordIsPoly() const {
        const std::string_view word = std::string_view(text_).substr(0, wordEnd_).substr(wordStart_);
        if (word.size() < 4 || (word[0] != 'P' && word[0] != 'p')) return false;
        return StartsWithText(word, "POLY") && (word.size() == 4 || word[4] == '(');
    }

    bool HasPolyWord() const { return polyBefore_ || LastWordIsPoly(); }

    static bool IsCommentCard(std::string_view line) {
        const std::size_t first = line.find_first_not_of(" \t");
        return first != std::string_view::npos && line[first] == '*';
    }

    // A quoted expression ('2*A*sqrt(B*C*D)') starts a token or follows "=", and runs to the next quote; an
    // apostrophe inside a word, or one with no quote after it, is an ordinary character.
    bool OpensQuote() {
        const bool starts = text_.empty() || IsSeparator(text_.back()) || text_.back() == '=';
        return starts && LastQuote() != std::string_view::npos && position_ < LastQuote();
    }

    // The index of the line's last quote, npos in a comment card; looked for at the first quote, as most
    // lines have none.
    std::size_t LastQuote() {
        if (!lastQuoteLookedFor_) {
            lastQuote_ = IsCommentCard(line_) ? std::string_view::npos : line_.rfind('\'');
            lastQuoteLookedFor_ = true;
        }
        return lastQuote_;
    }

    // Only trailing blanks are ever removed, so once six characters stand the answer cannot change.
    bool IsModelCard() {
        if (!modelKnown_ && text_.size() >= 6) {
            modelCard_ = StartsWithText(text_, ".MODEL");
            modelKnown_ = true;
        }
        return modelCard_;
    }

    const bool behavioural_;
    const std::string_view line_;
    bool lastQuoteLookedFor_ = false;
    std::size_t lastQuote_ = std::string_view::npos;
    std::size_t position_ = 0; // index in the line of the character being fed
    bool quoteOpen_ = false;
    std::string& text_;
    bool modelKnown_ = false;
    bool modelCard_ = false;
    long long depth_ = 0;
    bool modelGroupOpen_ = false;
    bool polyBefore_ = false;
    std::size_t wordStart_ = 0;
    std::size_t wordEnd_ = 0;
};

// The list characters, which the normaliser turns into blanks unless a POLY word, a behavioural expression
// or a model's LIMIT group keeps them.
constexpr bool IsListCharacter(char c) {
    return c == '(' || c == ',' || c == ')';
}

// A character that stands apart tokens once the normaliser has made list characters blanks.
constexpr bool SplitsTokens(char c) {
    return IsSeparator(c) || IsListCharacter(c);
}

// True when the normaliser would change the punctuation character at pos of a line: any but "=", "[" and
// "]", and these where they touch a separator or list character on the side the normaliser trims (L=1u,
// [in] and A=R1[i] stay as they are), and the "=" of a behavioural card, which opens an expression.
bool NormaliserChanges(std::string_view line, std::size_t pos, bool behavioural) {
    const bool separatorBefore = pos > 0 && SplitsTokens(line[pos - 1]);
    const bool separatorAfter = pos + 1 < line.size() && SplitsTokens(line[pos + 1]);
    switch (line[pos]) {
    case '=':
        return behavioural || separatorBefore || separatorAfter;
    case '[':
        return separatorAfter;
    case ']':
        return separatorBefore;
    default:
        return true;
    }
}

// True when the list character at pos of a line opens a model's LIMIT group, which the normaliser keeps
// whole.
bool OpensModelGroup(std::string_view line, std::size_t pos) {
    return line[pos] != ')' && EndsWithText(line.substr(0, pos), "LIMIT") && StartsWithText(line, ".MODEL");
}

} // namespace

std::string_view FromFirstToken(std::string_view line) {
    std::size_t start = 0;
    while (start < line.size() && SplitsTokens(line[start])) ++start;
    return line.substr(start);
}

// Most lines need no normalising: they are split as they stand, in the same pass that looks for a character
// the normaliser would change, and copied whole. Only a line with one is normalised into the card's text and
// split again.
void TSpiceCard::ParseLine(std::string_view line) {
    line = line.substr(0, line.find(';'));
    if (Holds(line)) { // the card's own text, about to be overwritten
        ParseLine(std::string(line));
        return;
    }
    asParsed_.reset();
    // A text of n characters holds at most n / 2 + 1 tokens. Reserved at once, the spans of a long PWL line
    // are not moved into ever larger lists while it is split; room never used costs no memory.
    if (spans_.capacity() < line.size() / 2 + 1) spans_.reserve(line.size() / 2 + 1);
    if (SplitTokens(line, true)) {
        text_.assign(line);
        return;
    }
    TLineNormaliser normaliser(line, text_);
    normaliser.FeedLine(line);
    SplitTokens(text_, false);
}

bool TSpiceCard::SplitTokens(std::string_view text, bool plainOnly) {
    const bool behavioural = !text.empty() && (text.front() == 'B' || text.front() == 'b');
    spans_.clear();
    // Where the normaliser keeps list characters, after a POLY word or in a model's LIMIT group, the plain
    // split gives the line up to it. The tokens are looked at only once a list character comes, as most lines
    // have none.
    std::size_t polyChecked = 0; // the spans looked at for a POLY word
    const auto polyBefore = [&] {
        for (; polyChecked < spans_.size(); ++polyChecked) {
            const TSpan span = spans_[polyChecked];
            if (StartsWithText(text.substr(span.Start, span.Size), "POLY")) return true;
        }
        return false;
    };
    bool singleBlanks = true; // the tokens stand apart by single blanks
    std::size_t pos = 0;
    for (;;) {
        const std::size_t gapStart = pos;
        for (;;) {
            while (pos < text.size() && KindOf(text[pos]) == TCharKind::Separator) ++pos;
            if (pos == text.size() || !plainOnly || !IsListCharacter(text[pos])) break;
            if (behavioural || polyBefore() || OpensModelGroup(text, pos)) return false;
            ++pos;
        }
        if (pos == text.size()) break;
        if (!spans_.empty()) singleBlanks = singleBlanks && pos - gapStart == 1 && text[gapStart] == ' ';
        const std::size_t start = pos;
        for (;;) {
            pos = WordEnd(text, pos);
            if (pos == text.size() || KindOf(text[pos]) == TCharKind::Separator) break;
            if (plainOnly && IsListCharacter(text[pos])) break;
            if (plainOnly && NormaliserChanges(text, pos, behavioural)) return false;
            ++pos;
        }
        spans_.push_back({start, pos - start});
    }
    if (singleBlanks && !spans_.empty())
        asParsed_ =
            TSpan{spans_.front().Start, spans_.back().Start + spans_.back().Size - spans_.front().Start};
    return true;
}

bool TSpiceCard::Holds(std::string_view part) const {
    const std::less_equal<const char*> atOrBefore;
    return !part.empty() && atOrBefore(text_.data(), part.data()) &&
           atOrBefore(part.data() + part.size(), text_.data() + text_.size());
}

TSpiceCard::TSpan TSpiceCard::Store(std::string_view text) {
    if (Holds(text)) return {static_cast<std::size_t>(text.data() - text_.data()), text.size()};
    const TSpan span{text_.size(), text.size()};
    text_.append(text);
    return span;
}

// The room for the line is made once and the tokens copied into it, instead of an append per token and blank.
// Tokens that stand one blank apart in the card's text are copied as one piece: most of a changed card still
// does.
void TSpiceCard::AppendJoined(std::string& text) const {
    if (spans_.empty()) return;
    std::size_t size = spans_.size() - 1;
    for (const TSpan span : spans_) size += span.Size;
    const std::size_t start = text.size();
    text.resize(start + size);
    char* out = text.data() + start;
    for (std::size_t i = 0; i < spans_.size();) {
        if (i > 0) *out++ = ' ';
        const std::size_t pieceStart = spans_[i].Start;
        std::size_t pieceEnd = pieceStart + spans_[i].Size;
        for (++i; i < spans_.size() && spans_[i].Start == pieceEnd + 1 && text_[pieceEnd] == ' '; ++i)
            pieceEnd = spans_[i].Start + spans_[i].Size;
        out = std::copy(text_.begin() + static_cast<std::ptrdiff_t>(pieceStart),
                        text_.begin() + static_cast<std::ptrdiff_t>(pieceEnd), out);
    }
}

std::string TSpiceCard::JoinTokens() const {
    std::string line;
    AppendJoined(line);
    return line;
}

std::vector<std::string> TSpiceCard::TokenStrings() const {
    std::vector<std::string> tokens;
    tokens.reserve(spans_.size());
    for (const TSpan span : spans_) tokens.emplace_back(ViewOf(span));
    return tokens;
}

void TSpiceCard::SetToken(int index, std::string_view text) {
    CheckIndex(index, INT_MAX);
    asParsed_.reset();
    const TSpan span = Store(text);
    if (index >= Count()) spans_.resize(static_cast<std::size_t>(index) + 1);
    spans_[static_cast<std::size_t>(index)] = span;
}

// The token is copied from where it stands after the prefix: no string is made for the joined text.
void TSpiceCard::PrefixToken(int index, std::string_view prefix) {
    CheckIndex(index, Count() - 1);
    const TSpan token = spans_[static_cast<std::size_t>(index)];
    const std::size_t start = text_.size();
    text_.append(prefix);
    text_.append(text_, token.Start, token.Size);
    spans_[static_cast<std::size_t>(index)] = {start, prefix.size() + token.Size};
    asParsed_.reset();
}

void TSpiceCard::Delete(int index) {
    if (index < 0 || index >= Count()) return;
    spans_.erase(spans_.begin() + index);
    asParsed_.reset();
}

void TSpiceCard::DeleteEach(const std::vector<int>& ascending) {
    if (ascending.empty()) return;
    auto next = ascending.begin();
    std::size_t kept = 0;
    for (std::size_t i = 0; i < spans_.size(); ++i) {
        while (next != ascending.end() && *next < static_cast<long long>(i)) ++next;
        if (next != ascending.end() && *next == static_cast<long long>(i)) continue;
        spans_[kept++] = spans_[i];
    }
    if (kept == spans_.size()) return;
    spans_.erase(spans_.begin() + static_cast<std::ptrdiff_t>(kept), spans_.end());
    asParsed_.reset();
}

void TSpiceCard::Add(std::string_view token) {
    spans_.push_back(Store(token));
    asParsed_.reset();
}

void TSpiceCard::Insert(int index, std::string_view token) {
    CheckIndex(index, Count());
    spans_.insert(spans_.begin() + index, Store(token));
    asParsed_.reset();
}

void TSpiceCard::Exchange(int first, int second) {
    CheckIndex(first, Count() - 1);
    CheckIndex(second, Count() - 1);
    std::swap(spans_[static_cast<std::size_t>(first)], spans_[static_cast<std::size_t>(second)]);
    asParsed_.reset();
}

int TSpiceCard::IndexOf(std::string_view text) const {
    for (int i = 0; i < Count(); ++i)
        if (SameText(TokenView(i), text)) return i;
    return -1;
}

int TSpiceCard::IndexOfName(std::string_view name) const {
    for (int i = 0; i < Count(); ++i) {
        const std::string_view token = TokenView(i);
        const std::size_t equals = token.find('=');
        if (equals != std::string_view::npos && SameText(token.substr(0, equals), name)) return i;
    }
    return -1;
}

std::string TSpiceCard::Value(std::string_view name) const {
    const int index = IndexOfName(name);
    return index < 0 ? std::string() : ValueFromIndex(index);
}

std::string TSpiceCard::ValueFromIndex(int index) const {
    const std::string_view token = TokenView(index);
    const std::size_t equals = token.find('=');
    if (equals != std::string_view::npos) return std::string(token.substr(equals + 1));
    return token.empty() ? std::string() : std::string(token.substr(1));
}

std::string TSpiceCard::NameFromIndex(int index) const {
    const std::string_view token = TokenView(index);
    const std::size_t equals = token.find('=');
    return equals == std::string_view::npos ? std::string() : std::string(token.substr(0, equals));
}

} // namespace corvane
