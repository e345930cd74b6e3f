#include "netlist/LineHelpers.h"

#include "support/Text.h"
#include "support/Utf16.h"

#include <algorithm>
#include <array>

namespace corvane {

namespace {

// A table: model and device names of every line are read through it.
constexpr std::array<bool, 256> kTokenSeparators = [] {
    std::array<bool, 256> table{};
    for (const unsigned char c : std::string_view("\t ()=,")) table[c] = true;
    return table;
}();

bool IsTokenSeparator(char c) {
    return kTokenSeparators[static_cast<unsigned char>(c)];
}

bool IsBlankOrTab(char c) {
    return c == ' ' || c == '\t';
}

} // namespace

void StripComment(std::string& text) {
    const std::size_t semicolon = text.find(';');
    if (semicolon != std::string::npos) text.erase(semicolon);
}

std::string_view PeekToken(std::string_view text) {
    std::size_t start = 0;
    while (start < text.size() && IsTokenSeparator(text[start])) ++start;
    std::size_t end = start;
    while (end < text.size() && !IsTokenSeparator(text[end])) ++end;
    return text.substr(start, end - start);
}

std::string ExtractToken(std::string& text, bool alsoCommas) {
    const std::string_view token = PeekToken(text);
    std::string result(token);
    std::size_t pos = static_cast<std::size_t>(token.data() - text.data()) + token.size();
    while (pos < text.size() &&
           (IsBlankOrTab(text[pos]) || (alsoCommas && (text[pos] == ',' || text[pos] == '='))))
        ++pos;
    text.erase(0, pos);
    return result;
}

bool IsCommentOrBlankLine(std::string_view line) {
    const std::string_view text = TrimControls(line);
    return text.empty() || text.front() == '*' || text.front() == ';';
}

bool IsNumericalModelLine(std::string_view line) {
    // Most lines are no .MODEL card: their first token does not begin with it.
    std::size_t first = 0;
    while (first < line.size() && IsTokenSeparator(line[first])) ++first;
    if (first == line.size() || line[first] != '.' || !StartsWithText(line.substr(first), ".MODEL"))
        return false;
    std::string_view rest = line;
    const auto nextToken = [&rest] {
        const std::string_view token = PeekToken(rest);
        rest.remove_prefix(static_cast<std::size_t>(token.data() - rest.data()) + token.size());
        return token;
    };
    if (!SameText(nextToken(), ".MODEL")) return false;
    nextToken(); // the model's name
    const std::string_view type = nextToken();
    return SameText(type, "NUMD") || SameText(type, "NBJT") || SameText(type, "NUMOS");
}

namespace {

// Folds each "+" line into its card and empties it; true for each line so folded.
std::vector<bool> FoldContinuationLines(TLineList& lines, TSubcards subcards) {
    std::vector<bool> folded(lines.size(), false);
    std::size_t card = 0;      // the line "+" lines continue
    bool cardSeen = false;     // before any card, a "+" line continues the line above
    bool subcardsKept = false; // the card is a numerical model whose "+" lines stay apart
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::string& line = lines[i];
        const std::string_view text = TrimControls(std::string_view(line).substr(0, line.find(';')));
        if (i > 0 && !text.empty() && text.front() == '+') {
            if (subcardsKept) continue;
            std::string& continued = lines[card];
            continued += ' ';
            continued += TrimControls(text.substr(1));
            line.clear();
            folded[i] = true;
            continue;
        }
        const bool isCard = !IsCommentOrBlankLine(line);
        if (isCard) {
            cardSeen = true;
            subcardsKept = subcards == TSubcards::Kept && IsNumericalModelLine(line);
        }
        if (isCard || !cardSeen) card = i;
    }
    return folded;
}

} // namespace

void JoinContinuationLines(TLineList& lines, TSubcards subcards) {
    const std::vector<bool> folded = FoldContinuationLines(lines, subcards);
    std::size_t kept = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (folded[i]) continue;
        if (kept != i) lines[kept] = std::move(lines[i]);
        ++kept;
    }
    lines.resize(kept);
}

void JoinContinuationLinesInPlace(TLineList& lines, TSubcards subcards) {
    FoldContinuationLines(lines, subcards);
}

TLineList SplitLines(std::string_view text) {
    TLineList lines;
    // Growing a list of millions of lines would move every line several times.
    lines.reserve(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1);
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos) {
            lines.emplace_back(text.substr(start));
            break;
        }
        lines.emplace_back(text.substr(start, end - start));
        start = end + ((text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ? 2 : 1);
    }
    return lines;
}

void TOutputText::StartLine() {
    if (!first_) text_ += lineBreak_;
    first_ = false;
}

void TOutputText::WriteLine(std::string_view line) {
    StartLine();
    text_ += line;
    if (sink_ && text_.size() - heldBlanks_ >= kPieceSize) PassPiece();
}

void TOutputText::WriteTokens(const TSpiceCard& card) {
    StartLine();
    card.AppendJoined(text_);
    if (sink_ && text_.size() - heldBlanks_ >= kPieceSize) PassPiece();
}

// Hands over the text up to its trailing blanks, which stay until more text follows them. Only the bytes
// after the blanks already held are looked at, so a long run of blank lines costs no repeated scan.
void TOutputText::PassPiece() {
    std::size_t end = text_.size();
    while (end > heldBlanks_ && static_cast<unsigned char>(text_[end - 1]) <= ' ') --end;
    if (end > heldBlanks_) {
        sink_(std::string_view(text_).substr(0, end));
        text_.erase(0, end);
    }
    heldBlanks_ = text_.size();
}

std::string TOutputText::Finish() {
    while (!text_.empty() && static_cast<unsigned char>(text_.back()) <= ' ') text_.pop_back();
    if (!sink_) return std::move(text_);
    if (!text_.empty()) sink_(text_);
    text_.clear();
    heldBlanks_ = 0;
    return {};
}

TWideOutputText::TWideOutputText(std::u16string& target, std::size_t expectedSize) : target_(target) {
    std::u16string().swap(target_);
    target_.reserve(expectedSize);
}

void TWideOutputText::WriteLine(std::string_view line) {
    pending_ += line;
    EndLine();
}

void TWideOutputText::WriteTokens(const TSpiceCard& card) {
    card.AppendJoined(pending_);
    EndLine();
}

void TWideOutputText::EndLine() {
    pending_ += "\r\n";
    if (pending_.size() >= kPieceSize) Flush();
}

// Pieces end with a whole line, so no UTF-8 sequence is cut.
void TWideOutputText::Flush() {
    AppendUtf8ToWide(target_, pending_);
    pending_.clear();
}

void TWideOutputText::Finish() {
    Flush();
    while (!target_.empty() && target_.back() <= u' ') target_.pop_back();
}

} // namespace corvane
